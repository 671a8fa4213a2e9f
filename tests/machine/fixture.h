// A machine in a known state, and a scratch working directory for the cases
// that write files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "frame/config.h"
#include "support/vorn_process.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/models.h"
#include "lynx/ports.h"
#include "tape/rawtape.h"
#include "rom/rom.h"
#include "tape/tap.h"

// Every module of the machine as the program starts with it, then the
// hardware type asked for; the port inputs read 0xFF (no key pressed).
inline void reset_machine_state(int hw)
{
    reset_machine_layers();
    hw_type = hw;
}

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& p, const std::string& s)
{
    std::ofstream out(p, std::ios::binary);
    out << s;
}

class InScratchDir : public ::testing::Test {
protected:
    std::filesystem::path old_dir;
    std::filesystem::path dir;
    void SetUp() override
    {
        old_dir = std::filesystem::current_path();
        dir = vorn_test::scratch_dir("vorn-machine");
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
};

// Everything written to standard output while `fn` runs.
template <typename Fn>
std::string captured_stdout(Fn fn)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Everything written to standard error while `fn` runs: vorn's own messages.
template <typename Fn>
std::string captured_stderr(Fn fn)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}
