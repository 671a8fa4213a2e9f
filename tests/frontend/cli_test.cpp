// vorn's command line end to end: options, media, scripted runs and exit
// statuses, each run as a user runs it, in a scratch working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/vorn_process.h"

#include "firmware_files.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

using Outcome = vorn_test::VornProcess;

// vorn with `args` in `dir`, `input` piped in; `exe` and `data_dir` as
// vorn_test::run_program takes them.
Outcome run(const fs::path& dir, const std::vector<std::string>& args, const std::string& input = "",
            const char* exe = VORN_EXE, const char* data_dir = "")
{
    return vorn_test::run_program(exe, dir, args, input, 60, data_dir);
}

fs::path scratch(const char* tag)
{
    std::string tmpl = std::string("/tmp/vorn-cli-") + tag + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    return tmpl;
}

class Cli : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = scratch("run");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    void firmware_in(const fs::path& d) { copy_firmware_parts(d); }

    // The test ROM as the part files of the 48K and 96K sets.
    void testrom_in(const fs::path& d)
    {
        const std::string rom = read_file(TESTROM_BIN);
        for (int p = 0; p < 2; ++p)
            write_file(d / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
        for (int p = 0; p < 3; ++p)
            write_file(d / ("lynx96-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    }
};

// ---- a bad command line ends before anything runs ---------------------------

TEST_F(Cli, BadCommandLinesEndWithStatus2AndAOneLineMessageNamingTheCulprit)
{
    write_file(dir / "weird.bin", "plain bytes");
    write_file(dir / "other.tap", "plain bytes");
    struct Case {
        std::vector<std::string> args;
        std::string named; // what the message must name
    };
    const Case cases[] = {
        {{"--no-such-option"}, "--no-such-option"},
        {{"-m", "64"}, "--machine"},
        {{"-s", "10"}, "--speed"},
        {{"--speed", "fast"}, "--speed"},
        {{"-C", "no/such/dir"}, "no/such/dir"},
        {{"missing.tap"}, "missing.tap"},
        {{"weird.bin"}, "weird.bin"},
        {{"-t", "missing.tap"}, "missing.tap"},
        {{"--snapshot", "gone.lsf"}, "gone.lsf"},
        {{"--realtape", "."}, "."},
        {{"--type-file", "nothing.txt"}, "nothing.txt"},
        {{"-k", "bad \\q escape"}, "--type"},
        {{"-k", "\\x4"}, "--type"},
        {{"--limit-frames", "-3"}, "--limit-frames"},
        {{"--limit-cycles", "0"}, "--limit-cycles"},
        {{"--until-text", "(unclosed"}, "--until-text"},
        {{"--eof-grace", "soon"}, "--eof-grace"},
        {{"--eof-grace", "-1"}, "--eof-grace"},
        {{"-m", "48", "-m", "96"}, "--machine is given more than once"},
        {{"-s"}, "--speed needs a value"},
        {{"-s", "12"}, "--speed: must be a speed setting 0-9, not '12'"},
        {{"weird.bin", "other.tap"}, "a second FILE, other.tap"},
        {{"--exit-port", ""}, "--exit-port: must be a port 0-255 (or 0x00-0xFF), not ''"},
        // A register's name is the register, as in the monitor: no address.
        {{"--break", "HL"}, "--break: 'HL' is a register's name, not an address"},
        {{"--pc", "de"}, "--pc: 'de' is a register's name"},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "VORNCONF.CFG");
        const Outcome r = run(dir, c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << shown << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << shown << r.out;
        // In vorn's words, pointing at --help; none of the parser's own.
        EXPECT_NE(r.out.find("; see vorn --help\n"), std::string::npos) << shown << r.out;
        for (const char* raw : {"required but received", "not expected", "INT in", "Directory does not exist"})
            EXPECT_EQ(r.out.find(raw), std::string::npos) << shown << r.out;
        EXPECT_FALSE(fs::exists(dir / "VORNCONF.CFG")) << shown << "ran before refusing";
    }
}

TEST_F(Cli, HelpAndVersion)
{
    const Outcome help = run(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: vorn [OPTIONS] [FILE]"), std::string::npos);
    const Outcome version = run(dir, {"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vorn 1.33\n");
}

// Every option --help lists is described in the man page, and the other way
// round.
TEST_F(Cli, ManPageCoversEveryOptionOfHelp)
{
    const std::string help = run(dir, {"--help"}).out;
    std::string man = read_file(MAN_PAGE);
    ASSERT_FALSE(man.empty());
    for (std::size_t at; (at = man.find("\\-")) != std::string::npos;) man.erase(at, 1); // "\-" is "-"
    for (std::size_t at; (at = man.find("\\fB")) != std::string::npos;) man.erase(at, 3);
    for (std::size_t at; (at = man.find("\\fR")) != std::string::npos;) man.erase(at, 3);

    const std::regex option(R"((^|[\s,])(--?[A-Za-z][A-Za-z0-9-]*))");
    auto options_in = [&](const std::string& text, bool only_option_lines) {
        std::set<std::string> found;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (only_option_lines && line.rfind("  -", 0) != 0) continue;
            for (std::sregex_iterator it(line.begin(), line.end(), option), e; it != e; ++it)
                found.insert((*it)[2]);
        }
        return found;
    };
    std::set<std::string> in_help = options_in(help, true);
    ASSERT_GE(in_help.size(), 20u) << help;
    // The disk tool's commands have options of their own.
    for (const char* command : {"info", "create", "read", "write", "dump", "format"}) {
        const Outcome sub = run(dir, {"disk", command, "--help"});
        EXPECT_EQ(sub.status, 0) << command << ": " << sub.out;
        in_help.merge(options_in(sub.out, true));
    }
    const std::set<std::string> in_man = options_in(man, false);
    for (const std::string& o : in_help) EXPECT_TRUE(in_man.count(o)) << o << " is not in the man page";
    for (const std::string& o : in_man)
        if (o.rfind("--", 0) == 0) {
            EXPECT_TRUE(in_help.count(o)) << o << " is in the man page only";
        }
}

// ---- machine, speed and directory -------------------------------------------

TEST_F(Cli, MachineAndSpeedHoldForThisRunOnly)
{
    testrom_in(dir);
    ASSERT_EQ(run(dir, {"--limit-frames", "1"}).status, 3); // writes the configuration: 48K, speed 2
    const std::string config = read_file(dir / "VORNCONF.CFG");
    ASSERT_NE(config.find("mc_type=      0"), std::string::npos) << config;
    const Outcome r = run(dir, {"-m", "96", "-s", "3", "-k", "k\r", "--until-text", "\\n[0-9A-F]{2}\\n"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("LYNX TESTROM 96K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n10\n"), std::string::npos) << r.out; // the key rate of speed 3, not 2
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config);
}

TEST_F(Cli, DirIsTheWorkingDirectoryForRomsConfigurationAndSave)
{
    const fs::path work = dir / "work";
    fs::create_directories(work);
    testrom_in(work);
    const Outcome r = run(dir, {"-C", "work", "-k", "save \"keep\"\r", "--until-text", "SAVED"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(work / "keep.TAP"));
    EXPECT_TRUE(fs::exists(work / "VORNCONF.CFG"));
    EXPECT_FALSE(fs::exists(dir / "VORNCONF.CFG"));
}

// Piped input that ends: the run goes on for the grace period, then ends
// with status 0 (with a limit of its own, as that limit: 3); "never" keeps it
// running until a limit ends it.
TEST_F(Cli, EofGraceEndsPipedRunsOrNever)
{
    testrom_in(dir);
    const Outcome grace = run(dir, {"--eof-grace", "0.5"}, "k\n");
    EXPECT_EQ(grace.status, 0) << grace.out;
    const Outcome limited = run(dir, {"--eof-grace", "0.5", "--limit-frames", "1000"}, "k\n");
    EXPECT_EQ(limited.status, 3) << limited.out;
    EXPECT_NE(grace.out.find("\n08\n"), std::string::npos) << grace.out;
    const Outcome never = run(dir, {"--eof-grace", "never", "--limit-frames", "400"}, "k\n");
    EXPECT_EQ(never.status, 3) << never.out;
}

// Typed keys go through the console's path, before the piped ones.
TEST_F(Cli, TypedKeysComeBeforePipedKeys)
{
    testrom_in(dir);
    const Outcome r = run(dir, {"-k", "k\\r", "--until-text", "\\?\\n"}, "x\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto rate = r.out.find("\n08\n");
    const auto unknown = r.out.find(">x");
    ASSERT_NE(rate, std::string::npos) << r.out;
    ASSERT_NE(unknown, std::string::npos) << r.out;
    EXPECT_LT(rate, unknown) << r.out;
}

// ---- scripted runs: limits, text, exit outputs ------------------------------

TEST_F(Cli, RunLimitsAndUntilTextSetTheExitStatus)
{
    testrom_in(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--limit-frames", "3"}, 3},
        {{"--limit-cycles", "500000"}, 3},
        {{"--until-text", "TESTROM 48K", "--limit-frames", "1000"}, 0},
        {{"--until-text", "NEVER PRINTED", "--limit-frames", "20"}, 3},
    };
    for (const Case& c : cases) {
        const Outcome r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.out;
    }
}

TEST_F(Cli, DumpRamWritesTheThreeRamBanksWhenTheRunEnds)
{
    testrom_in(dir);
    const Outcome r = run(dir, {"--limit-frames", "2", "--dump-ram", "ram.bin"});
    EXPECT_EQ(r.status, 3);
    const std::string ram = read_file(dir / "ram.bin");
    ASSERT_EQ(ram.size(), 3u * 65536u);
    // The test ROM copies its fake BASIC program to 0x6500 (bank 1 holds
    // 0x6000-0x7FFF of the 48K in place).
    EXPECT_EQ(ram.substr(0x6500 + 2, 8), "PRINT 42");
}

// Upper-case O still ends vorn, and the exit outputs are written then too.
TEST_F(Cli, QuitKeyWritesTheExitOutputs)
{
    testrom_in(dir);
    const Outcome r = run(dir, {"--dump-ram", "ram.bin", "--eof-grace", "never"}, "O");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(fs::file_size(dir / "ram.bin"), 3u * 65536u);
}

// ---- media -------------------------------------------------------------------

// A program saved by the free firmware, loaded back from the command line
// and run.
TEST_F(Cli, TapSavedByTheFirmwareLoadsFromTheCommandLineAndRuns)
{
    firmware_in(dir);
    const Outcome save = run(dir, {"-k", "10 print \"tape\";6*7\rsave \"prog\"\r", "--until-text", "\\n> "});
    ASSERT_EQ(save.status, 0) << save.out;
    ASSERT_TRUE(fs::exists(dir / "PROG.TAP"));

    const fs::path other = scratch("tap");
    firmware_in(other);
    fs::copy_file(dir / "PROG.TAP", other / "game.tap");
    const Outcome load = run(other, {"game.tap", "-k", "RUN\r", "--until-text", "TAPE42\\n"});
    EXPECT_EQ(load.status, 0) << load.out;
    fs::remove_all(other);
}

// -t only puts files into the tape deck: the machine's own LOAD takes them.
TEST_F(Cli, TapeOptionQueuesFilesForTheMachinesOwnLoad)
{
    firmware_in(dir);
    ASSERT_EQ(run(dir, {"-k", "10 print \"deck\"\rsave \"first\"\r", "--until-text", "\\n> "}).status, 0);
    const fs::path other = scratch("deck");
    firmware_in(other);
    fs::copy_file(dir / "FIRST.TAP", other / "side-a.tap");
    const Outcome r = run(other, {"-t", "side-a.tap", "-k", "load\rrun\r", "--until-text", "\nDECK\n"});
    EXPECT_EQ(r.status, 0) << r.out;
    fs::remove_all(other);
}

TEST_F(Cli, MediaAreToldByContentsFirstAndExtensionSecond)
{
    firmware_in(dir);
    // A saved program under a name that says nothing: its name block tells.
    run(dir, {"-k", "10 print 99\rsave \"p\"\r", "--until-text", "\\n> "});
    ASSERT_TRUE(fs::exists(dir / "P.TAP"));
    fs::copy_file(dir / "P.TAP", dir / "program.dat");
    const Outcome r = run(dir, {"program.dat", "-k", "list\r", "--until-text", "10 PRINT 99\\n"});
    EXPECT_EQ(r.status, 0) << r.out;
}

// A snapshot written when one run ends starts the next where it stopped.
TEST_F(Cli, SnapshotOnExitStartsTheNextRunWhereItStopped)
{
    firmware_in(dir);
    const Outcome first = run(dir, {"-k", "10 print \"again\"\r", "--until-text", "\\n> ",
                                "--snapshot-on-exit", "state.lsf", "--dump-ram", "before.bin"});
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(fs::exists(dir / "state.lsf"));

    const Outcome second = run(dir, {"--snapshot", "state.lsf", "--limit-frames", "1", "--dump-ram", "after.bin"});
    EXPECT_EQ(second.status, 3) << second.out;
    const std::string before = read_file(dir / "before.bin");
    const std::string after = read_file(dir / "after.bin");
    ASSERT_EQ(before.size(), after.size());
    // The video banks (the screen) are exactly as they were; the program too.
    EXPECT_TRUE(before.substr(65536) == after.substr(65536));
    const Outcome list = run(dir, {"--snapshot", "state.lsf", "-k", "run\r", "--until-text", "AGAIN\\n"});
    EXPECT_EQ(list.status, 0) << list.out;
}

// A tone the raw tape engine records from the 96K's cassette output, saved
// as WAV and played back into the test ROM, which counts the edges it sees.
TEST_F(Cli, WavRecordedByTheTapeEnginePlaysBackIntoTheMachine)
{
    testrom_in(dir);
    const Outcome rec = run(dir, {"-m", "96", "--tape-out", "tone.wav", "-k", "t\r", "--until-text", "\\nT\\n"});
    ASSERT_EQ(rec.status, 0) << rec.out;
    const std::string wav = read_file(dir / "tone.wav");
    ASSERT_GE(wav.size(), 44u + 512u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");

    const Outcome play = run(dir, {"-m", "96", "tone.wav", "-k", "c\r", "--until-text",
                               "\\n[0-9A-F]{4}\\n"});
    ASSERT_EQ(play.status, 0) << play.out;
    std::smatch m;
    const std::regex count("\\n([0-9A-F]{4})\\n");
    ASSERT_TRUE(std::regex_search(play.out, m, count)) << play.out;
    // 16 cycles of a square wave: 31 level changes, and none past its end
    // (the tape buffer holds nothing but the file's samples).
    EXPECT_EQ(std::stoi(m[1].str(), nullptr, 16), 31) << play.out;

    // Without the tape the input never moves.
    const Outcome silent = run(dir, {"-m", "96", "-k", "c\r", "--until-text", "\\n[0-9A-F]{4}\\n"});
    EXPECT_NE(silent.out.find("\n0000\n"), std::string::npos) << silent.out;
}

// Parts 3, 4 and 5 of a Level 9 game go to their fixed places and the game
// starts at 0x7056 (here: a jump to itself, so nothing moves afterwards).
TEST_F(Cli, Level9PartsLandInTheirPlacesAndTheGameStarts)
{
    testrom_in(dir);
    write_file(dir / "GAME.TAP", "parts 1 and 2 load through the ROM");
    write_file(dir / "GAME3.tap", std::string("\xA5" "A\x00\x00\x04\x00" "3333", 10));
    write_file(dir / "GAME4.tap", std::string("A\x00\x00\x04\x00" "4444", 9));
    write_file(dir / "GAME5.tap", std::string("A\x56\x70\x02\x00\x18\xFE", 7));
    const Outcome r = run(dir, {"--level9", "GAME.TAP", "--limit-frames", "110", "--dump-ram", "ram.bin"});
    EXPECT_EQ(r.status, 3) << r.out;
    const std::string ram = read_file(dir / "ram.bin");
    ASSERT_EQ(ram.size(), 3u * 65536u);
    EXPECT_EQ(ram.substr(65536 + 0xC000, 4), "3333");
    EXPECT_EQ(ram.substr(65536 + 0xA000, 4), "4444");
    EXPECT_EQ(ram.substr(0x7056, 2), std::string("\x18\xFE", 2));

    // A part file named itself stands for its set.
    const Outcome by_part = run(dir, {"--level9", "GAME3.tap", "--limit-frames", "110", "--dump-ram", "ram3.bin"});
    EXPECT_EQ(by_part.status, 3) << by_part.out;
    EXPECT_EQ(read_file(dir / "ram3.bin").substr(65536 + 0xA000, 4), "4444");

    fs::remove(dir / "GAME4.tap");
    const Outcome missing = run(dir, {"--level9", "GAME.TAP", "--limit-frames", "110"});
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("Couldn't open 4th Level9 File\n"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("GAME4.tap: No such file or directory"), std::string::npos) << missing.out;
}

// ---- installed ---------------------------------------------------------------

// cmake --install puts vorn, its man page and the free firmware under a
// prefix; the installed vorn boots the firmware where there are no ROM files.
TEST_F(Cli, InstalledVornBootsTheInstalledFirmware)
{
    const fs::path prefix = dir / "prefix";
    const std::string cmd = std::string(CMAKE_EXE) + " --install " + VORN_BINARY_DIR + " --prefix " +
                            prefix.string() + " >" + (dir / "install.log").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "install.log");
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/vorn.1.gz"));
    EXPECT_TRUE(fs::exists(prefix / "share/vorn/lynx48-1.rom"));

    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    const std::string exe = (prefix / "bin/vorn").string();
    const Outcome r = run(empty, {"-k", "print 6*7\r", "--until-text", "\\n42\\n"}, "", exe.c_str(), nullptr);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("vorn free firmware"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(empty / "lynx48-1.rom")); // nothing copied into the user's directory

    // A user's own ROM files win over the installed firmware.
    const std::string rom = read_file(TESTROM_BIN);
    for (int p = 0; p < 2; ++p)
        write_file(empty / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    const Outcome own = run(empty, {"--until-text", "TESTROM", "--limit-frames", "200"}, "", exe.c_str(), nullptr);
    EXPECT_EQ(own.status, 0) << own.out;
}

} // namespace
