// Z80_Dasm: exact texts and lengths, and that it never reads or writes beyond
// what it is allowed to.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "z80/dasm.h"

namespace {

struct Case {
    std::vector<std::uint8_t> bytes;
    unsigned pc;
    const char* text;
    int length;
};

std::string dasm(const std::vector<std::uint8_t>& bytes, unsigned pc, int* length)
{
    std::array<unsigned char, 4> buf{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 4), buf.begin());
    char dest[Z80_DASM_TEXT_SIZE];
    *length = Z80_Dasm(buf.data(), dest, pc);
    return dest;
}

const Case kCases[] = {
    // Texts and lengths as the front end shows them, at 0x1000.
    {{0x01, 0x34, 0x12}, 0x1000, "ld     bc,$1234", 3},
    {{0x20, 0xFE}, 0x1000, "jr     nz,$1000", 2},
    {{0x10, 0x05}, 0x1000, "djnz   $1007", 2},
    {{0x18, 0x80}, 0x1000, "jr     $0f82", 2},
    {{0x08}, 0x1000, "ex     af,af'", 1},
    {{0x76}, 0x1000, "halt", 1},
    {{0xFF}, 0x1000, "rst    38h", 1},
    {{0x3A, 0x00, 0x40}, 0x1000, "ld     a,($4000)", 3},
    {{0xD3, 0x84}, 0x1000, "out    ($84),a", 2},
    {{0xCB, 0x7E}, 0x1000, "bit    7,(hl)", 2},
    {{0xED, 0x43, 0x00, 0x80}, 0x1000, "ld     ($8000),bc", 4},
    {{0xED, 0x70}, 0x1000, "in     0,(c)", 2},
    {{0xED, 0xB0}, 0x1000, "ldir", 2},
    {{0xED, 0x4C}, 0x1000, "db     $ed,$4c", 2},
    {{0xED, 0x00}, 0x1000, "db     $ed,$00", 2},
    {{0xDD, 0x00}, 0x1000, "db     $dd", 1},
    {{0xDD, 0x7C}, 0x1000, "ld     a,ixh", 2},
    {{0xDD, 0x36, 0x05, 0x20}, 0x1000, "ld     (ix+$05),$20", 4},
    {{0xDD, 0x74, 0x80}, 0x1000, "ld     (ix-$80),h", 3},
    {{0xFD, 0xCB, 0xFE, 0x06}, 0x1000, "rlc    (iy-$02)", 4},
    {{0xFD, 0xE9}, 0x1000, "jp     (iy)", 2},
    // Relative targets wrap at both ends of the address space.
    {{0x18, 0xFE}, 0x0000, "jr     $0000", 2},
    {{0x38, 0x80}, 0x0010, "jr     c,$ff92", 2},
    {{0x30, 0x7F}, 0xFFF0, "jr     nc,$0071", 2},
    {{0x10, 0x0D}, 0xFFFF, "djnz   $000e", 2},
    // Only the low 16 bits of PC matter.
    {{0x18, 0x00}, 0x12345, "jr     $2347", 2},
    // Padding: short mnemonics reach column 7, operands are lower-case hex.
    {{0xCD, 0xCD, 0xAB}, 0, "call   $abcd", 3},
    {{0xC4, 0x00, 0x00}, 0, "call   nz,$0000", 3},
    {{0xC7}, 0, "rst    00h", 1},
    {{0x00}, 0, "nop", 1},
    {{0xDB, 0xFE}, 0, "in     a,($fe)", 2},
    {{0x22, 0xEF, 0xBE}, 0, "ld     ($beef),hl", 3},
    {{0xCB, 0x36}, 0, "sll    (hl)", 2},
    {{0xCB, 0xC7}, 0, "set    0,a", 2},
    {{0xED, 0x71}, 0, "out    (c),0", 2},
    {{0xED, 0x7B, 0x34, 0x12}, 0, "ld     sp,($1234)", 4},
    {{0xED, 0x63, 0x34, 0x12}, 0, "ld     ($1234),hl", 4},
    {{0xED, 0xFE}, 0, "db     $ed,$fe", 2},
    // Index pages: register names, displacement signs, operand order.
    {{0xFD, 0x21, 0x34, 0x12}, 0, "ld     iy,$1234", 4},
    {{0xDD, 0x22, 0x34, 0x12}, 0, "ld     ($1234),ix", 4},
    {{0xFD, 0x2A, 0x34, 0x12}, 0, "ld     iy,($1234)", 4},
    {{0xDD, 0x29}, 0, "add    ix,ix", 2},
    {{0xFD, 0x26, 0x99}, 0, "ld     iyh,$99", 3},
    {{0xFD, 0x2D}, 0, "dec    iyl", 2},
    {{0xDD, 0x64}, 0, "ld     ixh,h", 2},
    {{0xFD, 0x6D}, 0, "ld     iyl,l", 2},
    {{0xDD, 0x36, 0x00, 0x00}, 0, "ld     (ix+$00),$00", 4},
    {{0xFD, 0x36, 0xFF, 0xFF}, 0, "ld     (iy-$01),$ff", 4},
    {{0xFD, 0x34, 0x7F}, 0, "inc    (iy+$7f)", 3},
    {{0xDD, 0x86, 0x81}, 0, "add    a,(ix-$7f)", 3},
    {{0xDD, 0xE3}, 0, "ex     (sp),ix", 2},
    {{0xFD, 0xF9}, 0, "ld     sp,iy", 2},
    {{0xDD, 0xCB, 0x10, 0x46}, 0, "bit    0,(ix+$10)", 4},
    {{0xFD, 0xCB, 0x80, 0xFE}, 0, "set    7,(iy-$80)", 4},
    {{0xDD, 0xCB, 0x7F, 0x36}, 0, "sll    (ix+$7f)", 4},
    // Bytes without an instruction of their own are shown as data.
    {{0xDD, 0xDD}, 0, "db     $dd", 1},
    {{0xFD, 0xED}, 0, "db     $fd", 1},
    {{0xFD, 0xCB, 0x10, 0x10}, 0, "db     $fd,$cb,$10", 4},
    {{0xDD, 0xCB, 0xFF, 0x47}, 0, "db     $dd,$cb,$ff", 4},
};

TEST(Z80Dasm, TextAndLength)
{
    for (const Case& c : kCases) {
        int length = 0;
        const std::string text = dasm(c.bytes, c.pc, &length);
        EXPECT_EQ(text, c.text) << "bytes " << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(Z80Dasm, PrefixPagesAreNeverShownAsTheirSlotNames)
{
    // The prefix slots of the tables ("cb", "dd", "fd cb", ...) are only
    // placeholders; any byte sequence starting with a prefix decodes through
    // its page.
    for (unsigned first : {0xCBu, 0xDDu, 0xEDu, 0xFDu}) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::array<unsigned char, 4> buf{static_cast<unsigned char>(first),
                                                   static_cast<unsigned char>(second), 0x00, 0x00};
            char dest[Z80_DASM_TEXT_SIZE];
            Z80_Dasm(buf.data(), dest, 0);
            const std::string text = dest;
            EXPECT_NE(text, "cb");
            EXPECT_NE(text, "dd");
            EXPECT_NE(text, "ed");
            EXPECT_NE(text, "fd");
            EXPECT_EQ(text.find("fd cb"), std::string::npos);
            EXPECT_EQ(text.find("INTERNAL"), std::string::npos);
        }
    }
}

// Every byte sequence the disassembler can meet: all first and second bytes,
// and all operation bytes of the DD CB / FD CB pages, with operand bytes that
// exercise both displacement signs.
template <typename F>
void for_each_sequence(F&& f)
{
    for (unsigned b0 = 0; b0 < 256; ++b0)
        for (unsigned b1 = 0; b1 < 256; ++b1)
            for (unsigned tail : {0x0000u, 0x80FFu, 0x7F01u}) {
                const bool xxcb = (b0 == 0xDD || b0 == 0xFD) && b1 == 0xCB;
                if (!xxcb) {
                    f(std::array<unsigned char, 4>{static_cast<unsigned char>(b0),
                                                   static_cast<unsigned char>(b1),
                                                   static_cast<unsigned char>(tail),
                                                   static_cast<unsigned char>(tail >> 8)});
                    continue;
                }
                for (unsigned op = 0; op < 256; ++op)
                    f(std::array<unsigned char, 4>{static_cast<unsigned char>(b0), 0xCB,
                                                   static_cast<unsigned char>(tail),
                                                   static_cast<unsigned char>(op)});
            }
}

TEST(Z80Dasm, NeverWritesBeyondTheTextBuffer)
{
    for_each_sequence([](const std::array<unsigned char, 4>& buf) {
        std::array<char, Z80_DASM_TEXT_SIZE + 8> dest;
        dest.fill('\x5A');
        const int length = Z80_Dasm(buf.data(), dest.data(), 0xFFFF);
        const std::size_t used = std::strlen(dest.data());
        ASSERT_LT(used, Z80_DASM_TEXT_SIZE);
        for (std::size_t i = Z80_DASM_TEXT_SIZE; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], '\x5A') << dest.data();
        ASSERT_GE(length, 1);
        ASSERT_LE(length, 4);
    });
}

// The instruction's bytes are placed flush against an unreadable page, so a
// read past what the instruction needs faults.
class GuardedBytes {
public:
    GuardedBytes()
    {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(p);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedBytes()
    {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return base_ != nullptr; }
    // The last n readable bytes, holding the first n of `bytes`.
    unsigned char* place(const std::array<unsigned char, 4>& bytes, std::size_t n)
    {
        unsigned char* at = base_ + page_ - n;
        std::memcpy(at, bytes.data(), n);
        return at;
    }

private:
    unsigned char* base_ = nullptr;
    std::size_t page_ = 0;
};

TEST(Z80Dasm, ReadsOnlyTheBytesOfItsInstruction)
{
    GuardedBytes guard;
    ASSERT_TRUE(guard.ok());
    for_each_sequence([&](const std::array<unsigned char, 4>& buf) {
        char dest[Z80_DASM_TEXT_SIZE];
        // First find the length with all four bytes readable, then decode
        // again with only the bytes it needs. A DD/FD prefix shown as data
        // still needs its next byte to know that.
        const int length = Z80_Dasm(guard.place(buf, 4), dest, 0);
        const std::string first = dest;
        const bool index_prefix = buf[0] == 0xDD || buf[0] == 0xFD;
        const std::size_t needed = index_prefix && length == 1 ? 2 : static_cast<std::size_t>(length);
        ASSERT_EQ(Z80_Dasm(guard.place(buf, needed), dest, 0), length);
        ASSERT_EQ(first, dest);
    });
}

} // namespace
