// Z80_Dasm against Debian's z80dasm, an independent disassembler: the same
// bytes must give the same instruction and length once the notation (number
// style, spacing, case) is normalised. The few texts that differ by design
// are listed below with their reason.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "z80/dasm.h"

namespace {

namespace fs = std::filesystem;

enum class Page { Main, CB, ED, DD, FD, DDCB, FDCB };

struct Slot {
    Page page;
    unsigned op;                        // the byte that selects the table entry
    std::array<unsigned char, 4> bytes; // opcode part, then fixed operand bytes
    unsigned address;                   // where it sits in the file given to z80dasm
    std::string text;                   // ours
    int length;                         // ours
    bool data;                          // ours shows it as db: no instruction
};

// Fixed operand bytes: a negative displacement, and a word whose two bytes
// differ so a swapped order shows.
constexpr unsigned char kOp1 = 0x85, kOp2 = 0x12;
constexpr unsigned kOrigin = 0x1000;
// Zero bytes after each instruction: z80dasm wants look-ahead room before a
// block ends, and an instruction it thinks longer runs into them visibly.
constexpr std::size_t kPadding = 3;

// Bytes the slot needs before anything can be said about it.
std::size_t slot_size(Page page, int length)
{
    const std::size_t opcode_part = page == Page::Main ? 1 : page >= Page::DDCB ? 4 : 2;
    return std::max(opcode_part, static_cast<std::size_t>(length));
}

std::vector<Slot> all_slots()
{
    std::vector<Slot> slots;
    unsigned address = kOrigin;
    auto add = [&](Page page, unsigned op, std::array<unsigned char, 4> bytes) {
        char text[Z80_DASM_TEXT_SIZE];
        const int length = Z80_Dasm(bytes.data(), text, address);
        slots.push_back({page, op, bytes, address, text, length, std::string(text).rfind("db ", 0) == 0});
        address += static_cast<unsigned>(slot_size(page, length) + kPadding);
    };
    for (unsigned b = 0; b < 256; ++b) {
        const auto u = static_cast<unsigned char>(b);
        if (b != 0xCB && b != 0xDD && b != 0xED && b != 0xFD) add(Page::Main, b, {u, kOp1, kOp2, 0});
        add(Page::CB, b, {0xCB, u, kOp1, kOp2});
        add(Page::ED, b, {0xED, u, kOp1, kOp2});
        if (b != 0xCB) {
            add(Page::DD, b, {0xDD, u, kOp1, kOp2});
            add(Page::FD, b, {0xFD, u, kOp1, kOp2});
        }
        add(Page::DDCB, b, {0xDD, 0xCB, kOp1, u});
        add(Page::FDCB, b, {0xFD, 0xCB, kOp1, u});
    }
    return slots;
}

std::size_t block_size(const Slot& s) { return slot_size(s.page, s.length); }

// Numbers to one form: "$1a2b", "01a2bh", "38h" all become "#<decimal>";
// z80dasm's relative "$+7" / "$-126" becomes the absolute target.
std::string normalise(std::string t, unsigned address)
{
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string spaced;
    for (char c : t) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (spaced.empty() || spaced.back() == ' ' || spaced.back() == ',')) continue;
        if (c == ',' && !spaced.empty() && spaced.back() == ' ') spaced.pop_back();
        spaced += blank ? ' ' : c;
    }
    while (!spaced.empty() && spaced.back() == ' ') spaced.pop_back();

    static const std::regex number(
        R"(\$([+-][0-9]+)?(?![0-9a-f])|\$([0-9a-f]+)|\b([0-9][0-9a-f]*)h\b|\b([0-9]+)\b)");
    std::string out;
    auto last = spaced.cbegin();
    for (std::sregex_iterator it(spaced.begin(), spaced.end(), number), end; it != end; ++it) {
        const std::smatch& m = *it;
        unsigned long value;
        if (m[2].matched) value = std::stoul(m[2].str(), nullptr, 16);
        else if (m[3].matched) value = std::stoul(m[3].str(), nullptr, 16);
        else if (m[4].matched) value = std::stoul(m[4].str());
        else value = (address + (m[1].matched ? std::stol(m[1].str()) : 0)) & 0xFFFF;
        out.append(last, m[0].first);
        out += "#" + std::to_string(value);
        last = m[0].second;
    }
    out.append(last, spaced.cend());
    return out;
}

struct Theirs {
    std::string text;
    int length;
};

// Runs z80dasm once over all slots, each slot (with its padding) a code block
// of its own so that one disagreement cannot shift the decoding of the rest.
// Returns what z80dasm decoded at each address.
std::map<unsigned, Theirs> run_z80dasm(const std::vector<Slot>& slots)
{
    // A directory of this process's own: the same program may run twice at once.
    const fs::path dir = fs::path(VORN_BINARY_DIR) / "tests" / "dasm_compare" / std::to_string(getpid());
    fs::create_directories(dir);
    const fs::path bin = dir / "all.bin", blocks = dir / "blocks.txt", listing = dir / "listing.asm",
                   errors = dir / "errors.txt";
    {
        std::ofstream b(bin, std::ios::binary), k(blocks);
        int n = 0;
        for (const Slot& s : slots) {
            const std::size_t size = block_size(s) + kPadding;
            std::array<char, 4 + kPadding> block{};
            std::copy_n(s.bytes.begin(), block_size(s), block.begin());
            b.write(block.data(), static_cast<std::streamsize>(size));
            k << "b" << n++ << ": unlabeled start 0x" << std::hex << s.address << " end 0x"
              << s.address + size << std::dec << " type code\n";
        }
        b.put(0); // a last byte outside every block
    }
    fs::remove(listing);
    char origin[16];
    std::snprintf(origin, sizeof origin, "0x%x", kOrigin);
    const std::string cmd = std::string(TIMEOUT_EXECUTABLE) + " 60 " + Z80DASM_EXECUTABLE +
                            " -u -t -g " + origin + " -b '" + blocks.string() + "' -o '" +
                            listing.string() + "' '" + bin.string() + "' 2>'" + errors.string() + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;

    // "\t<text>\t\t;<address>\t<bytes> \t<ascii>"
    static const std::regex line(R"(^\t(.*?)\s*;([0-9a-f]{4})\t((?:[0-9a-f]{2} )+))");
    std::map<unsigned, Theirs> theirs;
    std::ifstream in(listing);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        const unsigned address = static_cast<unsigned>(std::stoul(m[2].str(), nullptr, 16));
        theirs.emplace(address, Theirs{m[1].str(), static_cast<int>(m[3].str().size() / 3)});
    }
    return theirs;
}

std::string describe(const Slot& s)
{
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < block_size(s); ++i) {
        std::snprintf(b, sizeof b, "%02x ", s.bytes[i]);
        out += b;
    }
    return out + "\"" + s.text + "\"";
}

// How z80dasm's text differs in a slot this system shows differently by design.
enum class Kind {
    Renamed,  // the same instruction once `ours` is replaced by `theirs` ('I': index name)
    Rejected, // z80dasm shows data where this system names an instruction
    Data,     // this system shows data (db): the bytes have no instruction of their own
};

struct ByDesign {
    std::vector<Page> pages;
    std::vector<unsigned> ops; // empty: every slot of the pages that this system shows as db
    Kind kind;
    const char* ours;
    const char* theirs;
    bool same_length;
    const char* reason;
};

std::vector<unsigned> range(unsigned first, unsigned last)
{
    std::vector<unsigned> v;
    for (unsigned b = first; b <= last; ++b) v.push_back(b);
    return v;
}

const std::vector<ByDesign>& by_design()
{
    static const std::vector<ByDesign> list = {
        {{Page::CB}, range(0x30, 0x37), Kind::Renamed, "sll", "sli", true,
         "the undocumented shift left that sets bit 0 is called sll here, sli by z80dasm"},
        {{Page::DDCB, Page::FDCB}, {0x36}, Kind::Renamed, "sll", "sli", true,
         "the indexed form of the same shift, same naming"},
        {{Page::ED}, {0x70}, Kind::Renamed, "in     0,(c)", "in f,(c)", true,
         "the input that only sets flags is written with 0 as its destination here"},
        {{Page::DD, Page::FD}, {0x64, 0x6C}, Kind::Renamed, ",h", ",Ih", true,
         "this system's table names h as the source of ld ixh,ixh / ld ixl,ixh"},
        {{Page::DD, Page::FD}, {0x65, 0x6D}, Kind::Renamed, ",l", ",Il", true,
         "this system's table names l as the source of ld ixh,ixl / ld ixl,ixl"},
        {{Page::ED}, {0x63, 0x6B}, Kind::Rejected, "", "", false,
         "the processor runs ED 63 / ED 6B as ld (nn),hl / ld hl,(nn), so they are named; "
         "z80dasm rejects them"},
        {{Page::ED}, {}, Kind::Data, "", "", false,
         "an ED byte without an instruction of its own (duplicates included) is shown as the two "
         "bytes the processor skips as one instruction; z80dasm shows ED alone as data"},
        {{Page::DD, Page::FD}, {}, Kind::Data, "", "", false,
         "a prefix before an opcode without an indexed form is shown as one data byte, since the "
         "processor ignores it and runs the next byte on its own; z80dasm joins the bytes"},
        {{Page::DDCB, Page::FDCB}, {}, Kind::Data, "", "", true,
         "an operation with a register result does nothing on this processor, so it is shown as "
         "data over all four bytes; z80dasm decodes it as a double operation of the same length"},
    };
    return list;
}

const ByDesign* find_by_design(const Slot& s)
{
    for (const ByDesign& d : by_design()) {
        if (std::find(d.pages.begin(), d.pages.end(), s.page) == d.pages.end()) continue;
        if (d.ops.empty() ? s.data : std::find(d.ops.begin(), d.ops.end(), s.op) != d.ops.end())
            return &d;
    }
    return nullptr;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(Z80DasmComparison, AgreesWithZ80dasmExceptWhereListed)
{
    const std::vector<Slot> slots = all_slots();
    const std::map<unsigned, Theirs> theirs = run_z80dasm(slots);
    ASSERT_FALSE(theirs.empty()) << "z80dasm produced no listing";

    int agreeing = 0, differing = 0;
    for (const Slot& s : slots) {
        const auto it = theirs.find(s.address);
        ASSERT_NE(it, theirs.end()) << "z80dasm decoded nothing at " << describe(s);
        const std::string their_text = normalise(it->second.text, s.address);
        const int their_length = it->second.length;
        const ByDesign* d = find_by_design(s);

        if (d == nullptr) {
            EXPECT_FALSE(s.data) << describe(s) << ": shown as data but not listed";
            EXPECT_EQ(normalise(s.text, s.address), their_text) << describe(s);
            EXPECT_EQ(s.length, their_length) << describe(s) << " z80dasm: " << it->second.text;
            ++agreeing;
            continue;
        }
        ++differing;
        // A listed slot must really differ, and only in the way listed.
        EXPECT_NE(normalise(s.text, s.address), their_text) << describe(s) << ": listed but agrees";
        if (d->same_length)
            EXPECT_EQ(s.length, their_length) << describe(s) << " z80dasm: " << it->second.text;
        else
            EXPECT_NE(s.length, their_length) << describe(s) << " z80dasm: " << it->second.text;
        switch (d->kind) {
        case Kind::Renamed: {
            const std::string index = s.page == Page::DD || s.page == Page::DDCB ? "ix" : "iy";
            const std::string renamed = replace_all(s.text, d->ours, replace_all(d->theirs, "I", index));
            EXPECT_EQ(normalise(renamed, s.address), their_text) << describe(s);
            break;
        }
        case Kind::Rejected:
            EXPECT_FALSE(s.data) << describe(s);
            EXPECT_EQ(their_text.rfind("defb", 0), 0u) << describe(s) << " z80dasm: " << it->second.text;
            break;
        case Kind::Data:
            EXPECT_TRUE(s.data) << describe(s);
            break;
        }
    }
    std::printf("compared with z80dasm: %zu slots, %d agree, %d differ by design\n", slots.size(),
                agreeing, differing);
}

} // namespace
