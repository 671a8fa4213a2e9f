/*
 * Tests the LSF snapshot format: that save_LSF and load_LSF bring back registers, latches and
 * three memory banks, the byte layout lsf_encode produces, the run-length coding of
 * lsf_compress_bank, the refusal of damaged files, and the tag that lsf_encode_tagged appends
 * after the end marker. set_machine puts known registers, latches and banks of mixed runs into the
 * emulator's global state, MachineCopy::take captures that state, and expect_same_machine compares
 * the live state with a capture. Most tests follow the same order: set the machine, capture it,
 * save or write a file, load it, then compare. The LsfTest fixture saves and restores hw_type and
 * gives each test a scratch directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "lynx/memory.h"
#include "tape/lsf.h"
#include "tapefiles_util.h"
#include "z80/z80.h"

using namespace tapefiles;

namespace {

// The registers a snapshot can bring back: the interrupt vector and line are
// saved but the processor keeps neither.
struct RegValue {
    z80_register reg;
    word value;
};
// Each register gets a different value, so two registers swapped in the file show up as a
// mismatch; set_machine replaces the IFF1, IFF2 and IM values here with ones those registers can
// hold.
constexpr std::array<RegValue, 16> saved_regs{{
    {Z80_REG_AF, 0x12C5}, {Z80_REG_BC, 0x3456}, {Z80_REG_DE, 0x789A}, {Z80_REG_HL, 0xBCDE},
    {Z80_REG_IX, 0xF012}, {Z80_REG_IY, 0x2345}, {Z80_REG_PC, 0x6789}, {Z80_REG_SP, 0xABCD},
    {Z80_REG_AF2, 0xEF01}, {Z80_REG_BC2, 0x1357}, {Z80_REG_DE2, 0x9BDF}, {Z80_REG_HL2, 0x2468},
    {Z80_REG_IFF1, 1}, {Z80_REG_IFF2, 1}, {Z80_REG_IR, 0x3F85}, {Z80_REG_IM, 2},
}};

// With reg_xor 0 the registers take the table values; with a nonzero reg_xor every ordinary
// register is XORed, IFF1 and IFF2 become 0 and IM becomes 1, so a call with 0xFFFF differs from a
// call with 0 in every register (HL 0xBCDE becomes 0x4321). The seed alone decides the bank
// contents.
void set_machine(word reg_xor, std::uint8_t vlatch, std::uint8_t blatch, unsigned seed)
{
    for (const RegValue& r : saved_regs) {
        word v = r.value;
        // The interrupt flip-flops hold one bit and IM holds a mode number, so an XOR would give
        // values they cannot keep; they switch between two valid values instead.
        if (r.reg == Z80_REG_IFF1 || r.reg == Z80_REG_IFF2)
            v = reg_xor ? 0 : 1;
        else if (r.reg == Z80_REG_IM)
            v = reg_xor ? 1 : 2;
        else
            v ^= reg_xor;
        z80_set_reg(r.reg, v);
    }
    video_latch = vlatch;
    bank_latch = blatch;
    // Runs of every length around the encoder's limits, 0xED bytes among them.
    std::mt19937 rng(seed);
    for (Bank* b : {&bank1, &bank2, &bank3}) {
        std::size_t i = 0;
        while (i < BANK_SIZE) {
            // Run lengths are 1 to 300, cut at the bank's end (with 5 bytes left and a draw of
            // 299, the run is 5), so runs shorter than four, of exactly 240, and longer than 240
            // all appear.
            const std::size_t run = std::min<std::size_t>(BANK_SIZE - i, 1 + rng() % 300);
            // One run in four is 0xED, the escape byte, so the encoder's escaping is exercised
            // alongside ordinary literals and runs.
            const std::uint8_t v = (rng() % 4 == 0) ? 0xED : static_cast<std::uint8_t>(rng());
            std::fill_n(b->begin() + i, run, v);
            i += run;
        }
    }
}

// Holds everything load_LSF restores; regs[i] belongs to saved_regs[i] because take reads the
// registers in table order.
struct MachineCopy {
    std::array<word, saved_regs.size()> regs{};
    std::uint8_t vlatch = 0, blatch = 0;
    Bank b1{}, b2{}, b3{};

    static MachineCopy take()
    {
        MachineCopy m;
        for (std::size_t i = 0; i < saved_regs.size(); ++i)
            m.regs[i] = z80_get_reg(saved_regs[i].reg);
        m.vlatch = video_latch;
        m.blatch = bank_latch;
        m.b1 = bank1;
        m.b2 = bank2;
        m.b3 = bank3;
        return m;
    }
};

// The banks are checked with EXPECT_TRUE on ==, so a failure prints a short label rather than the
// whole arrays.
void expect_same_machine(const MachineCopy& want)
{
    const MachineCopy now = MachineCopy::take();
    for (std::size_t i = 0; i < saved_regs.size(); ++i)
        EXPECT_EQ(now.regs[i], want.regs[i]) << "register " << saved_regs[i].reg;
    EXPECT_EQ(now.vlatch, want.vlatch);
    EXPECT_EQ(now.blatch, want.blatch);
    EXPECT_TRUE(now.b1 == want.b1) << "bank1 differs";
    EXPECT_TRUE(now.b2 == want.b2) << "bank2 differs";
    EXPECT_TRUE(now.b3 == want.b3) << "bank3 differs";
}

// A 96K keeps both latches as written; the test sets the model.
class LsfTest : public ::testing::Test {
protected:
    // Each test starts on model 1, and TearDown puts the previous model back so later tests see
    // the hw_type they started with.
    void SetUp() override
    {
        saved_hw_ = hw_type;
        hw_type = 1;
    }
    void TearDown() override { hw_type = saved_hw_; }
    ScratchDir dir;
    int saved_hw_ = 0;
};

// A header with every byte set to fill; tests then set single fields by offset and append a memory
// stream of their own.
Bytes header_with(std::uint8_t fill)
{
    return Bytes(LSF_HEADER_SIZE, fill);
}

} // namespace

TEST_F(LsfTest, SaveThenLoadBringsBackBanksLatchesAndRegisters)
{
    // Each of the three models is saved, scrambled and loaded in turn, with a different seed per
    // model so the banks differ each time.
    for (int hw : {0, 1, 2}) {
        SCOPED_TRACE(hw);
        hw_type = hw;
        set_machine(0, 0x5E, 0x43, 1 + hw);
        const MachineCopy before = MachineCopy::take();
        // Confirms that z80_set_reg kept every value, so a later mismatch comes from the file and
        // not from the setup.
        for (std::size_t i = 0; i < saved_regs.size(); ++i)
            ASSERT_EQ(before.regs[i], z80_get_reg(saved_regs[i].reg));

        auto fn = cname(dir.file("snap.lsf"));
        ASSERT_EQ(save_LSF(fn.data()), 1);

        // Registers, latches and banks are all scrambled before loading, so each value checked
        // afterwards must have come from the file.
        set_machine(0xFFFF, 0x21, 0x10, 10 + hw);
        // Guards against a seed that leaves bank1 unchanged, which would let the round trip pass
        // without loading anything.
        ASSERT_FALSE(before.b1 == bank1);
        // Cleared so the motor check below sees only what loading set; 0x5E has bit 1 set, so on
        // model 1 loading turns the motor on.
        raw_motor = 0;
        ASSERT_EQ(load_LSF(fn.data()), 1);
        expect_same_machine(before);
        // The latches went through the model: on the 96K, video latch bit 1
        // is the cassette motor.
        EXPECT_EQ(raw_motor, hw == 1 ? 1u : 0u);
    }
    // Stops the motor and tape that loading on model 1 started, so the next test does not begin
    // with them running.
    raw_motor = 0;
    stop_tape();
}

TEST_F(LsfTest, FileLayoutHeaderHighByteFirstAndEndMarker)
{
    // Registers are stored high byte first: with AF 0x12C5, f[0] is 0x12 and f[1] is 0xC5. IR sits
    // at 26 and 27, IM at 28, the video latch at 31 and the bank latch at 32, and the file ends
    // with the marker 0xED 0x00.
    set_machine(0, 0x5E, 0x43, 3);
    const Bytes f = lsf_encode();
    ASSERT_GE(f.size(), LSF_HEADER_SIZE + 2);
    const word af = z80_get_reg(Z80_REG_AF);
    EXPECT_EQ(f[0], af >> 8);
    EXPECT_EQ(f[1], af & 0xFF);
    const word ir = z80_get_reg(Z80_REG_IR);
    EXPECT_EQ(f[26], ir >> 8);
    EXPECT_EQ(f[27], ir & 0xFF);
    EXPECT_EQ(f[28], z80_get_reg(Z80_REG_IM) & 0xFF);
    EXPECT_EQ(f[31], 0x5E);
    EXPECT_EQ(f[32], 0x43);
    EXPECT_EQ(f[f.size() - 2], 0xED);
    EXPECT_EQ(f[f.size() - 1], 0x00);
}

// A run is 0xED, a count of at most 240 (0xF0), and the value. A 65536-byte bank of one value is
// 273 runs of 240 (65520 bytes) plus one run of 16 (0x10).
TEST(LsfCompress, EqualBankIs273FullRunsAndOneOf16)
{
    Bank bank;
    bank.fill(0x00);
    Bytes out;
    lsf_compress_bank(bank, out);
    Bytes want;
    for (int i = 0; i < 273; ++i)
        want.insert(want.end(), {0xED, 0xF0, 0x00});
    want.insert(want.end(), {0xED, 0x10, 0x00});
    EXPECT_EQ(out, want);
}

TEST(LsfCompress, RunsNeverCrossABank)
{
    // All three banks hold 0x55, so a run joining the tail of one bank to the head of the next
    // would shorten the file.
    for (Bank* b : {&bank1, &bank2, &bank3})
        b->fill(0x55);
    const Bytes f = lsf_encode();
    // Each bank on its own: 273 runs of 240 and one of 16.
    EXPECT_EQ(f.size(), LSF_HEADER_SIZE + 3 * 274 * 3 + 2);
    for (int b = 0; b < 3; ++b) {
        // The offset of bank b's 274th run; its count byte comes one byte after the escape and
        // must be 16.
        const std::size_t last = LSF_HEADER_SIZE + (b * 274 + 273) * 3;
        EXPECT_EQ(f[last + 1], 0x10) << "bank " << b + 1;
    }
}

TEST(LsfCompress, RunsAndEscapesAtTheStartOfABank)
{
    struct Case {
        const char* name;
        Bytes start;    // first bytes of the bank
        Bytes encoded;  // what they become
    };
    const Bytes b240(240, 0x41);
    Bytes b241(241, 0x41);
    // Fewer than four equal bytes stay literal, four or more become a run, and any 0xED, even a
    // single one, is escaped as a run of 1 or 2. A run stops at 240, so 241 equal bytes give one
    // full run plus one literal.
    const std::vector<Case> cases = {
        {"three equal stay single", {0x41, 0x41, 0x41}, {0x41, 0x41, 0x41}},
        {"four equal make a run", {0x41, 0x41, 0x41, 0x41}, {0xED, 0x04, 0x41}},
        {"one escape byte", {0xED}, {0xED, 0x01, 0xED}},
        {"two escape bytes", {0xED, 0xED}, {0xED, 0x02, 0xED}},
        {"escape between literals", {0x10, 0xED, 0x11}, {0x10, 0xED, 0x01, 0xED, 0x11}},
        {"run of 240", b240, {0xED, 0xF0, 0x41}},
        {"run of 241 splits", b241, {0xED, 0xF0, 0x41, 0x41}},
        {"literal then run", {0x07, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x07, 0xED, 0x05, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rest of the bank alternates 1, 2: single bytes that cannot join a run.
        Bank bank;
        for (std::size_t i = 0; i < BANK_SIZE; ++i)
            bank[i] = static_cast<std::uint8_t>(1 + (i & 1));
        std::copy(c.start.begin(), c.start.end(), bank.begin());
        // If the first tail byte matched the last start byte, it would lengthen that run and
        // change the expected encoding; 3 differs from both possible neighbours.
        if (bank[c.start.size()] == c.start.back())
            bank[c.start.size()] = 3;
        Bytes want = c.encoded;
        want.insert(want.end(), bank.begin() + c.start.size(), bank.end());
        Bytes out;
        lsf_compress_bank(bank, out);
        EXPECT_EQ(out, want);
    }
}

TEST_F(LsfTest, MemoryOfOnlyTheEndMarkerLeavesBanksAlone)
{
    // A header followed only by 0xED 0x00 stores no bank bytes, yet the latches and PC it carries
    // still take effect.
    set_machine(0, 0x00, 0x00, 4);
    const MachineCopy before = MachineCopy::take();
    Bytes f = header_with(0x00);
    f[12] = 0x12;  // PC
    f[13] = 0x34;
    f[31] = 0x0C;  // video latch
    f[32] = 0x20;  // bank latch
    f.insert(f.end(), {0xED, 0x00});
    auto fn = cname(dir.file("marker.lsf"));
    write_file(fn.data(), f);
    ASSERT_EQ(load_LSF(fn.data()), 1);
    EXPECT_TRUE(bank1 == before.b1);
    EXPECT_TRUE(bank2 == before.b2);
    EXPECT_TRUE(bank3 == before.b3);
    EXPECT_EQ(video_latch, 0x0C);
    EXPECT_EQ(bank_latch, 0x20);
}

// A stream stopped early by its end marker loads what it holds; nothing past
// the marker is stored, and banks not reached keep their contents.
TEST_F(LsfTest, MemoryEndedByItsMarkerLoadsWhatItHolds)
{
    struct Case {
        const char* name;
        Bytes memory;
        std::size_t filled; // bytes of bank1 the stream sets to 0x77
    };
    // In the first case 0xED 0x03 0x77 sets three bytes and the marker follows; the two 0x11 bytes
    // after it must not be stored.
    const std::vector<Case> cases = {
        {"marker mid bank", {0xED, 0x03, 0x77, 0xED, 0x00, 0x11, 0x11}, 3},
        {"marker at the end of the file", {0xED, 0x10, 0x77, 0xED, 0x00}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_machine(0, 0, 0, 5);
        const MachineCopy before = MachineCopy::take();
        Bytes f = header_with(0);
        f.insert(f.end(), c.memory.begin(), c.memory.end());
        auto fn = cname(dir.file("short.lsf"));
        write_file(fn.data(), f);
        ASSERT_EQ(load_LSF(fn.data()), 1);
        for (std::size_t i = 0; i < c.filled; ++i)
            ASSERT_EQ(bank1[i], 0x77) << i;
        // Everything in bank1 from the filled count onwards must still match the capture taken
        // before loading.
        EXPECT_TRUE(std::equal(bank1.begin() + c.filled, bank1.end(), before.b1.begin() + c.filled));
        EXPECT_TRUE(bank2 == before.b2);
        EXPECT_TRUE(bank3 == before.b3);
    }
}

TEST_F(LsfTest, RefusedFilesChangeNothing)
{
    // A snapshot whose memory stops at the end of the file, without its end
    // marker: a file cut short.
    auto cut_memory = [](const Bytes& memory) {
        // Header bytes are all 0x11 and the memory runs to the end of the file with no end marker.
        Bytes f(LSF_HEADER_SIZE + memory.size(), 0x11);
        std::copy(memory.begin(), memory.end(), f.begin() + LSF_HEADER_SIZE);
        return f;
    };
    // Bank 1 filled to 65,520 bytes, then a run of 32 that would cross into bank 2.
    Bytes crossing = header_with(0x11);
    // 273 runs of 240 fill 65520 bytes of bank 1 and leave 16, so the run of 32 (0x20) would go 16
    // bytes past the bank.
    for (int i = 0; i < 273; ++i)
        crossing.insert(crossing.end(), {0xED, 0xF0, 0x66});
    crossing.insert(crossing.end(), {0xED, 0x20, 0x66, 0xED, 0x00});
    // The same in bank 3, behind two whole banks.
    Bytes crossing3 = header_with(0x11);
    // Each earlier bank is filled exactly with 273 runs of 240 plus one of 16; bank 3 then gets
    // 273 runs of 240 and a run of 255 (0xFF) with only 16 bytes left.
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 273; ++i)
            crossing3.insert(crossing3.end(), {0xED, 0xF0, 0x66});
        crossing3.insert(crossing3.end(), {0xED, 0x10, 0x66});
    }
    for (int i = 0; i < 273; ++i)
        crossing3.insert(crossing3.end(), {0xED, 0xF0, 0x66});
    crossing3.insert(crossing3.end(), {0xED, 0xFF, 0x66});

    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The counts in the messages are bytes stored before the file ends, out of 3 × 65536 = 196608:
    // 0xED 0x10 0x77 stores 16, 0x77 0x77 then a lone 0xED stores 2, and 0x77 then 0xED 0x05 with
    // no value stores 1.
    const std::vector<Case> cases = {
        {"empty file", {}, "shorter than its 33-byte header"},
        {"header cut short", Bytes(32, 0x11), "shorter than its 33-byte header"},
        {"run crosses bank 1", crossing, "a run crosses the end of bank 1"},
        {"run crosses bank 3", crossing3, "a run crosses the end of bank 3"},
        {"file ends after a run", cut_memory({0xED, 0x10, 0x77}), "cut short, it ends after 16 of the 196608"},
        {"file ends on the escape", cut_memory({0x77, 0x77, 0xED}), "cut short, it ends after 2 of the 196608"},
        {"file ends before the value", cut_memory({0x77, 0xED, 0x05}), "cut short, it ends after 1 of the 196608"},
        {"header alone", header_with(0x11), "cut short, it ends after 0 of the 196608"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_machine(0, 0x5E, 0x43, 6);
        const MachineCopy before = MachineCopy::take();
        auto fn = cname(dir.file("bad.lsf"));
        write_file(fn.data(), c.file);
        int result = -1;
        const std::string out = printed([&] { result = load_LSF(fn.data()); });
        EXPECT_EQ(result, 0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Every refused file leaves registers, latches and banks as they were, so loading must
        // reject a file before storing any of it.
        expect_same_machine(before);
    }
}

// A session's snapshot carries its machine and console line behind the end
// marker; readers of the format stop before it, and a file without one, or
// with bytes that only look like one, has none.
TEST_F(LsfTest, TagRidesBehindTheSnapshot)
{
    set_machine(0, 0x5E, 0x43, 6);
    const Bytes plain = lsf_encode();
    const Bytes tagged = lsf_encode_tagged({2, "> PRINT 1"});
    // The tagged file starts with the plain encoding byte for byte, so a reader that stops at the
    // end marker reads the same snapshot.
    ASSERT_EQ(Bytes(tagged.begin(), tagged.begin() + static_cast<std::ptrdiff_t>(plain.size())), plain);
    EXPECT_EQ(lsf_tag(tagged).machine, 2);
    EXPECT_EQ(lsf_tag(tagged).line, "> PRINT 1");
    EXPECT_EQ(lsf_apply(tagged), "");
    const std::string long_line(300, 'x');
    // A 303-character line is kept as its last 255 characters: 300 − 48 = 252 x's plus "END".
    EXPECT_EQ(lsf_tag(lsf_encode_tagged({1, long_line + "END"})).line, long_line.substr(48) + "END");
    Bytes bad_version = tagged;
    // The byte five from the end is the tag's version; 9 is not one lsf_tag reads.
    bad_version[bad_version.size() - 5] = 9;
    Bytes no_marker = tagged;
    // Changes the marker's 0x00 to 0x01, so the bytes after it look like a tag but no end marker
    // comes before them.
    no_marker[plain.size() - 1] = 0x01;
    // A machine of −1 means no tag; the last case is the tag's final 12 bytes with no snapshot in
    // front of them.
    for (const Bytes& f : {plain, bad_version, no_marker, Bytes(tagged.end() - 12, tagged.end())})
        EXPECT_EQ(lsf_tag(f).machine, -1);
}

// The tag keeps the processor's registers the format leaves out; a tag of
// the first version, without them, still gives its machine and line.
TEST_F(LsfTest, TheTagKeepsMemptrAndTheLastFlagWrite)
{
    set_machine(0, 0x5E, 0x43, 6);
    // Hidden registers are set before encoding and cleared afterwards, so the values seen after
    // lsf_apply must come from the tag.
    z80_hidden.wz = 0x1234;
    z80_hidden.q_end = 0x7005;
    const Bytes tagged = lsf_encode_tagged({2, "> RUN"});
    z80_hidden.wz = 0;
    z80_hidden.q_end = Z80_NO_Q;
    EXPECT_EQ(lsf_apply(tagged), "");
    EXPECT_EQ(z80_hidden.wz, 0x1234u);
    EXPECT_EQ(z80_hidden.q_end, 0x7005u);
    // Z80_NO_Q is encoded as well, and lsf_apply puts it back over the 0x7005 set just before.
    z80_hidden.q_end = Z80_NO_Q;
    const Bytes none = lsf_encode_tagged({2, "> RUN"});
    z80_hidden.q_end = 0x7005;
    EXPECT_EQ(lsf_apply(none), "");
    EXPECT_EQ(z80_hidden.q_end, Z80_NO_Q);

    Bytes first = tagged;
    // Removing the five processor bytes at end − 12 to end − 7 and writing version 1 gives a
    // first-version tag, which lsf_tag still reads, with hidden false.
    first.erase(first.end() - 12, first.end() - 7); // the processor's bytes
    first[first.size() - 5] = 1;
    const LsfTag old = lsf_tag(first);
    EXPECT_EQ(old.machine, 2);
    EXPECT_EQ(old.line, "> RUN");
    EXPECT_FALSE(old.hidden);
    Bytes later = tagged;
    // Version 3 is not read: machine is −1 and unread names the version and machine type it found.
    later[later.size() - 5] = 3;
    EXPECT_EQ(lsf_tag(later).machine, -1);
    EXPECT_EQ(lsf_tag(later).unread, "version 3, machine type 2");
}

TEST_F(LsfTest, DataBeyondTheThirdBankIsIgnored)
{
    set_machine(0, 0x5E, 0x43, 7);
    Bytes f = lsf_encode();
    // Removes the end marker and appends a run of 240 and two more bytes, all beyond the third
    // bank, which is already full.
    f.pop_back();
    f.pop_back();
    f.insert(f.end(), {0xED, 0xF0, 0x99, 0x12, 0x34});
    const MachineCopy before = MachineCopy::take();
    auto fn = cname(dir.file("extra.lsf"));
    write_file(fn.data(), f);
    ASSERT_EQ(load_LSF(fn.data()), 1);
    // The capture was taken after encoding, so a match shows the extra bytes changed nothing and
    // the load still succeeded.
    expect_same_machine(before);
}

TEST_F(LsfTest, MissingFilesAreReported)
{
    set_machine(0, 0x5E, 0x43, 8);
    const MachineCopy before = MachineCopy::take();
    auto missing = cname(dir.file("nothere.lsf"));
    int result = -1;
    // A file that cannot be opened gives 0 and a message, and nothing in the machine changes.
    std::string out = printed([&] { result = load_LSF(missing.data()); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Couldn't Open LSF file"), std::string::npos) << out;
    expect_same_machine(before);

    // The directory does not exist, so the save fails; the message includes the system's error
    // text.
    auto unwritable = cname(dir.file("no/such/dir/snap.lsf"));
    out = printed([&] { result = save_LSF(unwritable.data()); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find(":( Couldn't write the LSF file\nNo such file or directory"), std::string::npos) << out;
}
