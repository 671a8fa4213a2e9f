// A program saved by the free firmware comes back through the emulator's TAP
// loader: the machine is run in this process, frame by frame as vorn runs
// it, so that load_lynx_tap can be called between two frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "frame/frame.h"
#include "support/vorn_process.h"
#include "lynx/keyboard.h"
#include "lynx/memory.h"
#include "lynx/models.h"
#include "rom/rom.h"
#include "firmware_files.h"
#include "screen.h"
#include "tape/tap.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

namespace {

void run_frame()
{
    for (int line = 0; line < SCANLINES_PER_FRAME; ++line) {
        Line_Blank = 0;
        z80_emulate(emu_cycles_lineblank);
        z80_emulate(emu_cycles_scanline / 2);
        z80_emulate(emu_cycles_scanline / 2);
    }
    update_keyrate();
    CheckKeys();
    z80_raise_IRQ(0xFF);
    z80_lower_IRQ();
    z80_emulate(emu_cycles);
}

// One key per frame, as the frame loop takes them from the console; then a
// second for the Lynx to draw what the last line printed.
void type(const std::string& keys)
{
    for (char c : keys) {
        frame_console_key(c);
        run_frame();
    }
    for (int i = 0; i < 50; ++i) run_frame();
}

class FirmwareLoad : public ::testing::TestWithParam<int> {
protected:
    fs::path old_dir, dir;
    void SetUp() override
    {
        old_dir = fs::current_path();
        dir = vorn_test::scratch_dir("vorn-fwload");
        copy_firmware_parts(dir);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
};

TEST_P(FirmwareLoad, SavedProgramLoadsListsAndRuns)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    init_ROMsets();
    mc_type = GetParam();
    initialise_Lynx();
    set_speed(2);
    for (int i = 0; i < 5; ++i) run_frame();
    type("10 for i=1 to 4:print i*i;\" \";:next\r20 print \"done\"\rsave \"back\"\rnew\rlist\r");
    const std::string saved = [] {
        std::ifstream in("BACK.TAP", std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    }();
    char desc[TAP_DESC_SIZE] = {};
    const int loaded = load_lynx_tap("BACK.TAP", desc, 0);
    for (int i = 0; i < 3; ++i) run_frame();
    type("list\rrun\r");
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();

    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(loaded, 1);
    const std::string screen = screen_from(out, "> SAVE");
    EXPECT_EQ(screen,
              "> SAVE \"BACK\"\n"
              "> NEW\n"
              "> LIST\n"
              "> MLOAD\"\"\n"
              "> LIST\n"
              "10 FOR I=1 TO 4:PRINT I*I;\" \";:NEXT\n"
              "20 PRINT \"DONE\"\n"
              "> RUN\n"
              "1 4 9 16 DONE\n"
              ">\n");
}

INSTANTIATE_TEST_SUITE_P(Machines, FirmwareLoad, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "mc" + std::to_string(info.param); });

} // namespace
