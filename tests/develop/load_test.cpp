// Programs put into memory from the command line (--load, --pc) and the
// monitor (load, pc), through build/vorn on the free firmware: what is
// written where, and what is refused before anything runs.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <sys/wait.h>
#include <string>
#include <vector>

#include "firmware_files.h"
#include "support/vorn_process.h"

namespace fs = std::filesystem;
using vorn_test::read_file;
using vorn_test::write_file;

namespace {

// A working directory with the free firmware's part files, removed when the
// test is over.
struct FirmwareDir {
    fs::path dir = vorn_test::scratch_dir("vorn-load");
    FirmwareDir() { copy_firmware_parts(dir); }
    ~FirmwareDir() { fs::remove_all(dir); }
    FirmwareDir(const FirmwareDir&) = delete;
    FirmwareDir& operator=(const FirmwareDir&) = delete;
};

// A machine-code TAP: name, type M, length, load address, data, checksum,
// gap, run address 0 (back to the prompt).
std::string machine_code_tap(unsigned load, const std::string& data)
{
    std::string t = "\"T\"M";
    t += static_cast<char>(data.size() & 0xFF);
    t += static_cast<char>(data.size() >> 8);
    t += static_cast<char>(load & 0xFF);
    t += static_cast<char>(load >> 8);
    t += data;
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    t += static_cast<char>(sum & 0xFF);
    t += std::string(3, '\0');
    return t;
}

struct LoadCase {
    const char* name;
    std::vector<std::string> args; // after the files are written
    int status;
    std::string said;              // in the output
    std::vector<std::string> asserts; // monitor assertions once loaded
};

class Load : public testing::TestWithParam<LoadCase> {};

TEST_P(Load, WritesOrRefuses)
{
    const LoadCase& c = GetParam();
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    write_file(dir / "three.bin", "\x3E\x41\xC9");
    write_file(dir / "big.bin", std::string(0x20, '\xAA'));
    write_file(dir / "empty.bin", "");
    write_file(dir / "spin.bin", "\x18\xFE"); // jr $
    fs::copy_file(fs::path(FIXTURES) / "count.ihx", dir / "count.ihx");
    fs::copy_file(fs::path(FIXTURES) / "count.cdb", dir / "count.cdb");
    std::string hex = read_file(dir / "count.ihx");
    hex[hex.find('\n') - 1] ^= 1; // the first record's checksum, one bit off
    write_file(dir / "badsum.ihx", hex);
    write_file(dir / "cut.ihx", ":0370000001020387\n");
    write_file(dir / "code.tap", machine_code_tap(0x7100, "\x11\x22\x33"));
    std::string script = "run #102\n";
    for (const std::string& a : c.asserts) script += "assert " + a + "\n";
    write_file(dir / "check.mon", script + "exit\n");
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "-m") == args.end()) args.insert(args.end(), {"-m", "96"});
    args.insert(args.end(), {"-x", "check.mon"});
    const vorn_test::VornProcess r = vorn_test::run_program(VORN_EXE, dir, args, "", 120);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    if (c.status == 2) {
        EXPECT_EQ(r.out.find("vorn free firmware"), std::string::npos) << "ran: " << r.out;
    }
}

const LoadCase load_cases[] = {
    {"RawAtAddress", {"--load", "three.bin@7000"}, 0, "", {"[7000] == 3e", "[7001] == 41", "[7002] == c9"}},
    {"RawInBankTwo", {"--load", "three.bin@2:a000"}, 0, "", {"[7000] != 3e"}},
    {"IntelHex", {"--load", "count.ihx"}, 0, "", {"[7000] == eb", "[703e] == c9", "{7008} == 7800"}},
    {"TapThroughTheLoader", {"--load", "code.tap"}, 0, "", {"[7100] == 11", "[7102] == 33"}},
    {"InOrderThenPc", {"--load", "big.bin@7000", "--load", "spin.bin@7010", "--pc", "7010"}, 0, "",
     {"[700f] == aa", "[7010] == 18", "[7012] == aa", "pc == 7010"}},
    {"PastTheEnd", {"--load", "big.bin@fff0"}, 2, "big.bin: 32 bytes at FFF0 run past FFFF (offset 16 would be at 10000)", {}},
    {"IntoRom", {"--load", "big.bin@5ff0"}, 2, "big.bin: offset 0 (address 5FF0): address 5FF0 is in ROM", {}},
    {"FoldedOnThe48K", {"-m", "48", "--load", "three.bin@e123"}, 2,
     "three.bin: offset 0 (address E123): address E123 on the 48K is 6123 again (its user RAM is 6000-9FFF)", {}},
    {"UserRamOfThe48K", {"-m", "48", "--load", "three.bin@9ffd"}, 0, "", {"[9ffd] == 3e", "[9fff] == c9"}},
    {"BadChecksum", {"--load", "badsum.ihx"}, 2, "badsum.ihx: line 1: bad checksum", {}},
    {"CutShort", {"--load", "cut.ihx"}, 2, "cut.ihx: no end-of-file record", {}},
    {"Empty", {"--load", "empty.bin@7000"}, 2, "empty.bin: the file is empty", {}},
    {"Missing", {"--load", "missing.bin@7000"}, 2, "missing.bin: No such file or directory", {}},
    {"RawWithoutAddress", {"--load", "three.bin"}, 2, "three.bin: a raw binary needs the address", {}},
    {"CdbAloneHasNoStartUp", {"--symbols", "count.cdb", "--pc", "_start"}, 2,
     "no symbol _start (a .cdb names the C program's symbols only: the start-up's are in the linker's .noi or .map)",
     {}},
    {"NoBankZero", {"--load", "three.bin@0:7000"}, 2, "no bank 0 to load into", {}},
};
INSTANTIATE_TEST_SUITE_P(Files, Load, testing::ValuesIn(load_cases),
                         [](const testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

// The bank form writes the bank itself, as the monitor's m bN shows it.
TEST(Load, MonitorLoadsAndSetsPc)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    write_file(dir / "three.bin", "\x3E\x41\xC9");
    // A load refused ends the script there, with status 1.
    write_file(dir / "check.mon", "run #101\nload three.bin@2:a000\nm b2 a000 3\n"
                                  "load three.bin@7000\npc 7000\nassert pc == 7000\nassert [7001] == 41\n"
                                  "load three.bin@5000\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(VORN_EXE, dir, {"-m", "96", "-x", "check.mon"}, "", 120);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("loaded three.bin: 3 bytes at bank 2 A000-A002\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A000  3E 41 C9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("load: three.bin: offset 0 (address 5000): address 5000 is in ROM"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("loaded three.bin: 3 bytes at 7000-7002\n"), std::string::npos) << r.out;
}

} // namespace

namespace {

// The monitor takes symbols and source lines wherever it takes an address,
// and shows them wherever it shows one.
TEST(Symbols, MonitorTakesAndShowsThem)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    for (const char* f : {"count.ihx", "count.noi", "count.cdb"}) fs::copy_file(fs::path(FIXTURES) / f, dir / f);
    write_file(dir / "t.mon", "b _main\ng\n> _counter 0 0\nb count.c:14\nbl\ng\nd _main 5\nw w _counter\ng\n"
                              "assert {_counter} == 1\nassert pc == _main+f\nm _counter-1 3\nb nothing\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(
        VORN_EXE, dir,
        {"-m", "96", "--symbols", "count.noi", "--symbols", "count.cdb", "--load", "count.ihx", "--pc", "_main", "-x",
         "t.mon"},
        "", 120);
    // The last command names no symbol: it fails, and the script with it.
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* expected : {
             "breakpoint 1 at 7003 (_main, count.c:13)\n",
             "2  break    7006 (_main+3, count.c:14)\n",
             "breakpoint 2 at 7006 (_main+3, count.c:14)\n",
             "_main:\n7003  01 00 00    ld     bc,$0000\n7006  C5          push   bc\n"
             "7007  2A 00 78    ld     hl,(_counter)\n700A  CD 00 70    call   _step\n",
             "watchpoint 3: write to 7800 (_counter) at 700E (_main+B, count.c:14)\n",
             "77FF  FF 01 00",
             "error: no symbol nothing\n",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\nin:\n" << r.out;
}

// The trace names each address.
TEST(Symbols, TraceShowsThem)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    write_file(dir / "spin.bin", std::string("\x00\x18\xFD", 3)); // nop; jr back to the nop
    write_file(dir / "spin.sym", "spin E000\nback E001\n");
    write_file(dir / "t.mon", "trace on\nrun #102\ntrace off\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(
        VORN_EXE, dir, {"-m", "96", "--symbols", "spin.sym", "--load", "spin.bin@e000", "--pc", "spin", "-x", "t.mon"},
        "", 120);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string trace = read_file(dir / "TRACEDUMP.TXT");
    EXPECT_NE(trace.find("PC:E000 IR:"), std::string::npos) << trace.substr(0, 400);
    EXPECT_NE(trace.find(" spin\nPC:E001 "), std::string::npos) << trace.substr(0, 400);
    EXPECT_NE(trace.find(" back\nPC:E000 "), std::string::npos) << trace.substr(0, 400);
}

} // namespace

namespace {

// A loop of known instructions, counted exactly: ld b,10 once (7 T-states),
// nop ten times (4 each), djnz nine times taken (13) and once not (8).
void write_loop(const fs::path& dir)
{
    write_file(dir / "loop.bin", std::string("\x06\x0A\x00\x10\xFD\x76", 6));
    write_file(dir / "loop.sym", "work 7000\ninner 7002\nstop 7005\n");
}

std::string report_row(const std::string& report, const std::string& symbol)
{
    const std::size_t end = report.find("  " + symbol + "\n");
    if (end == std::string::npos) return {};
    const std::size_t start = report.rfind('\n', end) + 1;
    return report.substr(start, end - start);
}

TEST(Profile, CountsALoopExactly)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    write_loop(dir);
    write_file(dir / "t.mon", "run #102\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(
        VORN_EXE, dir,
        {"-m", "96", "--symbols", "loop.sym", "--load", "loop.bin@7000", "--pc", "work", "--profile", "prof.txt", "-x",
         "t.mon"},
        "", 120);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string table = read_file(dir / "prof.txt.csv");
    EXPECT_EQ(table.rfind("address,symbol,count,tstates\n", 0), 0u) << table.substr(0, 200);
    for (const char* row : {"\n7000,work,1,7\n", "\n7002,inner,10,40\n", "\n7003,inner+1,10,125\n"})
        EXPECT_NE(table.find(row), std::string::npos) << row;
    const std::string report = read_file(dir / "prof.txt");
    EXPECT_EQ(report.rfind("vorn profile: ", 0), 0u) << report;
    // T-states, share, instructions.
    std::istringstream inner(report_row(report, "inner"));
    std::uint64_t t = 0, n = 0;
    std::string share;
    inner >> t >> share >> n;
    EXPECT_EQ(t, 165u) << report;
    EXPECT_EQ(n, 20u) << report;
    EXPECT_EQ(report_row(report, "work").find("7 "), report_row(report, "work").find_first_not_of(' ')) << report;
}

TEST(Profile, MonitorTurnsItOnAndSavesIt)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    write_loop(dir);
    write_file(dir / "t.mon", "profile on\nrun #102\nprofile off\nrun 5\nprofile save p.txt\nprofile maybe\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(
        VORN_EXE, dir, {"-m", "96", "--symbols", "loop.sym", "--load", "loop.bin@7000", "--pc", "work", "-x", "t.mon"},
        "", 120);
    EXPECT_EQ(r.status, 2) << r.out; // the script's bad line is refused before anything runs
    EXPECT_NE(r.out.find("t.mon:6: profile: write profile on, profile off or profile save FILE"), std::string::npos)
        << r.out;
    write_file(dir / "t.mon", "profile on\nrun #102\nprofile off\nrun 5\nprofile save p.txt\nexit\n");
    const vorn_test::VornProcess ok = vorn_test::run_program(
        VORN_EXE, dir, {"-m", "96", "--symbols", "loop.sym", "--load", "loop.bin@7000", "--pc", "work", "-x", "t.mon"},
        "", 120);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("profile written to p.txt and p.txt.csv\n"), std::string::npos) << ok.out;
    EXPECT_NE(read_file(dir / "p.txt.csv").find("\n7002,inner,10,40\n"), std::string::npos);
}

} // namespace

namespace {

// Capture of a command's standard output and error, and its status.
int run_shell(const std::string& command, std::string& out)
{
    out.clear();
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A C program whose branch for a count past 100 never runs: every other
// line is hit, and lcov and genhtml read the tracefile as it is.
TEST(Coverage, TracefileOfACProgram)
{
    std::string out;
    if (run_shell("command -v genhtml", out) != 0) GTEST_SKIP() << "genhtml (package lcov) is not installed";
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    // As the example builds: the compiler's files in a folder of their own
    // below the source, which the .cdb names without a folder.
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "src" / "out");
    fs::copy_file(fs::path(FIXTURES) / "count.c", dir / "src" / "count.c");
    for (const char* f : {"count.ihx", "count.cdb"}) fs::copy_file(fs::path(FIXTURES) / f, dir / "src" / "out" / f);
    write_file(dir / "t.mon", "b _main\ng\n> _counter 0 0\ng count.c:18\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(
        VORN_EXE, dir,
        {"-m", "96", "--symbols", "src/out/count.cdb", "--load", "src/out/count.ihx", "--pc", "_main", "--coverage",
         "cov.info", "-x", "t.mon"},
        "", 120);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string info = read_file(dir / "cov.info");
    EXPECT_NE(info.find("SF:" + (dir / "src" / "count.c").string() + "\n"), std::string::npos) << info;
    for (const char* line : {"\nDA:13,4\n", "\nDA:14,3\n", "\nDA:16,0\n", "\nDA:17,1\n", "\nLF:10\nLH:9\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
    EXPECT_EQ(run_shell("lcov --summary " + (dir / "cov.info").string(), out), 0) << out;
    EXPECT_NE(out.find("lines......: 90.0% (9 of 10 lines)"), std::string::npos) << out;
    EXPECT_EQ(run_shell("genhtml -o " + (dir / "html").string() + " " + (dir / "cov.info").string(), out), 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "html" / "index.html"));
}

// Without a .cdb there are no source lines to cover.
TEST(Coverage, NeedsSourceLines)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    const vorn_test::VornProcess r = vorn_test::run_program(VORN_EXE, dir, {"--coverage", "cov.info"}, "", 60);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("--coverage: needs the source lines of an SDCC .cdb file"), std::string::npos) << r.out;
}

} // namespace

namespace {

// The free firmware's build writes its symbols beside its part files; with
// them there, the monitor names its routines, and a program's addresses in
// RAM are not lent the names of the firmware's variables.
TEST(Symbols, TheFreeFirmwareNamesItsRoutines)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    fs::copy_file(fs::path(FIRMWARE_DIR) / "vorn-firmware.noi", dir / "vorn-firmware.noi");
    write_file(dir / "t.mon", "b _plat_putc\ng\nd pc 1\nm 7000 1\nb 7000\nexit\n");
    const vorn_test::VornProcess r = vorn_test::run_program(VORN_EXE, dir, {"-x", "t.mon"}, "", 60);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" (_plat_putc)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n_plat_putc:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("breakpoint 2 at 7000\n"), std::string::npos) << r.out;
}

} // namespace

namespace {

// The worked example of the README: built with sdcc by its script, run by one
// vorn command that prints its output and ends with its status.
TEST(Example, HelloRunsAndEndsWithItsStatus)
{
    const FirmwareDir work;
    const fs::path& dir = work.dir;
    const std::string hello = HELLO_DIR;
    const vorn_test::VornProcess r = vorn_test::run_program(
        VORN_EXE, dir,
        {"--load", hello + "/hello.ihx", "--symbols", hello + "/hello.noi", "--symbols", hello + "/hello.cdb", "--pc",
         "_start", "-x", std::string(HELLO_SRC) + "/run.mon", "--profile", "hello.prof", "--coverage", "hello.info"},
        "", 120);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"> hello from the Lynx\n", "\nfib(10) = 55\n", "\nsquares to 20: 2870\n", "\nall correct\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    // The report names the program's routines.
    const std::string report = read_file(dir / "hello.prof");
    for (const char* name : {"  _fibonacci\n", "  _squares\n", "  _main\n", "  _putchar\n"})
        EXPECT_NE(report.find(name), std::string::npos) << name << " in\n" << report;
    const std::string info = read_file(dir / "hello.info");
    EXPECT_NE(info.find("hello.c\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDA:"), std::string::npos) << info;
}

// The README's two commands for the example, as written, from a checkout's
// root: the example's own build script, then the vorn of the build tree,
// which finds the firmware its build made.
TEST(Example, TheReadmesCommandsWorkAsWritten)
{
    std::string out;
    if (run_shell("command -v sdcc", out) != 0) GTEST_SKIP() << "sdcc is not installed";
    const std::string readme = read_file(fs::path(VORN_SOURCE_DIR) / "README.md");
    const std::size_t section = readme.find("#### A C program for the Lynx");
    ASSERT_NE(section, std::string::npos);
    const std::size_t open = readme.find("```\n", section);
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = readme.find("```\n", open + 4);
    ASSERT_NE(close, std::string::npos);
    const std::string commands = readme.substr(open + 4, close - open - 4);
    ASSERT_NE(commands.find("build/vorn"), std::string::npos) << commands;

    const fs::path root = vorn_test::scratch_dir("vorn-example");
    fs::create_directories(root / "examples");
    fs::copy(fs::path(HELLO_SRC), root / "examples" / "hello", fs::copy_options::recursive);
    fs::remove_all(root / "examples" / "hello" / "out");
    fs::create_directory_symlink(VORN_BINARY_DIR, root / "build");
    write_file(root / "commands.sh", "set -e\n" + commands);
    const int status = run_shell("cd '" + root.string() + "' && env -u VORN_DATA_DIR sh commands.sh", out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\nall correct\n"), std::string::npos) << out;
    fs::remove_all(root);
}

} // namespace
