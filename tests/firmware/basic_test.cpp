// The firmware's interpreter compiled for the host: the platform calls are
// played by this file, which types keys one per "frame" and adds the echo
// characters the emulator writes after each key, so that the screen the
// tests look at is the one a user would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "screen.h"

extern "C" {
uint8_t host_ram[65536];
volatile uint8_t fw_ticks;
uint8_t fw_two_backspaces;
}

namespace {

constexpr uint16_t prog_base = 0x6400;
constexpr uint16_t mem_limit = 0x7000;

std::jmp_buf host_exit;
std::string out;             // terminal bytes
std::string keys;
std::size_t key_pos;
int pending_key;             // key whose emulator echo is still due
long idle_polls;             // polls while a program runs
bool stuck;                  // a program ran on with no key left to stop it
std::vector<std::string> saved_names;
// The screen the drawing statements paint: colour indices, 0xEE where
// nothing was drawn.
constexpr int host_width = 256;
std::vector<std::uint8_t> host_screen(host_width * SCREEN_HEIGHT, 0xEE);
int cls_calls;
int loads;
std::string load_name;       // the quoted name the last load handed over
std::vector<std::pair<int, int>> sounds; // SOUND's pitch and length, in order
std::vector<std::pair<int, int>> outs;   // OUT's port and value, in order
uint8_t held_key;            // what INKEY reads

struct Session {
    std::string screen;  // everything from the banner on
    bool stuck;
};

void frame_echo(int k)
{
    if (k == KEY_RETURN) return;
    if (fw_two_backspaces)
        out += "\b\b";
    else if (k == KEY_DELETE)
        out += "\b ";
}

} // namespace

extern "C" {

void plat_putc(uint8_t c)
{
    switch (c) {
    case CH_NEWLINE: out += '\n'; break;
    case CH_CR: out += '\r'; break;
    case CH_BACK: out += '\b'; break;
    default:
        ASSERT_TRUE(c >= 32 && c <= 128) << "code " << int(c) << " prints an unknown-character line";
        out += static_cast<char>(c);
    }
}

// The key plat_key handed out stays down until the next call, which writes
// the emulator's echo for it; otherwise the key a test holds for INKEY.
uint8_t plat_key_held(void)
{
    return static_cast<uint8_t>(pending_key ? pending_key : held_key);
}

uint8_t plat_key(void)
{
    if (pending_key) {
        frame_echo(pending_key);
        pending_key = 0;
        fw_ticks = static_cast<uint8_t>(fw_ticks + 1);
        return 0;
    }
    // A running program only sees ESC; everything else waits for the editor,
    // as it would on the Lynx where a short program ends within one key.
    if (!fw_editing) {
        ++idle_polls;
        if (key_pos < keys.size() && keys[key_pos] == KEY_ESC && idle_polls % 64 == 0) {
            pending_key = keys[key_pos++];
            return static_cast<uint8_t>(pending_key);
        }
        if (idle_polls > 2000000) {
            stuck = true;
            std::longjmp(host_exit, 1);
        }
        return 0;
    }
    if (key_pos >= keys.size()) std::longjmp(host_exit, 1);
    int k = static_cast<unsigned char>(keys[key_pos++]);
    if (k >= 'a' && k <= 'z') k -= 32; // one key per letter, read unshifted
    pending_key = k;
    return static_cast<uint8_t>(k);
}

void plat_save(uint8_t* quoted)
{
    const char* q = reinterpret_cast<const char*>(quoted);
    const char* end = std::strchr(q + 1, '"');
    saved_names.emplace_back(q + 1, end);
}

uint16_t plat_screen_width(void)
{
    return host_width;
}

void plat_cls(uint8_t colour)
{
    ++cls_calls;
    std::fill(host_screen.begin(), host_screen.end(), colour);
}

void plat_plot(uint16_t x, uint8_t y, uint8_t colour)
{
    ASSERT_LT(x, host_width);
    ASSERT_LT(y, SCREEN_HEIGHT);
    host_screen[static_cast<std::size_t>(y) * host_width + x] = colour;
}

void plat_load(uint8_t* quoted)
{
    load_name = quoted != nullptr ? std::string(reinterpret_cast<const char*>(quoted),
                                                std::strchr(reinterpret_cast<const char*>(quoted) + 1, '"') + 1)
                                  : "(none)";
    ++loads;
    std::longjmp(host_exit, 1);
}

void plat_sound(uint16_t hz, uint16_t fiftieths)
{
    sounds.emplace_back(hz, fiftieths);
}

void plat_out(uint8_t port, uint8_t value)
{
    outs.emplace_back(port, value);
}

} // extern "C"

namespace {

void reset_host(bool two_backspaces)
{
    std::memset(host_ram, 0xEE, sizeof host_ram);
    out.clear();
    keys.clear();
    key_pos = 0;
    pending_key = 0;
    idle_polls = 0;
    stuck = false;
    saved_names.clear();
    std::fill(host_screen.begin(), host_screen.end(), 0xEE);
    cls_calls = 0;
    loads = 0;
    sounds.clear();
    outs.clear();
    held_key = 0;
    fw_ticks = 0;
    fw_two_backspaces = two_backspaces ? 1 : 0;
    fw_prog_base = FW_PTR(prog_base);
    fw_mem_limit = FW_PTR(mem_limit);
}

// Boots (or resumes through `entry`) and types `typed`; returns the screen.
template <typename Entry>
Session run_keys(const std::string& typed, Entry entry)
{
    keys = typed;
    key_pos = 0;
    idle_polls = 0;
    stuck = false;
    if (setjmp(host_exit) == 0) entry();
    return {screen_from(out, ""), stuck};
}

Session boot(const std::string& typed, bool two_backspaces = true)
{
    reset_host(two_backspaces);
    return run_keys(typed, [] { basic_cold("Test"); });
}

// The screen ends with the empty prompt line the firmware went back to.
std::string without_prompt(const std::string& r)
{
    const std::string prompt = ">\n";
    if (r.size() >= prompt.size() && r.compare(r.size() - prompt.size(), prompt.size(), prompt) == 0)
        return r.substr(0, r.size() - prompt.size());
    return r + "<no prompt>";
}

// The lines a command printed, without the echo of the command itself.
std::string result_of(const std::string& command)
{
    Session s = boot(command + "\r");
    const std::string marker = "> " + command + "\n";
    std::string upper = marker;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    const auto at = s.screen.find(upper);
    if (at == std::string::npos) return "<no echo>\n" + s.screen;
    return without_prompt(s.screen.substr(at + upper.size()));
}

uint16_t sysvar(uint16_t a)
{
    return static_cast<uint16_t>(host_ram[a] | host_ram[a + 1] << 8);
}

struct Case {
    const char* typed;
    const char* shown;
};

TEST(FirmwareExpressions, PrecedenceAndLimits)
{
    const Case cases[] = {
        {"print 2+3*4", "14\n"},
        {"print (2+3)*4", "20\n"},
        {"print 10-4-3", "3\n"},
        {"print 100/10/5", "2\n"},
        {"print -7/2", "-3\n"},
        {"print 7 mod 3", "1\n"},
        {"print -2*-3", "6\n"},
        {"print 2-(3-(4-5))", "-2\n"},
        {"print 1<2;2<1;2<=2;3>=4;1<>2;2=2", "101011\n"},
        {"print 1+2=3 and 4>3", "1\n"},
        {"print 0 or 0;5 and 0", "00\n"},
        {"print -32767-1", "-32768\n"},
        {"print 32767+1", "Overflow\n"},
        {"print 200*200", "Overflow\n"},
        {"print (-32767-1)/-1", "Overflow\n"},
        {"print 40000", "Overflow\n"},
        {"print 1/0", "Division by zero\n"},
        {"print 5 mod 0", "Division by zero\n"},
        {"print 2+", "Syntax error\n"},
        {"print (1", "Syntax error\n"},
        {"print ((((((((((((((1))))))))))))))", "Nested too deeply\n"},
        {"print \"A\";1,2", "A1      2\n"},
        {"print \"IF THEN\"", "IF THEN\n"},
        {"? 6*7", "42\n"},
        {"print 1;", "1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(result_of(c.typed), c.shown) << c.typed;
}

// INKEY reads the key held now; the keywords it begins with keep working.
TEST(FirmwareExpressions, InkeyReadsTheKeyHeldNow)
{
    EXPECT_EQ(result_of("print inkey"), "0\n");
    Session s = boot("10 ink 3:k=inkey:print k;inkey+1\rlist\rrun\r");
    const auto run = s.screen.find("> RUN\n");
    ASSERT_NE(run, std::string::npos) << s.screen;
    EXPECT_NE(s.screen.find("10 INK 3:K=INKEY:PRINT K;INKEY+1\n"), std::string::npos) << s.screen;
    EXPECT_EQ(without_prompt(s.screen.substr(run + 6)), "01\n");
    reset_host(true);
    held_key = KEY_UP;
    s = run_keys("print inkey\r", [] { basic_cold("Test"); });
    EXPECT_NE(s.screen.find("\n30\n"), std::string::npos) << s.screen;
}

TEST(FirmwarePrograms, RunWithExactOutput)
{
    const Case cases[] = {
        {"10 for i=1 to 3\r20 print i;\r30 next\r40 print\r",
         "123\n"},
        {"10 for i=10 to 1 step -4:print i;\",\";:next i\r20 print \"X\"\r",
         "10,6,2,X\n"},
        {"10 for i=1 to 2:for j=1 to 2:print i*10+j;\" \";:next j:next i\r",
         "11 12 21 22\n"},
        {"10 gosub 100:gosub 100:end\r100 a=a+1:print a:return\r",
         "1\n2\n"},
        {"10 n=5:f=1\r20 if n<2 then 50\r30 f=f*n:n=n-1\r40 goto 20\r50 print f\r",
         "120\n"},
        {"10 if 1 then print \"Y\":print \"Z\"\r20 if 0 then print \"N\":print \"N\"\r",
         "Y\nZ\n"},
        {"10 let x=3:y=x*x\r20 print x,y\r",
         "3       9\n"},
        {"10 print 1\r20 stop\r30 print 2\r",
         "1\nStopped in 20\n"},
        {"10 return\r", "RETURN without GOSUB in 10\n"},
        {"10 next\r", "NEXT without FOR in 10\n"},
        {"10 goto 99\r", "No such line in 10\n"},
        {"10 print 1\r20 x=1/0\r", "1\nDivision by zero in 20\n"},
        {"10 print 1:zap\r", "1\nSyntax error in 10\n"},
        {"10 gosub 10\r", "Nested too deeply in 10\n"},
        {"10 rem print 1:print 2\r20 print 3\r", "3\n"},
        {"10 end\r20 print 1\r", ""},
    };
    for (const Case& c : cases) {
        Session s = boot(std::string(c.typed) + "run\r");
        const auto at = s.screen.find("> RUN\n");
        ASSERT_NE(at, std::string::npos) << c.typed << "\n" << s.screen;
        EXPECT_EQ(without_prompt(s.screen.substr(at + 6)), c.shown) << c.typed;
        EXPECT_FALSE(s.stuck) << c.typed;
    }
}

TEST(FirmwarePrograms, LinesAreKeptInOrderReplacedAndDeleted)
{
    Session s = boot("30 print 3\r10 print 1\r20 print 9\r20 print 2\r40 print 4\r40\rlist\rlist 20\rlist 20-\r");
    EXPECT_NE(s.screen.find("> LIST\n10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n> LIST 20\n20 PRINT 2\n"
                            "> LIST 20-\n20 PRINT 2\n30 PRINT 3\n>"),
              std::string::npos)
        << s.screen;
}

TEST(FirmwarePrograms, BadLineNumbersAndFullMemoryAreRefused)
{
    EXPECT_NE(boot("0 print\r").screen.find("Bad line number"), std::string::npos);
    EXPECT_NE(boot("40000 print\r").screen.find("Bad line number"), std::string::npos);
    // 3 KiB of program memory: lines of 40 characters run out before line 100.
    std::string typed;
    for (int n = 1; n <= 100; ++n)
        typed += std::to_string(n) + " rem 34567890123456789012345678901234567\r";
    Session s = boot(typed + "print 1\r");
    EXPECT_NE(s.screen.find("Out of memory"), std::string::npos);
    EXPECT_LE(sysvar(SYS_PROG_END), mem_limit - 1);
    EXPECT_NE(s.screen.find("> PRINT 1\n1\n"), std::string::npos) << "still usable";
}

TEST(FirmwarePrograms, EscStopsARunningProgramAndTheNextLineWorks)
{
    Session s = boot("10 goto 10\rrun\r\x1bprint 5\r");
    EXPECT_FALSE(s.stuck);
    EXPECT_NE(s.screen.find("Break in 10\n> PRINT 5\n5\n"), std::string::npos) << s.screen;
}

TEST(FirmwarePrograms, InputReadsNumbersAndAsksAgainOnBadOnes)
{
    Session s = boot("10 input \"N\";a,b\r20 print a*b\rrun\r6,x\r6,7\r");
    EXPECT_NE(s.screen.find("N? 6,X\nType a number\n? 6,7\n42\n"), std::string::npos) << s.screen;
    s = boot("10 input a\r20 print a\rrun\r-12\r");
    EXPECT_NE(s.screen.find("? -12\n-12\n"), std::string::npos) << s.screen;
    s = boot("10 input a\r20 print a\rrun\r\x1b");
    EXPECT_NE(s.screen.find("Break in 10"), std::string::npos) << s.screen;
}

// The emulator writes its own characters after each typed key: two
// backspaces on most machines, "\b " after a delete on the 128K. Either way
// the line on screen has to end up as typed, with the cursor behind it.
TEST(FirmwareEditor, TypedLineLooksRightWithEitherEcho)
{
    for (bool two : {true, false}) {
        Session s = boot("10 prinx\bt 12\b\b34\rlist\r", two);
        EXPECT_NE(s.screen.find("> 10 PRINT 34\n> LIST\n10 PRINT 34\n"), std::string::npos)
            << "two backspaces: " << two << "\n" << s.screen;
        // Cursor position: after typing "AB" and a delete, the next key lands
        // right behind A.
        s = boot("print 1\b\b\b\b\b\b\b\b\b\b\b\b? 7\r", two);
        EXPECT_NE(s.screen.find("> ? 7\n7\n"), std::string::npos) << s.screen;
    }
}

TEST(FirmwareEditor, EscAbandonsTheLine)
{
    Session s = boot("10 print 1\x1b" "list\r");
    EXPECT_NE(s.screen.find("> LIST\n>"), std::string::npos) << s.screen;
}

TEST(FirmwareTape, SaveHandsOverTheQuotedNameAndTheProgramBounds)
{
    Session s = boot("10 print \"HI\"\rsave \"PROG\"\rsave prog\rsave \"A/B\"\r");
    ASSERT_EQ(saved_names, std::vector<std::string>{"PROG"});
    EXPECT_NE(s.screen.find("> SAVE PROG\nSyntax error\n"), std::string::npos) << s.screen;
    EXPECT_NE(s.screen.find("> SAVE \"A/B\"\nBad name\n"), std::string::npos) << s.screen;
    EXPECT_EQ(sysvar(SYS_PROG_START), prog_base);
    // one line: number, length, "PRINT" token, text, end byte
    const uint8_t line[] = {10, 0, 10, 0x80, ' ', '"', 'H', 'I', '"', 0};
    EXPECT_EQ(sysvar(SYS_PROG_END), prog_base + sizeof line - 1);
    EXPECT_EQ(std::memcmp(host_ram + prog_base, line, sizeof line), 0);
}

TEST(FirmwareTape, ALoadedProgramIsCheckedBeforeUse)
{
    boot("10 print 7*6\r20 goto 10\r");
    const std::vector<uint8_t> prog(host_ram + prog_base, host_ram + sysvar(SYS_PROG_END) + 1);
    struct Load {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* shown;
    };
    std::vector<uint8_t> bad_length = prog;
    bad_length[2] = 200;
    std::vector<uint8_t> no_end_byte = prog;
    no_end_byte[prog[2] - 1] = 'X';
    std::vector<uint8_t> descending = prog;
    descending[prog[2]] = 5;
    const Load loads_[] = {
        {"own program", prog, "> LIST\n10 PRINT 7*6\n20 GOTO 10\n"},
        {"empty", {}, "> LIST\n>"},
        {"length beyond the end", bad_length, "Bad program\n> LIST\n>"},
        {"line without end byte", no_end_byte, "Bad program\n> LIST\n>"},
        {"line numbers out of order", descending, "Bad program\n> LIST\n>"},
    };
    for (const Load& l : loads_) {
        Session s = run_keys("mload \"\"\r", [] { basic_cold("Test"); });
        EXPECT_EQ(loads, 1);
        loads = 0;
        if (!l.bytes.empty()) std::memcpy(host_ram + prog_base, l.bytes.data(), l.bytes.size());
        const uint16_t end = static_cast<uint16_t>(prog_base + l.bytes.size() - 1);
        host_ram[SYS_PROG_END] = static_cast<uint8_t>(end);
        host_ram[SYS_PROG_END + 1] = static_cast<uint8_t>(end >> 8);
        out.clear();
        s = run_keys("list\r", [] { basic_loaded(); });
        EXPECT_NE(s.screen.find(l.shown), std::string::npos) << l.what << "\n" << s.screen;
    }
    // Run from a given line after loading.
    std::memcpy(host_ram + prog_base, prog.data(), prog.size());
    host_ram[SYS_PROG_END] = static_cast<uint8_t>(prog_base + prog.size() - 1);
    host_ram[SYS_PROG_END + 1] = static_cast<uint8_t>((prog_base + prog.size() - 1) >> 8);
    out.clear();
    Session s = run_keys("\x1b", [] { basic_autorun(10); });
    EXPECT_NE(s.screen.find("42\n42\n"), std::string::npos) << s.screen;
    EXPECT_NE(s.screen.find("Break in"), std::string::npos) << s.screen;
}

// LOAD and MLOAD hand the tape loader the quoted name, or none at all.
TEST(BasicTape, LoadHandsOverTheQuotedNameOrNone)
{
    struct Case {
        const char* typed;
        const char* name; // nullptr: refused before any load
    } cases[] = {
        {"load \"first\"\r", "\"FIRST\""}, {"load\r", "(none)"},     {"mload \"\"\r", "\"\""},
        {"mload\r", "(none)"},             {"load 5\r", nullptr},       {"load \"a/b\"\r", nullptr},
    };
    for (const Case& c : cases) {
        load_name.clear();
        const Session s = boot(c.typed, false);
        EXPECT_EQ(loads, c.name != nullptr ? 1 : 0) << c.typed;
        if (c.name != nullptr)
            EXPECT_EQ(load_name, c.name) << c.typed;
        else
            EXPECT_TRUE(s.screen.find("Syntax error") != std::string::npos ||
                        s.screen.find("Bad name") != std::string::npos)
                << s.screen;
    }
}

} // namespace

TEST(FirmwareSound, SoundPlaysWhatItIsGivenAndRefusesTheRest)
{
    const Case cases[] = {
        {"sound 440,25", ""},
        {"sound 20,0", ""},
        {"sound 10000,32767", ""},
        {"sound 2*220,5*5", ""},
        {"sound 19,10", "Out of range\n"},
        {"sound 10001,10", "Out of range\n"},
        {"sound 440,-1", "Out of range\n"},
        {"sound -440,10", "Out of range\n"},
        {"sound 440", "Syntax error\n"},
        {"sound", "Syntax error\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(result_of(c.typed), c.shown) << c.typed;

    boot("sound 440,25\rsound 2*220,5*5\rsound 19,10\rsound 20,0\rsound 10000,32767\r");
    const std::vector<std::pair<int, int>> played{{440, 25}, {440, 25}, {20, 0}, {10000, 32767}};
    EXPECT_EQ(sounds, played);
}

TEST(FirmwareSound, AProgramStopsAtABadSound)
{
    const Session s = boot("10 sound 440,1\r20 sound 5,1\r30 print \"NOT HERE\"\rrun\r");
    EXPECT_NE(s.screen.find("> RUN\nOut of range in 20\n>"), std::string::npos) << s.screen;
    EXPECT_EQ(sounds, (std::vector<std::pair<int, int>>{{440, 1}}));
}

TEST(FirmwareOut, OutWritesAPortAndRefusesWhatNoPortTakes)
{
    const Case cases[] = {
        {"out 255,7", ""},       {"out 16*15,2+1", ""},  {"out 256,0", "Out of range\n"},
        {"out 10,256", "Out of range\n"}, {"out -1,0", "Out of range\n"}, {"out 10", "Syntax error\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(result_of(c.typed), c.shown) << c.typed;

    boot("out 255,7\rout 256,1\r10 out 240,0\rrun\r");
    EXPECT_EQ(outs, (std::vector<std::pair<int, int>>{{255, 7}, {240, 0}}));
}

// ---- drawing ------------------------------------------------------------------

namespace {

std::uint8_t pixel(int x, int y)
{
    return host_screen[static_cast<std::size_t>(y) * host_width + x];
}

std::size_t pixels_of(std::uint8_t colour)
{
    return static_cast<std::size_t>(std::count(host_screen.begin(), host_screen.end(), colour));
}

} // namespace

TEST(FirmwareDrawing, TheScreenIsClearedAtStartAndByClsAloneAndInkColoursPixels)
{
    // Cleared in the paper at start; PAPER takes effect at the next CLS, and
    // drawing clears nothing (the text printed so far stays on the screen).
    boot("paper 1\rink 6\rplot 3,4\rplot 255,247\r");
    EXPECT_EQ(cls_calls, 1);
    EXPECT_EQ(pixel(3, 4), 6);
    EXPECT_EQ(pixel(255, 247), 6);
    EXPECT_EQ(pixels_of(0), host_screen.size() - 2);
    boot("ink 2\rcls\rplot 0,0\rpaper 4\rcls\r");
    EXPECT_EQ(cls_calls, 3);
    EXPECT_EQ(pixels_of(4), host_screen.size()); // CLS in the new paper covers the dot
}

TEST(FirmwareDrawing, LinesRunFromEndToEndInEitherDirection)
{
    struct Case {
        const char* cmd;
        std::vector<std::pair<int, int>> on;
        std::size_t count;
    } cases[] = {
        {"line 2,5,9,5", {{2, 5}, {5, 5}, {9, 5}}, 8},
        {"line 9,5,2,5", {{2, 5}, {9, 5}}, 8},
        {"line 7,3,7,0", {{7, 0}, {7, 3}}, 4},
        {"line 0,0,3,3", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 4},
        {"line 0,0,6,2", {{0, 0}, {3, 1}, {6, 2}}, 7},
        {"line 255,247,0,0", {{255, 247}, {0, 0}}, 256},
        {"line 4,4,4,4", {{4, 4}}, 1},
    };
    for (const Case& c : cases) {
        boot(std::string(c.cmd) + "\r");
        for (auto [x, y] : c.on) EXPECT_EQ(pixel(x, y), 7) << c.cmd << " at " << x << "," << y;
        EXPECT_EQ(pixels_of(7), c.count) << c.cmd;
    }
}

TEST(FirmwareDrawing, AnArgumentOutOfRangeIsAnErrorAndDrawsNothing)
{
    for (const char* cmd : {"plot 256,0", "plot 0,248", "plot -1,0", "line 0,0,0,248", "line 0,0,256,0",
                            "line 0,-1,5,5", "ink 8", "paper -1", "ink 9"}) {
        EXPECT_EQ(result_of(cmd), "Out of range\n") << cmd;
        EXPECT_EQ(cls_calls, 1) << cmd; // at start only
        EXPECT_EQ(pixels_of(0), host_screen.size()) << cmd;
    }
    // The colour is kept when its change is refused.
    boot("ink 3\rink 8\rplot 1,1\r");
    EXPECT_EQ(pixel(1, 1), 3);
}
