// What vorn reads and writes, end to end: every input read once with a limit
// and never waited for when nothing writes to it; outputs and the files of
// the working directory replaced in one step; two runs in one directory each
// booting their own machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;
using Outcome = vorn_test::VornProcess;

Outcome run(const fs::path& dir, const std::vector<std::string>& args, int timeout_s = 30)
{
    return vorn_test::run_program(VORN_EXE, dir, args, "", timeout_s);
}

class Inputs : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-inputs");
        const std::string rom = read_file(TESTROM_BIN);
        for (int p = 0; p < 2; ++p)
            write_file(dir / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
        for (int p = 0; p < 3; ++p)
            write_file(dir / ("lynx96-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    }
    void TearDown() override { fs::remove_all(dir); }
};

// A pipe such as <(printf ...) is read once, whole: the script runs.
TEST_F(Inputs, APipeIsReadOnceAndWhole)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC); // vorn holds only the reading end
    const std::string script = "exit 7\n";
    ASSERT_EQ(write(fds[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fds[1]);
    const Outcome r = run(dir, {"-x", "/dev/fd/" + std::to_string(fds[0]), "--limit-frames", "500"});
    close(fds[0]);
    EXPECT_EQ(r.status, 7) << r.out;
}

// Every input named on the command line: a FIFO nobody writes to is reported
// at once, an endless device stops at its kind's limit, a directory is called
// one; nothing runs (status 2).
TEST_F(Inputs, BadInputFilesAreReportedAtOnce)
{
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const std::string no_writer = "A FIFO that nothing writes to";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"fifo"}, no_writer},
        {{"-t", "fifo"}, no_writer},
        {{"--snapshot", "fifo"}, no_writer},
        {{"--realtape", "fifo"}, no_writer},
        {{"--type-file", "fifo"}, no_writer},
        {{"-x", "fifo"}, no_writer},
        {{"--type-file", "/dev/zero"}, "Larger than 1 MiB"},
        {{"-x", "/dev/zero"}, "Larger than 1 MiB"},
        {{"-t", "/dev/zero"}, "Larger than 64 KiB"},
        {{"folder"}, "Is a directory"},
        {{"--level9", "folder"}, "Is a directory"},
        {{"-t", "missing.tap"}, "missing.tap: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const Outcome r = run(dir, c.args, 10);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

// Media that are there but hold nothing say so, and the run ends with 1.
TEST_F(Inputs, EmptyMediaSayWhy)
{
    write_file(dir / "empty.tap", "");
    write_file(dir / "empty.lsf", "");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"empty.tap"}, "empty.tap\nThe file is empty"},
        {{"--snapshot", "empty.lsf"}, "empty.lsf\nThe file is empty"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(dir, c.args, 20);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

// The configuration and the working ROM are written only when they change,
// never half applied: -m leaves VORNCONF.CFG alone, and two runs started
// together in one folder each boot the machine they asked for.
TEST_F(Inputs, TwoRunsInOneFolderBootTheirOwnMachines)
{
    ASSERT_EQ(run(dir, {"--limit-frames", "1"}).status, 3); // the files of a first start
    const std::string config = read_file(dir / "VORNCONF.CFG");
    struct stat before{};
    ASSERT_EQ(stat((dir / "VORNCONF.CFG").c_str(), &before), 0);
    for (int round = 0; round < 4; ++round) {
        auto a = std::async(std::launch::async, [&] {
            return run(dir, {"-m", "48", "--until-text", "TESTROM 48K", "--limit-frames", "300"});
        });
        auto b = std::async(std::launch::async, [&] {
            return run(dir, {"-m", "96", "--until-text", "TESTROM 96K", "--limit-frames", "300"});
        });
        const Outcome ra = a.get();
        const Outcome rb = b.get();
        EXPECT_EQ(ra.status, 0) << ra.out;
        EXPECT_EQ(rb.status, 0) << rb.out;
    }
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config);
    struct stat after{};
    ASSERT_EQ(stat((dir / "VORNCONF.CFG").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "VORNCONF.CFG was rewritten";
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".vorn-"), std::string::npos) << e.path();
}

// A working ROM that cannot be rebuilt is not booted stale.
TEST_F(Inputs, AWorkingRomThatCannotBeRebuiltEndsWithStatus1)
{
    ASSERT_EQ(run(dir, {"--limit-frames", "1"}).status, 3);
    chmod((dir / "CURRENT.ROM").c_str(), 0444);
    const Outcome r = run(dir, {"-m", "96", "--limit-frames", "50"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Couldnt write the CURRENT.ROM file - duh!\nPermission denied"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TESTROM 96K"), std::string::npos) << r.out;
}

// The last line of VORNROM.CFG keeps its last character without a line end.
TEST_F(Inputs, RomConfigLastLineWithoutLineEnd)
{
    ASSERT_EQ(run(dir, {"--limit-frames", "1"}).status, 3);
    fs::rename(dir / "lynx48-2.rom", dir / "second.rom");
    write_file(dir / "VORNROM.CFG", "SET0ROM1=second.rom");
    const Outcome r = run(dir, {"--until-text", "TESTROM 48K", "--limit-frames", "300"});
    EXPECT_EQ(r.status, 0) << r.out;
}

// Every output is written whole or not at all: the old file and its mode
// stay when the write fails, and no temporary file is left.
TEST_F(Inputs, OutputsReplaceTheirFilesInOneStep)
{
    write_file(dir / "ram.bin", "old");
    chmod((dir / "ram.bin").c_str(), 0600);
    ASSERT_EQ(run(dir, {"--limit-frames", "2", "--dump-ram", "ram.bin", "--snapshot-on-exit", "s.lsf"}).status, 3);
    EXPECT_EQ(fs::file_size(dir / "ram.bin"), 3u * 65536u);
    struct stat st{};
    ASSERT_EQ(stat((dir / "ram.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::exists(dir / "s.lsf"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".vorn-"), std::string::npos) << e.path();
}

// --until-text sees what the program printed after the last typed key was
// taken, never the echo of the typed line; any pattern takes linear time.
TEST_F(Inputs, UntilTextMatchesWhatTheProgramPrinted)
{
    const fs::path fw = dir / "fw";
    fs::create_directory(fw);
    copy_firmware_parts(fw);
    const std::string program = "10 for i=1 to 40\r20 print \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\r30 next i\r"
                                "40 print \"aaaaaaaaaaaaaaaaaaaaaaaaaz\"\r";
    struct Case {
        std::string keys;
        std::string pattern;
        int status;
    };
    const std::vector<Case> cases = {
        {"10 print \"done\"\r", "DONE", 3},    // only the echo holds DONE
        {"10 print \"done\"\rrun\r", "DONE", 0},
        {program + "run\r", "(A+)+Z", 0},      // exponential for a backtracking matcher
        {program + "run\r", "(.|\\n)*XYZ", 3}, // deep recursion for one
        {program + "run\r", "[^X]*XYZ", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Outcome r =
            run(fw, {"-k", c.keys, "--until-text", c.pattern, "--limit-frames", "1500", "--eof-grace", "never"});
        EXPECT_EQ(r.status, c.status) << r.out;
    }
    const Outcome bad = run(fw, {"--until-text", "(a)\\1"});
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_NE(bad.out.find("--until-text"), std::string::npos) << bad.out;
}

} // namespace
