// The tape deck behind the trapped load loops: which PC counts as waiting,
// and what a waiting machine gets.
#include "fixture.h"

#include <filesystem>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tape/tapedeck.h"

namespace {

// A type 'B' TAP file holding `program`.
std::string tap_file(const std::string& name, const std::string& program)
{
    // Builds the file's bytes: the name in quotes, the type letter B, the program's length as two
    // bytes (low byte first), the program itself, then four zero bytes. For "111" the length bytes
    // are 03 00.
    std::string t = "\"" + name + "\"B";
    t += static_cast<char>(program.size() & 0xFF);
    t += static_cast<char>(program.size() >> 8);
    return t + program + std::string(4, '\0');
}

// One row of the table below: the hardware type to reset to, the PC to set, and whether
// tape_load_wait_pc should report that PC as waiting.
struct WaitCase {
    int hw;
    word pc;
    bool waits;
};

TEST(TapeDeckWait, OnlyTheTrappedLoopsOfTheMachinesRomCount)
{
    // A PC waits only on the hardware types listed with it as true. 0x0C92 waits on types 2 and 3
    // but not on 0, 0x0C96 waits nowhere, and type 5 refuses even 0x0C95.
    const WaitCase cases[] = {
        {0, 0x0CD4, true}, {0, 0x0C95, true}, {0, 0x3F62, true}, {0, 0x0C92, false}, {0, 0x5F2A, false},
        {1, 0x0C95, true}, {1, 0x3F62, true}, {2, 0x0C92, true}, {2, 0x5F2A, true}, {2, 0x0C95, false},
        {3, 0x0C92, true}, {4, 0x5F2A, true}, {0, 0x0C96, false}, {5, 0x0C95, false},
    };
    for (const WaitCase& c : cases) {
        // The machine is reset for each row, so hw_type comes from the row. t mode 0 is the mode
        // in which the trapped loops exist.
        reset_machine_state(c.hw);
        set_t_mode(0);
        z80_set_reg(Z80_REG_PC, c.pc);
        // A waiting machine gets its own PC back and anything else gets -1. The hardware type and
        // PC are streamed so that a failing row can be found.
        EXPECT_EQ(tape_load_wait_pc(), c.waits ? c.pc : -1) << "hw " << c.hw << " pc " << std::hex << c.pc;
        set_t_mode(1); // unpatched: the ROM's own bytes, no loop
        EXPECT_EQ(tape_load_wait_pc(), -1) << "hw " << c.hw << " pc " << std::hex << c.pc;
    }
}

// Each test starts in a scratch directory on hardware type 0 with t mode 0, an empty deck and the
// BASIC pointers below. This gives a loaded program a known place to land.
class TapeDeck : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_machine_state(0);
        set_t_mode(0);
        tape_deck_clear();
        // Two little-endian words, both 0x6500, the same address that program_at_basic_start reads
        // from.
        bank1[0x61FA] = 0x00; // BASIC starts at 0x6500 and holds one byte
        bank1[0x61FB] = 0x65;
        bank1[0x61FC] = 0x00;
        bank1[0x61FD] = 0x65;
    }
    void TearDown() override
    {
        // The deck is cleared again so that files queued by one test never reach the next.
        tape_deck_clear();
        InScratchDir::TearDown();
    }
    // Puts the machine at 0x0C95, a waiting PC for hardware type 0 in the table above. DE points
    // at the text that the load command names.
    static void wait_in_load(word de)
    {
        z80_set_reg(Z80_REG_PC, 0x0C95);
        z80_set_reg(Z80_REG_DE, de);
    }
    static std::string program_at_basic_start(std::size_t n)
    {
        return std::string(reinterpret_cast<const char*>(bank1.data()) + 0x6500, n);
    }
};

TEST_F(TapeDeck, QueuedFilesGoInOrderWhateverTheNameThenTheNamedFile)
{
    write_file("one.tap", tap_file("ONE", "111"));
    write_file("two.tap", tap_file("TWO", "2222"));
    write_file("NAMED.TAP", tap_file("NAMED", "33333"));
    // The load command's text at 0x7000 names NAMED. NAMED.TAP is what the deck falls back to once
    // its queue is empty.
    std::memcpy(bank1.data() + 0x7000, "\"NAMED\"", 7);
    tape_deck_queue("one.tap");
    tape_deck_queue("two.tap");

    z80_set_reg(Z80_REG_PC, 0x1000); // not waiting: nothing is taken
    // tape_deck_service returns 0 when it did nothing, and the queue still holds both files.
    EXPECT_EQ(tape_deck_service(), 0);
    EXPECT_EQ(tape_deck_size(), 2u);

    // Queued files come out first, in queue order, even though the command names NAMED. The third
    // load, with the queue empty, takes the named file.
    const char* expected[] = {"111", "2222", "33333"};
    for (const char* program : expected) {
        wait_in_load(0x7000);
        EXPECT_EQ(tape_deck_service(), 1);
        EXPECT_EQ(program_at_basic_start(std::strlen(program)), program);
        // After each load the ROM resumes at 0x0CFB and HL holds the address of the last loaded
        // byte: "2222" gives 0x6500 + 4 - 1 = 0x6503.
        EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0CFB);
        EXPECT_EQ(z80_get_reg(Z80_REG_HL), 0x6500 + std::strlen(program) - 1);
    }
    EXPECT_EQ(tape_deck_size(), 0u);
}

// Nothing to load: a message, the program in memory stays, and the ROM goes
// on at 0x0CFB as after loading it.
TEST_F(TapeDeck, NothingToLoadReportsAndResumesTheRom)
{
    struct Case {
        const char* at_de;
        const char* message;
    } cases[] = {
        // A folder, a FIFO nobody writes to (never waited for) and an empty file.
        {"\"NOPE\"", "vorn: Nothing loaded: cannot open NOPE.TAP: No such file or directory\n"},
        {"\"DIR\"", "vorn: Nothing loaded: cannot open DIR.TAP: Is a directory\n"},
        {"\"FIFO\"", "vorn: Nothing loaded: cannot open FIFO.TAP: A FIFO that nothing writes to (no writer): nothing to read\n"},
        {"\"EMPTY\"", "vorn: Nothing loaded: EMPTY.TAP is empty\n"},
        {"\"\"", "vorn: Nothing to load: no TAP file is queued and the load command names none\n"},
        {"xyz", "vorn: Nothing to load: no TAP file is queued and the load command names none\n"},
        {"\"../x\"", "vorn: LOAD refused: the name must be a plain file name (no /, \\, .., leading dot or control characters)\n"},
    };
    // DIR.TAP is a directory, FIFO.TAP is a named pipe with no writer and EMPTY.TAP is a
    // zero-length file, one for each failure message above.
    std::filesystem::create_directory("DIR.TAP");
    ASSERT_EQ(mkfifo("FIFO.TAP", 0600), 0);
    write_file("EMPTY.TAP", "");
    for (const Case& c : cases) {
        // Only the name's own bytes are copied, with no terminator, so bytes of a longer earlier
        // name stay after it at 0x7000.
        std::memcpy(bank1.data() + 0x7000, c.at_de, std::strlen(c.at_de));
        // A marker at BASIC start that must survive each case, showing that a failed load leaves
        // the program in memory.
        bank1[0x6500] = 0x42;
        wait_in_load(0x7000);
        // Even with nothing loaded, the waiting load counts as served (1). The message goes to
        // stderr, which captured_stderr returns.
        const std::string out = captured_stderr([] { EXPECT_EQ(tape_deck_service(), 1); });
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(bank1[0x6500], 0x42);
        EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0CFB);
        EXPECT_EQ(z80_get_reg(Z80_REG_HL), 0x6500);
        EXPECT_EQ(z80_get_reg(Z80_REG_DE), 0);
    }
    // A queued file that cannot be opened is reported under the name it was queued with, and it is
    // still taken off the queue.
    tape_deck_queue("missing.tap");
    wait_in_load(0x7000);
    const std::string out = captured_stderr([] { tape_deck_service(); });
    // Only the start of the message is compared, because the system's error text follows the file
    // name.
    EXPECT_NE(out.find("vorn: Nothing loaded: cannot open missing.tap"), std::string::npos) << out;
    EXPECT_EQ(tape_deck_size(), 0u);
}

} // namespace
