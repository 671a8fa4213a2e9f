// cpmrun as a user runs it: small CP/M programs assembled from this
// directory's sources, output and exit status, and bad command lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Status is cpmrun's exit code, or -1 when it did not exit normally (killed by a signal), which no
// case expects; out and err hold everything it wrote to stdout and stderr.
struct Result {
    int status;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Named by process id so that test processes running at the same time do not share the out and err
// files.
const fs::path kScratch = fs::temp_directory_path() / ("vorn-cpmrun-" + std::to_string(::getpid()));

// Runs cpmrun with the arguments under a time limit.
Result cpmrun(const std::string& args) {
    fs::create_directories(kScratch);
    const fs::path out = kScratch / "out", err = kScratch / "err";
    // The arguments are pasted into a shell command line as they are. A run that hangs is ended by
    // timeout with a nonzero status, so it fails the status check instead of blocking the suite.
    const std::string cmd = "timeout 60 " + std::string(VORN_BINARY_DIR) + "/cpmrun " + args + " >" +
                            out.string() + " 2>" + err.string();
    const int raw = std::system(cmd.c_str());
    // Both files are read back after the command has finished, so each call sees only its own
    // run's output.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

std::string program(const char* name) { return std::string(CPM_DIR) + "/" + name + ".com"; }

// regex_match must match the whole of stderr, so stderr has to be exactly this one line. Group 1
// captures the T-state count.
const std::regex kTiming(R"(T-states: (\d+), seconds: \d+\.\d+, MHz: \d+\.\d+\n)");

TEST(Cpmrun, PrintsThroughBdosAndEndsOnWarmBoot) {
    const Result r = cpmrun(program("hello"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Hello, CP/M!\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kTiming)) << r.err;
    EXPECT_EQ(m[1], "210"); // the program's instructions by this core's cycle tables
}

TEST(Cpmrun, QuietSuppressesOnlyTheProgramOutput) {
    const Result r = cpmrun("--quiet " + program("hello"));
    EXPECT_EQ(r.status, 0);
    // Only stdout goes quiet; stderr must still be the single timing line.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_match(r.err, kTiming)) << r.err;
}

TEST(Cpmrun, RunsALongerProgramToItsResult) {
    const Result r = cpmrun(program("sieve"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67 71 73 79 83 89 97 101 103 107 "
              "109 113 127 131 137 139 149 151 157 163 167 173 179 181 191 193 197 199 211 223 227 "
              "229 233 239 241 251 \r\n");
}

// --exact runs the exact processor: the same programs, the chip's flags.
TEST(Cpmrun, ExactSelectsTheChipsProcessor) {
    // The flags program prints "0" on the default processor and "5" on the exact one. With --quiet
    // nothing is printed, but the timing line remains. Each args string ends in a space so it
    // joins the path.
    const struct {
        const char* args;
        const char* out;
    } cases[] = {
        {"", "0"},
        {"--exact ", "5"},
        {"--quiet --exact ", ""},
    };
    for (const auto& c : cases) {
        const Result r = cpmrun(c.args + program("flags"));
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_TRUE(std::regex_match(r.err, kTiming)) << c.args << r.err;
    }
    const Result sieve = cpmrun("--exact " + program("sieve"));
    EXPECT_EQ(sieve.status, 0);
    // Only the first twelve characters are checked here; the full result is checked in
    // RunsALongerProgramToItsResult.
    EXPECT_EQ(sieve.out.substr(0, 12), "2 3 5 7 11 1");
}

TEST(Cpmrun, StringWithoutTerminatorStopsAfterOnePass) {
    const Result r = cpmrun(program("nodollar"));
    EXPECT_EQ(r.status, 0);
    // 0x10000 is 65536 characters, one full sweep of the 16-bit address space, rather than output
    // that never ends.
    EXPECT_EQ(r.out.size(), 0x10000u);
}

TEST(Cpmrun, RejectsBadCommandLinesAndFiles) {
    fs::create_directories(kScratch);
    const fs::path empty = kScratch / "empty.com", huge = kScratch / "huge.com";
    std::ofstream(empty, std::ios::binary).close();
    // 0xFE01 is 65025 bytes, one more than the 65024 (0xFE00) allowed. The empty file, at 0 bytes,
    // is one below the lower bound of 1.
    std::ofstream(huge, std::ios::binary) << std::string(0xFE01, '\0');
    struct Case {
        const char* what;
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no file", "", 2, "usage: cpmrun [--quiet] [--exact] FILE.COM"},
        {"unknown option", "--fast " + program("hello"), 2, "usage:"},
        {"two files", program("hello") + " " + program("hello"), 2, "usage:"},
        {"missing file", (kScratch / "none.com").string(), 1, "cannot open"},
        {"empty file", empty.string(), 1, "1 to 65024 bytes"},
        {"file too large for the TPA", huge.string(), 1, "1 to 65024 bytes"},
    };
    for (const Case& c : cases) {
        const Result r = cpmrun(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // No rejection may write anything to stdout.
        EXPECT_EQ(r.out, "") << c.what;
    }
    // Any later cpmrun call recreates the directory, since cpmrun() creates it each time.
    fs::remove_all(kScratch);
}

} // namespace
