// A machine in a known state, and a scratch working directory for the cases
// that write files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "frame/frame.h"
#include "lynx/memory.h"
#include "lynx/models.h"
#include "lynx/ports.h"
#include "tape/rawtape.h"
#include "tape/tap.h"

inline void reset_machine_state(int hw)
{
    for (Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4}) b->fill(0);
    clearports();
    hw_type = hw;
    mc_type = 0;
    show_bank2 = show_bank3 = show_alt_green = show_allbanks = 0;
    Line_Blank = 0;
    speaker_enable = 0;
    sound_port = 0;
    raw_motor = 0;
    tape_operation = TapeOperation::Idle;
    tape_override = TapeOverride::Auto;
    tape_level = 0;
    tape_mode = 0;
    raw_threshold = 0x70;
    tape_spd = 20;
    tape_spd_adjust = 0;
    tape_inverted = 0;
    raw_sample_rate = 22050;
    connect_machine(); // the port map reaches the tape deck through these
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
        char tmpl[] = "/tmp/vorn-machine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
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
