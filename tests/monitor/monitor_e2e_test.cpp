// The monitor as a user drives it: build/vorn with a script (-x), piped
// commands (-d) and command-line breakpoints, on the project's test ROM (48K)
// and the free firmware; the transcripts are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/vorn_process.h"

#ifdef FIRMWARE_DIR
#include "firmware_files.h"
#endif

namespace fs = std::filesystem;
using vorn_test::read_file;
using vorn_test::write_file;

namespace {

// Every run's output starts with this line, and the cases compare what follows it.
const std::string BANNER = "vorn 1.33 - Lynx emulator, console edition\n";

// A working directory holding the test ROM's parts and settled configuration
// files, so that a run prints only the banner before its own output.
fs::path testrom_dir()
{
    // mkdtemp turns the Xs into a new, unique directory. On failure the empty path returned makes
    // SetUp fail its assertion.
    char tmpl[] = "/tmp/vorn-monitor-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return {};
    const fs::path dir = tmpl;
    const std::string rom = read_file(TESTROM_BIN);
    // The test ROM is split into two 0x2000-byte parts: lynx48-1.rom from offset 0 and
    // lynx48-2.rom from offset 0x2000.
    for (int p = 0; p < 2; ++p) write_file(dir / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    // A one-frame run whose output is ignored. What it leaves in the directory lets later runs
    // print only the banner before their own output.
    vorn_test::run_vorn(VORN_EXE, dir, "", 60, {"--limit-frames", "1"});
    return dir;
}

// One end-to-end run: the script, extra arguments, text for standard input, the expected exit
// status, and the exact output after the banner.
struct Case {
    const char* name;
    std::string script;              // written to t.mon and run with -x
    std::vector<std::string> args;   // further arguments
    std::string keys;                // standard input
    int status;
    std::string transcript;          // everything after the banner
};

// Statuses seen in these cases: exit N returns N (exit #10 is decimal 10), a failed assertion
// gives 4, a failed command such as del 5 or b 1 if nosuch gives 1, and the end of piped input
// gives 0. A line that fails to parse prints an error but keeps the prompt.
const Case cases[] = {
    {"StepThroughTheStart",
     "s\ns 2\nd 0 4\nr a=12\nr\nexit\n", {}, "", 0,
     "(mon 0000) s\n"
     "PC:0001 IR: 47 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0001  31 00 90    ld     sp,$9000\n"
     "(mon 0001) s 2\n"
     "PC:0007 IR: 49 AF:0000 HL:01EE DE:0000 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "0007  11 00 65    ld     de,$6500\n"
     "(mon 0007) d 0 4\n"
     "0000  F3          di\n"
     "0001  31 00 90    ld     sp,$9000\n"
     "0004  21 EE 01    ld     hl,$01ee\n"
     "0007  11 00 65    ld     de,$6500\n"
     "(mon 0007) r a=12\n"
     "(mon 0007) r\n"
     "PC:0007 IR: 49 AF:1200 HL:01EE DE:0000 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "AF'0000 HL'0000 DE'0000 BC'0000 IM:0 IFF1:0 IFF2:0 F:--------\n"
     "STACK FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF \n"
     "(mon 0007) exit\n"},
    {"BreakpointThenWatchpoint",
     "b 24\nw w 6000\ng\ng\nbl\nexit\n", {}, "", 0,
     "(mon 0000) b 24\n"
     "breakpoint 1 at 0024\n"
     "(mon 0000) w w 6000\n"
     "watchpoint 2 on writes of 6000-6000\n"
     "(mon 0000) g\n"
     "breakpoint 1 at 0024\n"
     "PC:0024 IR: 73 AF:F344 HL:650F DE:6510 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "0024  CD 7F 01    call   $017f\n"
     "(mon 0024) g\n"
     "LYNX TESTROM \n"
     "watchpoint 2: write to 6000 at 0079\n"
     "PC:007C IR: 20 AF:AA44 HL:01B7 DE:6510 BC:0000 SP:8FFE IX:0000 IY:0000\n"
     "007C  3E 55       ld     a,$55\n"
     "(mon 007C) bl\n"
     "1  break    0024\n"
     "2  watch w  6000-6000\n"
     "(mon 007C) exit\n"},
    {"NextRunsACallWhole",
     "g\nn\nn\nexit\n", {"--break", "24"}, "", 0,
     "(mon 0000) g\n"
     "breakpoint 1 at 0024\n"
     "PC:0024 IR: 73 AF:F344 HL:650F DE:6510 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "0024  CD 7F 01    call   $017f\n"
     "(mon 0024) n\n"
     "L\n"
     "PC:0027 IR: 7C AF:F344 HL:650F DE:6510 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "0027  3E F4       ld     a,$f4\n"
     "(mon 0027) n\n"
     "PC:0029 IR: 7D AF:F444 HL:650F DE:6510 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "0029  CD 7F 01    call   $017f\n"
     "(mon 0029) exit\n"},
    {"AssertionsPassThenOneFails",
     "g 7c\nassert a == aa\nassert [6000] == aa\nassert zf != 0\nassert {sp} < 100\nassert {6000} == ff55\n"
     "exit\n", {}, "", 4,
     "(mon 0000) g 7c\n"
     "LYNX TESTROM \n"
     "PC:007C IR: 20 AF:AA44 HL:01B7 DE:6510 BC:0000 SP:8FFE IX:0000 IY:0000\n"
     "007C  3E 55       ld     a,$55\n"
     "(mon 007C) assert a == aa\n"
     "(mon 007C) assert [6000] == aa\n"
     "(mon 007C) assert zf != 0\n"
     "(mon 007C) assert {sp} < 100\n"
     "(mon 007C) assert {6000} == ff55\n"
     "assertion failed: {6000} == ff55 (FFAA == FF55)\n"},
    {"BadInputKeepsThePrompt",
     "", {"-d"},
     "zz\x1b[2J\nm\nm 10000\nm b5 0 10\nr q=1\nr a=100\nassert a\ns #99999999999\n> 0 100\nw x 1\nw fff0-0010\n"
     "tape spin\nexit #10\n", 10,
     "monitor: before the first instruction\n"
     "PC:0000 IR: 46 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0000  F3          di\n"
     "(mon 0000) zz\\e[2J\n"
     "error: unknown command 'zz\\e[2J' (help lists them)\n"
     "(mon 0000) m\n"
     "error: m: too few arguments; write m [bN] ADDR [LEN]\n"
     "(mon 0000) m 10000\n"
     "error: an address must be at most FFFF\n"
     "(mon 0000) m b5 0 10\n"
     "error: m: there is no bank b5; the banks are b0 to b4 (write $b5 for the address)\n"
     "(mon 0000) r q=1\n"
     "error: r: no register 'q'\n"
     "(mon 0000) r a=100\n"
     "error: a must be at most FF\n"
     "(mon 0000) assert a\n"
     "error: assert needs a comparison: X == Y, X != Y, X < Y, X > Y, X <= Y or X >= Y\n"
     "(mon 0000) s #99999999999\n"
     "error: bad number or register: #99999999999\n"
     "(mon 0000) > 0 100\n"
     "error: a byte must be at most FF\n"
     "(mon 0000) w x 1\n"
     "error: w: write w [r|w|rw|in|out|io] ADDR[-END]\n"
     "(mon 0000) w fff0-0010\n"
     "error: w: the range FFF0-0010 runs backwards; to watch across the end of memory set two, FFF0-FFFF and 0-0010\n"
     "(mon 0000) tape spin\n"
     "error: tape: write tape, tape load FILE, tape save FILE, tape play, tape record, tape stop, tape rewind\n"
     "(mon 0000) exit #10\n"},
    // A command that cannot do what it was asked ends piped commands there.
    {"AFailedCommandEndsPipedInput",
     "", {"-d"}, "del 5\nexit #10\n", 1,
     "monitor: before the first instruction\n"
     "PC:0000 IR: 46 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0000  F3          di\n"
     "(mon 0000) del 5\n"
     "no point 5\n"},
    {"RunFramesThenWriteAndReadMemory",
     "run 2\n> 7000 41 42 43\nm 7000 3\nm b1 7000 3\nexit\n", {}, "", 0,
     "(mon 0000) run 2\n"
     "LYNX TESTROM 48K VIA 203C\n"
     ">\n"
     "monitor: stopped after 2 frames\n"
     "PC:0166 IR: 15 AF:FF85 HL:0248 DE:FF06 BC:0980 SP:8FFE IX:0000 IY:0000\n"
     "0166  23          inc    hl\n"
     "(mon 0166) > 7000 41 42 43\n"
     "(mon 0166) m 7000 3\n"
     "7000  41 42 43                                         ABC\n"
     "(mon 0166) m b1 7000 3\n"
     "7000  41 42 43                                         ABC\n"
     "(mon 0166) exit\n"},
    {"DebugPromptFromAPipe",
     "", {"-d"}, "s\nexit 2\n", 2,
     "monitor: before the first instruction\n"
     "PC:0000 IR: 46 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0000  F3          di\n"
     "(mon 0000) s\n"
     "PC:0001 IR: 47 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0001  31 00 90    ld     sp,$9000\n"
     "(mon 0001) exit 2\n"},
    {"AFailedAssertEndsPipedInputWithStatus4",
     "", {"-d"}, "assert pc == 1\nexit\n", 4,
     "monitor: before the first instruction\n"
     "PC:0000 IR: 46 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0000  F3          di\n"
     "(mon 0000) assert pc == 1\n"
     "assertion failed: pc == 1 (0000 == 0001)\n"},
    {"DisassemblyAroundPCLooksLikeAnyOther",
     "b 24\ng\nd\nd 1b 3\nexit\n", {}, "", 0,
     "(mon 0000) b 24\n"
     "breakpoint 1 at 0024\n"
     "(mon 0000) g\n"
     "breakpoint 1 at 0024\n"
     "PC:0024 IR: 73 AF:F344 HL:650F DE:6510 BC:0000 SP:9000 IX:0000 IY:0000\n"
     "0024  CD 7F 01    call   $017f\n"
     "(mon 0024) d\n"
     "001B  AF          xor    a\n"
     "001C  32 80 70    ld     ($7080),a\n"
     "001F  32 81 70    ld     ($7081),a\n"
     "0022  3E F3       ld     a,$f3\n"
     "0024  CD 7F 01    call   $017f\n"
     "0027  3E F4       ld     a,$f4\n"
     "0029  CD 7F 01    call   $017f\n"
     "002C  3E F5       ld     a,$f5\n"
     "002E  CD 7F 01    call   $017f\n"
     "0031  3E F6       ld     a,$f6\n"
     "0033  CD 7F 01    call   $017f\n"
     "0036  21 AE 01    ld     hl,$01ae\n"
     "0039  CD 8F 01    call   $018f\n"
     "003C  CD 77 00    call   $0077\n"
     "003F  CD 8F 01    call   $018f\n"
     "0042  21 C5 01    ld     hl,$01c5\n"
     "(mon 0024) d 1b 3\n"
     "001B  AF          xor    a\n"
     "001C  32 80 70    ld     ($7080),a\n"
     "001F  32 81 70    ld     ($7081),a\n"
     "(mon 0024) exit\n"},
    {"EndOfPipedInputEndsVorn",
     "", {"-d"}, "r pc=100\n", 0,
     "monitor: before the first instruction\n"
     "PC:0000 IR: 46 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "0000  F3          di\n"
     "(mon 0000) r pc=100\n"
     "monitor: end of input\n"},
    // Breakpoints that stop on a condition, from a pass, in a bank; a port
    // watchpoint; expressions shown at every stop; a condition naming
    // nothing fails the script. Two stops in a row at one address are both met.
    {"ConditionalBreakpointsPortWatchAndDisplays",
     "b 17f if a==f5\nb 17f after #2\nbl\ng\ndisplay a\ndisplay {sp}-#1\ng\ng\nundisplay 1\ndel\nw in 80\ng\ndel\nb 151 bank 1\nb 151 bank 0\ng\nb 1 if nosuch\nexit\n", {}, "", 1,
     "(mon 0000) b 17f if a==f5\n"
     "breakpoint 1 at 017F if a==f5\n"
     "(mon 0000) b 17f after #2\n"
     "breakpoint 2 at 017F after #2\n"
     "(mon 0000) bl\n"
     "1  break    017F if a==f5\n"
     "2  break    017F after #2\n"
     "(mon 0000) g\n"
     "L\n"
     "breakpoint 2 at 017F\n"
     "PC:017F IR: 7E AF:F444 HL:650F DE:6510 BC:0000 SP:8FFE IX:0000 IY:0000\n"
     "017F  F5          push   af\n"
     "(mon 017F) display a\n"
     "1: a = F4 (#244)\n"
     "(mon 017F) display {sp}-#1\n"
     "1: a = F4 (#244)\n"
     "2: {sp}-#1 = 2B (#43)\n"
     "(mon 017F) g\n"
     "Y\n"
     "breakpoint 1 at 017F\n"
     "PC:017F IR: 08 AF:F544 HL:650F DE:6510 BC:0000 SP:8FFE IX:0000 IY:0000\n"
     "017F  F5          push   af\n"
     "1: a = F5 (#245)\n"
     "2: {sp}-#1 = 30 (#48)\n"
     "(mon 017F) g\n"
     "N\n"
     "breakpoint 2 at 017F\n"
     "PC:017F IR: 12 AF:F644 HL:650F DE:6510 BC:0000 SP:8FFE IX:0000 IY:0000\n"
     "017F  F5          push   af\n"
     "1: a = F6 (#246)\n"
     "2: {sp}-#1 = 35 (#53)\n"
     "(mon 017F) undisplay 1\n"
     "(mon 017F) del\n"
     "(mon 017F) w in 80\n"
     "watchpoint 1 on IN from ports 0080-0080\n"
     "(mon 017F) g\n"
     "X TESTROM 48K VIA 203C\n"
     ">\n"
     "watchpoint 1: IN from port 80: FF at 0151\n"
     "PC:0153 IR: 73 AF:FF84 HL:01CE DE:6510 BC:0080 SP:8FFE IX:0000 IY:0000\n"
     "0153  32 82 70    ld     ($7082),a\n"
     "2: {sp}-#1 = 5E (#94)\n"
     "(mon 0153) del\n"
     "(mon 0153) b 151 bank 1\n"
     "breakpoint 1 at 0151 bank 1\n"
     "(mon 0153) b 151 bank 0\n"
     "breakpoint 2 at 0151 bank 0\n"
     "(mon 0153) g\n"
     "breakpoint 2 at 0151\n"
     "PC:0151 IR: 2E AF:0044 HL:024E DE:FF00 BC:0080 SP:8FFE IX:0000 IY:0000\n"
     "0151  ED 78       in     a,(c)\n"
     "2: {sp}-#1 = 5E (#94)\n"
     "(mon 0151) b 1 if nosuch\n"
     "error: if: 'nosuch' is no number, register or symbol\n"},
    // OR A with A = 28h, its F kept in HL: the chip's bits 5 and 3, then lynx's.
    {"TheProcessorChosenAndSwitched",
     "z80\n> 7000 3E 28 B7 F5 E1 76\nr pc=7000\ns 4\nz80 lynx\nr pc=7000\ns 4\nexit\n", {"--z80", "exact"}, "", 0,
     "(mon 0000) z80\n"
     "processor: exact\n"
     "(mon 0000) > 7000 3E 28 B7 F5 E1 76\n"
     "(mon 0000) r pc=7000\n"
     "(mon 7000) s 4\n"
     "PC:7005 IR: 4A AF:282C HL:282C DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "7005  76          halt\n"
     "(mon 7005) z80 lynx\n"
     "processor: lynx\n"
     "(mon 7005) r pc=7000\n"
     "(mon 7000) s 4\n"
     "PC:7005 IR: 4E AF:2804 HL:2804 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
     "7005  76          halt\n"
     "(mon 7005) exit\n"},
};

// Lets gtest name a failing parameter by its case name instead of printing the struct's bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Every case gets its own fresh test ROM directory, which is removed afterwards.
class MonitorScript : public ::testing::TestWithParam<Case> {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = testrom_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    vorn_test::VornProcess run(const Case& c)
    {
        std::vector<std::string> args = c.args;
        // A script gets a leading comment line, so every script transcript starts with that line's
        // echo. -x t.mon goes before the case's own arguments.
        if (!c.script.empty()) {
            write_file(dir / "t.mon", "# a script\n" + c.script);
            args.insert(args.begin(), {"-x", "t.mon"});
        }
        // keys is fed to vorn's standard input; the cases with -d drive the monitor from it.
        return vorn_test::run_vorn(VORN_EXE, dir, c.keys, 60, args);
    }
};

TEST_P(MonitorScript, TranscriptAndStatus)
{
    const Case& c = GetParam();
    const vorn_test::VornProcess p = run(c);
    EXPECT_EQ(p.status, c.status);
    ASSERT_EQ(p.out.substr(0, BANNER.size()), BANNER);
    // The script's comment line is echoed at the first prompt, at PC 0000. Piped cases have no
    // script, so they have no such echo.
    const std::string echo = c.script.empty() ? "" : "(mon 0000) # a script\n";
    EXPECT_EQ(p.out.substr(BANNER.size()), echo + c.transcript);
}

// A script is read whole before anything runs: a mistyped line (an assertion
// that would never be checked) is a usage error.
TEST(MonitorScriptFile, ABadLineEndsVornBeforeTheFirstInstruction)
{
    const fs::path dir = testrom_dir();
    // The third line is bad. The whole file is checked before the machine starts, so the r on the
    // first line never prints.
    write_file(dir / "t.mon", "r\n# fine so far\nassert [{61fa}] == 0\n");
    const auto p = vorn_test::run_vorn(VORN_EXE, dir, "", 60, {"-x", "t.mon"});
    // The status is 2 and the output is only the message, without even the banner.
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "vorn: --script: t.mon:3: bad address in [{61fa}]\n");
    fs::remove_all(dir);
}

// The bad line's bytes come back escaped and cut: a script cannot drive the
// terminal or flood it through its error message.
TEST(MonitorScriptFile, ABadLineIsShownEscapedAndCut)
{
    const fs::path dir = testrom_dir();
    struct Case {
        std::string line, message;
    };
    // An escape sequence comes back with ESC as \e and BEL as \x07. A 200000-character argument is
    // cut to 60 characters plus its length.
    const Case cases[] = {
        {"\x1b]0;owned\x07", "vorn: --script: t.mon:1: unknown command '\\e]0;owned\\x07' (help lists them)\n"},
        {"b " + std::string(200000, 'A'),
         "vorn: --script: t.mon:1: bad number or register: " + std::string(60, 'A') + "... (200000 bytes)\n"},
    };
    for (const Case& c : cases) {
        write_file(dir / "t.mon", c.line + "\n");
        const auto p = vorn_test::run_vorn(VORN_EXE, dir, "", 60, {"-x", "t.mon"});
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, c.message);
    }
    fs::remove_all(dir);
}

// A piped line longer than any command is refused whole, and its echo cut;
// the lines after it still count.
TEST(MonitorPipedInput, ARunawayLineIsRefusedAndTheNextOneRuns)
{
    const fs::path dir = testrom_dir();
    // The line is "type " plus 100000 A's, 100005 bytes in all, which is over the 65536-byte
    // limit. The exit 5 on the next line must still run.
    const auto p = vorn_test::run_vorn(VORN_EXE, dir, "type " + std::string(100000, 'A') + "\nexit 5\n", 60, {"-d"});
    EXPECT_EQ(p.status, 5);
    // The echo keeps "type " and 395 A's, 400 bytes, then gives the line's full length.
    EXPECT_NE(p.out.find("(mon 0000) type " + std::string(395, 'A') + "... (100005 bytes)\n"
                         "error: a line longer than 65536 bytes\n(mon 0000) exit 5\n"),
              std::string::npos)
        << p.out.substr(0, 2000);
    // The whole output stays under 1000 bytes, so the long line was never echoed or copied whole.
    EXPECT_LT(p.out.size(), 1000u);
    fs::remove_all(dir);
}

// Each case runs as its own test, named by Case::name.
INSTANTIATE_TEST_SUITE_P(Transcripts, MonitorScript, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs single scripts using the same fresh directory and run() helper, outside the transcript
// table.
class MonitorFiles : public MonitorScript {};

// A snapshot saved and loaded from the monitor gives back the same registers.
TEST_F(MonitorFiles, SnapshotSavedAndLoadedRestoresTheRegisters)
{
    // Stops at 0180, saves a snapshot, steps 16 instructions (#10 is decimal), loads it back and
    // shows the registers again. The two r blocks must match.
    const vorn_test::VornProcess p =
        run({"", "b 180\ng\nsnap save a.lsf\nr\ns #10\nsnap load a.lsf\nr\nexit\n", {}, "", 0, ""});
    EXPECT_EQ(p.status, 0);
    // Returns the text from an r prompt at 0180 up to the next prompt, or an empty string if there
    // is none. The second search starts at snap load, so it finds its r only if loading put PC
    // back to 0180.
    const auto block = [&](std::size_t from) {
        const std::size_t at = p.out.find("(mon 0180) r\n", from);
        return at == std::string::npos ? std::string() : p.out.substr(at, p.out.find("(mon", at + 4) - at);
    };
    const std::string first = block(0);
    ASSERT_NE(first.find("STACK"), std::string::npos) << p.out;
    EXPECT_EQ(block(p.out.find("snap load")), first);
    EXPECT_NE(p.out.find("loaded a.lsf\n"), std::string::npos);
    EXPECT_GT(fs::file_size(dir / "a.lsf"), 33u);
}

// A damaged snapshot whose tag names another machine changes nothing, not
// even the machine; a tag this vorn cannot read is named, not passed over.
TEST_F(MonitorFiles, ADamagedSnapshotKeepsTheMachineAndAnUnreadTagIsNamed)
{
    // Builds a snapshot file: 33 zero bytes, the given stream, ED and a zero byte, five more bytes
    // from version 2 on, then a zero byte, the machine byte, the version byte and VORN.
    const auto tagged = [](std::string stream, int machine, int version) {
        std::string f(33, '\0');
        f += stream + "\xED" + std::string(1, '\0');
        if (version >= 2) f += std::string("\0\0\0\0\x01", 5);
        f += std::string(1, '\0') + static_cast<char>(machine) + static_cast<char>(version) + "VORN";
        return f;
    };
    std::string runs;
    // 274 copies of the same three-byte run, for i from 0 to 273.
    for (int i = 0; i <= 273; ++i) runs += std::string("\xED\xF0\x00", 3); // the last crosses bank 1's end
    // bad.lsf carries machine 2 with the damaged stream. later.lsf carries version 9 with machine
    // 0 and an empty stream.
    write_file(dir / "bad.lsf", tagged(runs, 2, 2));
    write_file(dir / "later.lsf", tagged("", 0, 9));
    // The failed load ends the script (status 1); the RAM written at the
    // end shows the machine as it was.
    const vorn_test::VornProcess p =
        run({"", "run #100\n> 7000 AA\nsnap load bad.lsf\nexit\n", {"--dump-ram", "ram.bin"}, "", 0, ""});
    EXPECT_EQ(p.status, 1) << p.out;
    EXPECT_NE(p.out.find("Damaged LSF snapshot: a run crosses the end of bank 1"), std::string::npos) << p.out;
    // No message says the machine follows the tag, so the machine type stays as it was.
    EXPECT_EQ(p.out.find("the machine follows it"), std::string::npos) << p.out;
    const std::string ram = read_file(dir / "ram.bin");
    // Three banks of 65536 bytes, 196608 bytes in all.
    ASSERT_EQ(ram.size(), 3u * 65536);
    EXPECT_EQ(static_cast<unsigned char>(ram[0x7000]), 0xAA);
    const vorn_test::VornProcess later = run({"", "snap load later.lsf\nexit\n", {}, "", 0, ""});
    // The tag that cannot be read is named together with its version and machine type.
    EXPECT_NE(later.out.find("later.lsf carries a vorn tag this vorn does not read (version 9, machine type 0)"),
              std::string::npos)
        << later.out;
}

// The trace arms itself at PC E000 and then writes a line per instruction;
// dump writes the four banks.
TEST_F(MonitorFiles, TraceArmsAtE000AndDumpWritesTheBanks)
{
    // The two steps taken before PC is E000 write nothing, and the two steps from E000 write
    // exactly two lines.
    const vorn_test::VornProcess p = run({"", "trace on\ns 2\nr pc=e000\ns 2\ntrace off\ndump\nexit\n", {}, "", 0, ""});
    EXPECT_EQ(p.status, 0);
    EXPECT_NE(p.out.find("(mon 0000) trace on\n"
                         "trace on: TRACEDUMP.TXT gets a line per instruction once PC reaches E000\n"),
              std::string::npos)
        << p.out;
    const std::string trace = read_file(dir / "TRACEDUMP.TXT");
    ASSERT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2) << trace;
    EXPECT_EQ(trace.substr(0, 8), "PC:E000 ");
    EXPECT_EQ(trace.substr(trace.find('\n') + 1, 8), "PC:0038 "); // E000 holds FF: RST 38h
    // dump writes mem0 to mem3, 64K each, and mem0 begins with the test ROM's own first bytes.
    for (const char* f : {"mem0.dmp", "mem1.dmp", "mem2.dmp", "mem3.dmp"}) EXPECT_EQ(fs::file_size(dir / f), 0x10000u);
    EXPECT_EQ(read_file(dir / "mem0.dmp").substr(0, 4), read_file(TESTROM_BIN).substr(0, 4));
}

// The raw tape engine from the monitor: record what the machine writes,
// save it as WAV, load it back and play it.
TEST_F(MonitorFiles, TapeRecordsSavesLoadsAndPlays)
{
    // Records for 5 frames, then saves, reloads and plays for 2 frames. tape reports the state at
    // each point.
    const vorn_test::VornProcess p = run({"", "tape record\nrun 5\ntape\ntape stop\ntape save x.wav\n"
                                              "tape load x.wav\ntape play\nrun 2\ntape\nexit\n", {}, "", 0, ""});
    EXPECT_EQ(p.status, 0);
    // 2916 samples at 22050 Hz is about 0.13 s, which is printed as 0.1 s. After 2 frames of play
    // the head is at sample 125.
    for (const char* line :
         {"tape recording, head at sample 2916 (0.1 s recorded at 22050 Hz), ROM tape routines real (raw)\n",
          "tape written to x.wav\n", "tape buffer: 2916 samples\n",
          "tape playing, head at sample 125 of 2916 loaded (0.1 s at 22050 Hz), ROM tape routines real (raw)\n"})
        EXPECT_NE(p.out.find(line), std::string::npos) << line << "\n" << p.out;
    // 44 bytes of WAV header plus one byte per sample.
    EXPECT_EQ(fs::file_size(dir / "x.wav"), 44u + 2916u);
}

#ifdef FIRMWARE_DIR
// A program SAVEd by the free firmware, loaded with `tape load` and run.
TEST(MonitorFirmware, TapeSavedByTheFirmwareLoadsFromTheMonitorAndRuns)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-monitor-fw");
    copy_firmware_parts(dir);
    // A configuration file with two settings is written before either run.
    write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
    // The first run types a two-line program and then SAVE "first", with each typed line ended by
    // a \r escape. It must leave FIRST.TAP, with the name in upper case.
    auto saved = vorn_test::run_vorn(VORN_EXE, dir, "", 60,
                                     {"--type", "10 print \"hi\",6*7\\r20 end\\rsave \"first\"\\r",
                                      "--limit-frames", "400"});
    ASSERT_TRUE(fs::exists(dir / "FIRST.TAP")) << saved.out;

    // The second run waits 100 frames, loads FIRST.TAP from the monitor and types run.
    write_file(dir / "t.mon", "run #100\ntape load FIRST.TAP\ntype run\\r\n");
    const auto p = vorn_test::run_vorn(VORN_EXE, dir, "", 60, {"-x", "t.mon", "--until-text", "HI +42"});
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_NE(p.out.find(") tape load FIRST.TAP\n"), std::string::npos) << p.out;
    // The load message names the file and gives its header. The output must also show the
    // program's result, with 6*7 printed as 42.
    EXPECT_NE(p.out.find("\nloaded FIRST.TAP (Name: FIRST, ID:42, Start "), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("HI      42"), std::string::npos) << p.out;
    fs::remove_all(dir);
}
#endif

} // namespace
