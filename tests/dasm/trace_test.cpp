// The trace dump. Its arming latch lives for the whole process, so each
// scenario runs in a child process of its own, starting unarmed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lynx/views.h"
#include "lynx/memory.h"

namespace {

namespace fs = std::filesystem;

// A fresh working directory for one scenario; the child's own, so the test
// program's directory is never changed.
void enter_scratch_dir(const char* name)
{
    // A directory of this process's own: the same program may run twice at once.
    const fs::path dir = fs::path(VORN_BINARY_DIR) / "tests" / "trace" / std::to_string(getpid()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
}

std::vector<std::string> trace_lines()
{
    std::ifstream in("TRACEDUMP.TXT");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string regs_line()
{
    char line[STATUSREGS_SIZE];
    get_statusregs(line);
    return line;
}

void trace_at(word pc)
{
    z80_set_reg(Z80_REG_PC, pc);
    tracedump(0);
}

// Inside the child: report a broken expectation and leave with status 1.
#define CHILD_CHECK(cond)                                                        \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::cerr << __FILE__ << ":" << __LINE__ << ": " #cond << std::endl; \
            std::_Exit(1);                                                       \
        }                                                                        \
    } while (0)






void ArmsAtE000AndStaysArmed()
{
    enter_scratch_dir("arming");
    z80_reset();
    z80_set_reg(Z80_REG_IR, 0x0105);
    start_tracedump();
    CHILD_CHECK(tracedump_file != nullptr);
    for (word pc : {0x0000, 0x1234, 0xDFFF}) trace_at(pc);
    std::vector<std::string> expected;
    trace_at(0xE000);
    expected.push_back(regs_line());
    trace_at(0xE003);
    expected.push_back(regs_line());
    trace_at(0x0000);
    expected.push_back(regs_line());
    stop_tracedump();
    CHILD_CHECK(tracedump_file == nullptr);
    CHILD_CHECK(trace_lines() == expected);
    CHILD_CHECK(expected[0].rfind("PC:E000 IR: 105 ", 0) == 0);

    // Still armed after stop and restart; the new file starts empty.
    start_tracedump();
    trace_at(0x1234);
    stop_tracedump();
    const std::vector<std::string> again = trace_lines();
    CHILD_CHECK(again.size() == 1);
    CHILD_CHECK(again[0].rfind("PC:1234 ", 0) == 0);

    // Each line is the register line and a line end, nothing more.
    std::ifstream raw("TRACEDUMP.TXT", std::ios::binary);
    std::stringstream bytes;
    bytes << raw.rdbuf();
    CHILD_CHECK(bytes.str() == again[0] + "\n");
    std::_Exit(0);
}

void ArmsEvenWithoutAnOpenFile()
{
    enter_scratch_dir("unopened");
    z80_reset();
    trace_at(0xE000); // no file: nothing written, but armed
    CHILD_CHECK(!fs::exists("TRACEDUMP.TXT"));
    start_tracedump();
    trace_at(0x4000);
    stop_tracedump();
    const std::vector<std::string> lines = trace_lines();
    CHILD_CHECK(lines.size() == 1);
    CHILD_CHECK(lines[0].rfind("PC:4000 ", 0) == 0);
    std::_Exit(0);
}

void StopWithoutFileAndRepeatedStart()
{
    enter_scratch_dir("stop_start");
    z80_reset();
    stop_tracedump();
    CHILD_CHECK(tracedump_file == nullptr);
    start_tracedump();
    trace_at(0xE000);
    start_tracedump(); // replaces the open trace with an empty one
    CHILD_CHECK(tracedump_file != nullptr);
    trace_at(0xE001);
    stop_tracedump();
    stop_tracedump();
    const std::vector<std::string> lines = trace_lines();
    CHILD_CHECK(lines.size() == 1);
    CHILD_CHECK(lines[0].rfind("PC:E001 ", 0) == 0);
    std::_Exit(0);
}

void UnwritableFileIsReported()
{
    enter_scratch_dir("unwritable");
    fs::create_directory("TRACEDUMP.TXT"); // a directory cannot be opened for writing
    z80_reset();
    ::testing::internal::CaptureStdout();
    start_tracedump();
    const std::string out = ::testing::internal::GetCapturedStdout();
    CHILD_CHECK(out == "Cannot open VORN TraceDUMP File for writing\nIs a directory\n");
    CHILD_CHECK(tracedump_file == nullptr);
    trace_at(0xE000);
    trace_at(0xE001);
    stop_tracedump();
    CHILD_CHECK(fs::is_directory("TRACEDUMP.TXT"));
    std::_Exit(0);
}

void TracingChangesNothing()
{
    enter_scratch_dir("read_only");
    z80_reset();
    for (unsigned i = 0; i < 0x10000; ++i) bank1[i] = static_cast<byte>(i ^ (i >> 8));
    const word values[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0xE000, 0xFFF0,
                           0x8888, 0x9999, 0xAAAA, 0xBBBB, 1, 0, 0x3F55, 2};
    for (int r = 0; r < 16; ++r) z80_set_reg(static_cast<z80_register>(r), values[r]);
    Z80_Regs before{};
    Z80_GetRegs(&before);
    const Bank ram = bank1;
    start_tracedump();
    tracedump(0);
    tracedump(0x1234);
    stop_tracedump();
    Z80_Regs after{};
    Z80_GetRegs(&after);
    CHILD_CHECK(std::memcmp(&before, &after, sizeof before) == 0);
    CHILD_CHECK(bank1 == ram);
    CHILD_CHECK(trace_lines().size() == 2);
    std::_Exit(0);
}

TEST(TraceDump, ArmsAtE000AndStaysArmed) { EXPECT_EXIT(ArmsAtE000AndStaysArmed(), ::testing::ExitedWithCode(0), ""); }
TEST(TraceDump, ArmsEvenWithoutAnOpenFile) { EXPECT_EXIT(ArmsEvenWithoutAnOpenFile(), ::testing::ExitedWithCode(0), ""); }
TEST(TraceDump, StopWithoutFileAndRepeatedStart) { EXPECT_EXIT(StopWithoutFileAndRepeatedStart(), ::testing::ExitedWithCode(0), ""); }
TEST(TraceDump, UnwritableFileIsReported) { EXPECT_EXIT(UnwritableFileIsReported(), ::testing::ExitedWithCode(0), ""); }
TEST(TraceDump, TracingChangesNothing) { EXPECT_EXIT(TracingChangesNothing(), ::testing::ExitedWithCode(0), ""); }

} // namespace
