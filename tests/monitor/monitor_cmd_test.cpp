// The monitor's commands and its checked run, in-process on a small program
// of our own (96K memory map): looking changes nothing, a checked run spends
// exactly what the plain run spends, stops say why, and the parser turns
// every bad line into one line of error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "debug/symbols.h"
#include "frontend/expr.h"
#include "frontend/frontend.h"
#include "frontend/monitor.h"
#include "frontend/run_control.h"
#include "lynx/machine.h"
#include "lynx/views.h"

namespace {

// sp=F000, im 1, ei; loop: ldir 8000->9000 (256), call 0020 (reads 1234,
// halts until the frame interrupt), inc a, ld (hl),a. The interrupt at 0038
// is ei, ret.
const std::vector<byte> program = {
    0x31, 0x00, 0xF0, 0xED, 0x56, 0xFB, 0x21, 0x00, 0x80, 0x11, 0x00, 0x90, 0x01, 0x00, 0x01, 0xED, 0xB0,
    0xCD, 0x20, 0x00, 0x3C, 0x77, 0x18, 0xEE,
};
// The subroutine and handler are placed at the addresses that the program's comment gives for
// them.
const std::vector<byte> subroutine = {0x3A, 0x34, 0x12, 0x76, 0xC9}; // at 0020
const std::vector<byte> handler = {0xFB, 0xC9};                      // at 0038

void boot()
{
    reset_program();
    hw_type = 1;
    std::copy(program.begin(), program.end(), bank0.begin());
    std::copy(subroutine.begin(), subroutine.end(), bank0.begin() + 0x20);
    std::copy(handler.begin(), handler.end(), bank0.begin() + 0x38);
    // Fills 8000-80FF with the low byte of a*7: 8000 holds 00, 8001 holds 07 and 8002 holds 0E.
    // MonitorExpr reads these back as [hl] = 07 and {hl} = 0E07.
    for (unsigned a = 0x8000; a < 0x8100; ++a) bank1[a] = static_cast<byte>(a * 7);
    z80_reset();
    // R and the cycle counters are zeroed so that every boot starts from the same state.
    // CheckedRunSpendsWhatThePlainRunSpends compares whole machines across boots.
    R.R = 0;
    Z80_IPeriod = Z80_ICount = 1000;
    cycl_d = 0;
    z80_cycles_handed = 0;
}

// Frames of the machine's own shape: budgets through z80_emulate, the frame
// interrupt between them.
void run_frames(int n)
{
    for (int f = 0; f < n; ++f) {
        // Budgets of 88, 128 and 168 cycles in turn. Twenty of them add up to 7*88 + 7*128 + 6*168
        // = 2520 cycles before the interrupt, and 2000 more follow it.
        for (int i = 0; i < 20; ++i) z80_emulate(88 + 40 * (i % 3));
        z80_raise_IRQ(0xFF);
        z80_emulate(2000);
    }
}

// Everything that a run or a monitor command could change: registers, cycle counters, latches,
// hw_type, the five banks and both port arrays laid end to end, the trace file, whether a checked
// run is active, and the decode tables.
struct Machine {
    Z80_Regs regs;
    int icount, iperiod;
    dword fetched;
    std::uint64_t handed;
    byte latch, video;
    int hw;
    std::vector<byte> memory;
    std::FILE* trace;
    bool checked;
    DecodeTables tables;

    static Machine now()
    {
        Machine m{R, Z80_ICount, Z80_IPeriod, cycl_d, z80_cycles_handed, bank_latch, video_latch, hw_type, {},
                  tracedump_file, control_checked_run_active(), decode_tables};
        for (const Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4, &z80ports_in, &z80ports_out})
            m.memory.insert(m.memory.end(), b->begin(), b->end());
        return m;
    }
    bool operator==(const Machine& o) const
    {
        // Registers and decode tables are compared as raw bytes. Any other difference, down to a
        // single memory byte, makes two snapshots unequal.
        return std::memcmp(&regs, &o.regs, sizeof regs) == 0 && icount == o.icount && iperiod == o.iperiod &&
               fetched == o.fetched && handed == o.handed && latch == o.latch && video == o.video && hw == o.hw &&
               memory == o.memory && trace == o.trace && checked == o.checked &&
               std::memcmp(&tables, &o.tables, sizeof tables) == 0;
    }
};

// A line that fails to parse comes back as "error: " plus the message, with no newline, and leaves
// *result untouched. Errors found while a command runs come back in out instead, newline included.
std::string run_line(const std::string& line, MonitorResult* result = nullptr)
{
    MonitorCommand cmd;
    std::string error;
    if (!monitor_parse(line, cmd, error)) return "error: " + error;
    std::string out;
    const MonitorResult r = monitor_run_command(cmd, out);
    if (result != nullptr) *result = r;
    return out;
}

class MonitorCommands : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        boot();
    }
    void TearDown() override
    {
        // The control state is global, so points, the temporary stop, trace and the stop handler
        // are all cleared before the next test boots.
        control_delete_all_points();
        control_clear_temp_stop();
        control_trace(false);
        control_set_stop_handler(nullptr);
        InScratchDir::TearDown();
    }
};

TEST_F(MonitorCommands, LookingChangesNothing)
{
    // A breakpoint, a watchpoint and trace are set before the snapshot, so it already includes an
    // active checked run that the looks must leave alone.
    run_frames(3);
    run_line("b 14");
    run_line("w rw 9000-90ff");
    run_line("trace on");
    const Machine before = Machine::now();
    for (const char* look : {"r", "d", "d 0 #40", "d pc 5", "d {sp} 2", "m 0 100", "m hl #20", "m b0 fff0 40",
                             "m b4 0 10", "bl", "help", "tape", "assert a == a", "assert [hl] >= 0",
                             "assert {sp} != 10000"}) {
        SCOPED_TRACE(look);
        MonitorResult r;
        const std::string out = run_line(look, &r);
        // Only the assertions, which all pass, print nothing; every other look prints something.
        EXPECT_EQ(out.empty(), std::string(look).starts_with("assert")) << out;
        EXPECT_EQ(r.action, MonitorAction::Stay);
        EXPECT_TRUE(Machine::now() == before);
    }
}

// With nobody to stop for, a checked run, whatever it watches, must leave the
// machine exactly as the plain run does.
TEST_F(MonitorCommands, CheckedRunSpendsWhatThePlainRunSpends)
{
    run_frames(40);
    const Machine plain = Machine::now();
    // The plain run's fetched count must pass 5000, so that the comparison covers a real stretch
    // of running.
    ASSERT_GT(plain.fetched, 5000u);
    for (const char* setup : {"b 14", "b 1234", "w w 9000-90ff", "w r 8000", "trace on", "g 24"}) {
        SCOPED_TRACE(setup);
        // Each setup starts from a fresh boot, so it runs the same 40 frames from the same state
        // as the plain run.
        boot();
        run_line(setup);
        ASSERT_TRUE(control_checked_run_active());
        run_frames(40);
        // Clearing every point, the temporary stop and the trace must deactivate the checked run,
        // and this happens before the snapshot is taken.
        control_delete_all_points();
        control_clear_temp_stop();
        control_trace(false);
        EXPECT_FALSE(control_checked_run_active());
        Machine checked = Machine::now();
        // The trace file pointer is taken from the plain snapshot, which leaves it out of the
        // comparison.
        checked.trace = plain.trace;
        EXPECT_TRUE(checked == plain);
    }
}

std::vector<std::string> stops;
void note_stop(const std::string& reason)
{
    // The PC is written in decimal, so 0x000F shows as 15 and 0x0020 as 32.
    stops.push_back(reason + " / PC " + std::to_string(z80_get_reg(Z80_REG_PC)));
}

TEST_F(MonitorCommands, StopsSayWhyAndWhere)
{
    stops.clear();
    control_set_stop_handler(note_stop);
    // Points are numbered in the order they are made, with breakpoints and watchpoints sharing one
    // count.
    EXPECT_EQ(run_line("w w 9002-9003"), "watchpoint 1 on writes of 9002-9003\n");
    EXPECT_EQ(run_line("b 20"), "breakpoint 2 at 0020\n");
    EXPECT_EQ(run_line("w r 1234"), "watchpoint 3 on reads of 1234-1234\n");
    run_frames(2);
    ASSERT_GE(stops.size(), 4u);
    // The write stops after the LDIR step that made it; the break before 0020.
    EXPECT_EQ(stops[0], "watchpoint 1: write to 9002 at 000F / PC 15");
    EXPECT_EQ(stops[1], "watchpoint 1: write to 9003 at 000F / PC 15");
    // The breakpoint stops before the instruction at 0020 runs, so PC is still 32. That
    // instruction's read of 1234 is reported at 0020 with PC already past it, at 0x23 (35).
    EXPECT_EQ(stops[2], "breakpoint 2 at 0020 / PC 32");
    EXPECT_EQ(stops[3], "watchpoint 3: read of 1234 at 0020 / PC 35");
    // bl lists every point by number, whatever its kind.
    EXPECT_EQ(run_line("bl"), "1  watch w  9002-9003\n2  break    0020\n3  watch r  1234-1234\n");
}

// Memory the frame interrupt writes (its push of PC) is reported as such,
// before the first instruction after it.
TEST_F(MonitorCommands, AWatchedPushByTheInterruptSaysSo)
{
    stops.clear();
    control_set_stop_handler(note_stop);
    // SP starts at F000, so the interrupt pushes PC into EFFE-EFFF. The stop comes with PC at 0x38
    // (56), the handler, before its first instruction runs.
    run_line("w w effe-efff");
    run_frames(1);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops[0], "watchpoint 1: write to EFFE by the frame interrupt / PC 56");
}

// HALT runs again and again until the interrupt: a breakpoint on it stops
// once per arrival, not once per repetition.
TEST_F(MonitorCommands, ABreakpointOnHaltStopsOncePerArrival)
{
    stops.clear();
    control_set_stop_handler(note_stop);
    run_line("b 23");
    run_frames(4);
    EXPECT_GE(stops.size(), 1u);
    // Four frames give at most four arrivals at 0023. A stop for every repetition of HALT would
    // give far more than four.
    EXPECT_LE(stops.size(), 4u);
}

TEST_F(MonitorCommands, StepsAndRegisterWrites)
{
    // Three steps end at 0009. The R shown here, 05, is the value that r i=12 keeps below.
    EXPECT_EQ(run_line("s 3"),
              "PC:0009 IR: 05 AF:0000 HL:8000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000\n"
              "0009  11 00 90    ld     de,$9000\n"); // EI runs the instruction after it
    // Each write is read back whole. #10 is decimal, so A becomes 0A. cf=1 sets bit 0 of F, and
    // i=12 keeps R at 05. {8000} reads the word 0700 from the bank1 fill. bc'=hl copies the 1234
    // written first.
    for (const auto& [line, reg, value] : std::vector<std::tuple<const char*, z80_register, word>>{
             {"r hl=1234", Z80_REG_HL, 0x1234}, {"r a=#10", Z80_REG_AF, 0x0A00}, {"r cf=1", Z80_REG_AF, 0x0A01},
             {"r f=$c0", Z80_REG_AF, 0x0AC0}, {"r ixh=7f", Z80_REG_IX, 0x7F00}, {"r i=12", Z80_REG_IR, 0x1205},
             {"r pc = {8000}", Z80_REG_PC, 0x0700}, {"r bc'=hl", Z80_REG_BC2, 0x1234}, {"r im=2", Z80_REG_IM, 2}}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_line(line), "");
        EXPECT_EQ(z80_get_reg(reg), value);
    }
    // The parser catches a constant that is too big, so the error has no newline and comes from
    // run_line's error branch.
    EXPECT_EQ(run_line("r im=3"), "error: im must be at most 2");
    EXPECT_EQ(run_line("r pc=ff"), "");
    // With pc now FF, the value of pc is known only when the command runs, so this error comes
    // from the run, newline included.
    EXPECT_EQ(run_line("r im=pc"), "error: im must be at most 2\n"); // a value read when it runs
    // Writes 1, 2, 3 to 9000-9002, which makes [9001] equal 2.
    EXPECT_EQ(run_line("> 9000 1 2 3"), "");
    EXPECT_EQ(bank1[0x9001], 2);
    MonitorResult r;
    // A failed assertion shows both sides, sets the action to Failed and sets exit code 4.
    EXPECT_EQ(run_line("assert [9001] == 3", &r), "assertion failed: [9001] == 3 (02 == 03)\n");
    EXPECT_EQ(r.action, MonitorAction::Failed);
    EXPECT_EQ(r.exit_code, 4);
    run_line("exit 7", &r);
    EXPECT_EQ(r.action, MonitorAction::Exit);
    EXPECT_EQ(r.exit_code, 7);
}

// Expressions, as conditions and displays read them: precedence as in C, the
// monitor's numbers, registers, flags, [byte], {word} and symbols; a bad one
// gets one line saying where.
TEST(MonitorExpr, ValuesAndErrors)
{
    boot();
    z80_set_reg(Z80_REG_AF, 0x0541); // A=05, F: zf and cf
    z80_set_reg(Z80_REG_HL, 0x8001);
    SymbolLoad report;
    std::string why;
    // Loads one symbol, count = 8002, from text given as t.noi. [count] then reads 0E from the
    // bank1 fill.
    ASSERT_TRUE(symbols_load("DEF count 0x8002\n", "t.noi", report, why)) << why;
    // Worked values: 1+2&3 is (1+2)&3 = 3 and 1|2^3 is 1|(2^3) = 1, as in C. -1 wraps to 32 bits.
    // {hl} - [hl] is 0E07 - 07 = 0E00, which is above hex 100. #16 is decimal and equals hex 10.
    const struct {
        const char* text;
        std::uint32_t value;
    } values[] = {
        {"a", 5},          {"a==5", 1},          {"a == 5 && zf", 1},        {"a==5 && !cf", 0},
        {"1+2&3", 3},      {"1|2^3", 1},         {"a<6 || 0", 1},            {"-1", 0xFFFFFFFF},
        {"[hl]", 7},       {"{hl}", 0x0E07},     {"[count]", 0x0E},          {"count+1", 0x8003},
        {"$10 == 0x10", 1}, {"#16 == 10", 1},    {"(1+2)&(4-1)", 3},         {"~0 & ff", 0xFF},
        {"a != 5", 0},     {"hl >= 8001", 1},    {"{hl} - [hl] > 100", 1},   {"af' == 0", 1},
    };
    for (const auto& [text, value] : values) {
        Expr e;
        std::string error;
        ASSERT_TRUE(e.parse(text, error)) << text << ": " << error;
        EXPECT_EQ(e.eval(), value) << text;
    }
    const struct {
        const char* text;
        const char* error;
    } errors[] = {
        {"", "the expression ends where a value should be"},
        {"a ==", "the expression ends where a value should be"},
        {"(a", "a '(' without its ')'"},
        {"[hl", "a '[' without its ']'"},
        {"nosuch", "'nosuch' is no number, register or symbol"},
        {"a b", "'b' after the expression"},
        {"a = 5", "'= 5' after the expression"},
        {"2*3", "'*3' after the expression"},
    };
    // Forty nested brackets, 100000 nested ! and a sum nested 33 deep all hit the same depth
    // limit, so unary operators count towards it too.
    const std::string deep_brackets = std::string(40, '(') + "1" + std::string(40, ')');
    std::string deep_sum = "1";
    for (int i = 0; i < 33; ++i) deep_sum = "1+(" + deep_sum + ")";
    for (const std::string& text : {deep_brackets, std::string(100000, '!') + "1", deep_sum}) {
        Expr e;
        std::string got;
        EXPECT_FALSE(e.parse(text, got)) << text;
        EXPECT_EQ(got, "the expression is nested too deeply") << text;
    }
    for (const auto& [text, error] : errors) {
        Expr e;
        std::string got;
        EXPECT_FALSE(e.parse(text, got)) << text;
        // Errors are matched as substrings, because a message may also say where in the text it
        // arose.
        EXPECT_NE(got.find(error), std::string::npos) << text << ": " << got;
    }
}

TEST(MonitorParse, Numbers)
{
    // Bare digits, $ and 0x are hex and # is decimal, so #1f fails. Values must fit in 32 bits:
    // ffffffff passes, but nine hex digits and #4294967296 (2^32) fail, as does a minus sign.
    for (const auto& [text, ok, value] : std::vector<std::tuple<const char*, bool, unsigned>>{
             {"1F", true, 31}, {"$1f", true, 31}, {"0x1F", true, 31}, {"#31", true, 31}, {"ffffffff", true, 0xFFFFFFFF},
             {"#1f", false, 0}, {"", false, 0}, {"$", false, 0}, {"1g", false, 0}, {"100000000", false, 0},
             {"#4294967296", false, 0}, {"-1", false, 0}}) {
        unsigned v = 0;
        EXPECT_EQ(monitor_parse_number(text, v), ok) << text;
        if (ok) {
            EXPECT_EQ(v, value) << text;
        }
    }
}

TEST(MonitorParse, EveryBadLineGetsOneLineOfError)
{
    // Each line must fail with a message that is not empty and holds no newline.
    for (const char* bad : {"zz", "m", "m 10000", "m b5 0", "d 0 1001", "s 1000001", "b", "b 1 2", "w", "w r",
                            "w x 1", "w 1-", "w 1-10000", "> 1", "> 1 100", "r q=1", "r a", "r =1", "r a=[q!]",
                            "assert", "assert a", "assert a =! b", "assert a == ", "trace", "trace maybe",
                            "snap", "snap save", "tape load", "tape play x", "tape spin", "type", "type \\q",
                            "speed", "speed 10", "machine 64", "exit 100", "run", "del 1 2", "reset now",
                            "audio", "audio record", "audio stop now", "audio play",
                            "[sp]", "g 1 2", "s [de", "d 0 0", "s 0", "del 0", "w fff0-10", "snap", "tape spin",
                            "assert 1 => 2", "m b9 0 10"}) {
        MonitorCommand cmd;
        std::string error;
        EXPECT_FALSE(monitor_parse(bad, cmd, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(error.find('\n'), std::string::npos) << bad;
    }
    MonitorCommand cmd;
    std::string error;
    // > needs no space before its address; the address and two bytes make three arguments.
    EXPECT_TRUE(monitor_parse(">6000 41 42", cmd, error));
    EXPECT_EQ(cmd.args.size(), 3u);
    // A line of spaces followed by a # comment counts as blank.
    EXPECT_TRUE(monitor_is_blank("   # a comment"));
}

// The fields a command's words set, by name.
TEST(MonitorParse, NamedFields)
{
    MonitorCommand cmd;
    std::string error;
    ASSERT_TRUE(monitor_parse("m b3 100 8", cmd, error)) << error;
    EXPECT_EQ(cmd.bank, 3u);
    // With b5 as its only argument, b5 is read as a hex address, not as bank 5.
    ASSERT_TRUE(monitor_parse("m b5", cmd, error)) << error; // the address B5
    EXPECT_FALSE(cmd.bank);
    EXPECT_EQ(cmd.args[0].number, 0xB5u);
    ASSERT_TRUE(monitor_parse("machine 128", cmd, error)) << error;
    EXPECT_EQ(cmd.machine, 2);
    ASSERT_TRUE(monitor_parse("assert {sp} >= 100", cmd, error)) << error;
    EXPECT_EQ(cmd.compare, MonitorCompare::GreaterOrEqual);
    ASSERT_TRUE(monitor_parse("assert a<b", cmd, error)) << error;
    EXPECT_EQ(cmd.compare, MonitorCompare::Less);
    ASSERT_TRUE(monitor_parse("w r 10-10", cmd, error)) << error;
    EXPECT_TRUE(cmd.on_read);
    EXPECT_FALSE(cmd.on_write);
    // The command word matches without regard to case, and the rest of the line is kept as text
    // with its spaces and case intact.
    ASSERT_TRUE(monitor_parse("TAPE LOAD my file.tap", cmd, error)) << error;
    EXPECT_STREQ(cmd.def->name, "tape load");
    EXPECT_EQ(cmd.text, "my file.tap");
    ASSERT_TRUE(monitor_parse("z 2", cmd, error)) << error;
    // z is parsed as the s command.
    EXPECT_STREQ(cmd.def->name, "s");
}

// What a bad line held is shown escaped and cut: it can neither drive the
// terminal nor flood it.
TEST(MonitorParse, ErrorsShowBadBytesEscapedAndCut)
{
    MonitorCommand cmd;
    std::string error;
    EXPECT_FALSE(monitor_parse("zz\x1b[2J\x07", cmd, error));
    // ESC shows as \e and BEL as \x07, so the echoed line cannot act on a terminal.
    EXPECT_EQ(error, "unknown command 'zz\\e[2J\\x07' (help lists them)");
    EXPECT_FALSE(monitor_parse("b " + std::string(100000, '7'), cmd, error));
    // A 100000-character argument is cut to its first 60 characters, followed by its full length
    // in bytes.
    EXPECT_EQ(error, "bad number or register: " + std::string(60, '7') + "... (100000 bytes)");
    // Valid UTF-8 and tabs stay as they are. CR, DEL, NUL, C1 controls even when encoded as UTF-8,
    // and bytes that are not valid UTF-8 (stray, truncated, overlong, surrogate) are escaped byte
    // by byte as \xHH.
    for (const auto& [raw, shown] : std::vector<std::pair<std::string, std::string>>{
             {"caf\xc3\xa9\tok\r", "caf\xc3\xa9\tok\\r"},          // UTF-8 and tabs stay
             {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},                    // C1 CSI as UTF-8
             {"\x9b" "31m\xff\xc3", "\\x9B31m\\xFF\\xC3"},           // bytes that are not UTF-8
             {"\xe0\x80\xaf\xed\xa0\x80", "\\xE0\\x80\\xAF\\xED\\xA0\\x80"}, // overlong, surrogate
             {std::string("\x7f\x00", 2), "\\x7F\\x00"}}) {
        EXPECT_EQ(monitor_printable(raw), shown) << shown;
    }
}

} // namespace
