#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include "frame/config.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "report/hooks.h"
#include "frame/hostwin.h"
#include "lynx/keyboard.h"
#include "rom/rom.h"
#include "z80/z80_ops.h"

namespace {

std::string config_text(int speed, int machine)
{
    const std::string eq(67, '=');
    char buf[600];
    std::snprintf(buf, sizeof buf,
                  "%s\nVORNSDL configuration file\n%s\n"
                  "emu_speed= %6d\t\t#emulator speed\n"
                  "show_memmap=      0\nshow_status=      0\nshow_sysvars=      0\nmemmap_bankno=      0\n"
                  "emu_display=      0\nSoundEnable=      0\nmc_type= %6d\t\t#machine type\n",
                  eq.c_str(), eq.c_str(), speed, machine);
    return buf;
}

// A machine that can be built: ROM parts of NOPs for every default set.
class Frame : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_machine_state(0);
        init_ROMsets();
        for (const char* f : {"lynx48-1.rom", "lynx48-2.rom", "lynx96-1.rom", "lynx96-2.rom", "lynx96-3.rom",
                              "lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom"})
            write_file(f, std::string(8192, '\0'));
        emu_speed = 2;
        run_emu = 1;
        ss_emu = 0;
    }
};

TEST_F(Frame, SpeedBudgetsByHardwareType)
{
    struct Case {
        int hw, speed;
        std::int32_t scan, blank, vblank;
    };
    for (Case c : {Case{0, 0, 64, 22, 3400}, Case{1, 2, 256, 88, 13600}, Case{0, 9, 81920, 28160, 4352000},
                   Case{2, 1, 192, 66, 10200}, Case{2, 7, 7680, 2640, 408000}, Case{2, 9, 122880, 42240, 6528000}}) {
        hw_type = c.hw;
        set_speed(c.speed);
        EXPECT_EQ(emu_cycles_scanline, c.scan) << c.hw << "/" << c.speed;
        EXPECT_EQ(emu_cycles_lineblank, c.blank) << c.hw << "/" << c.speed;
        EXPECT_EQ(emu_cycles, c.vblank) << c.hw << "/" << c.speed;
        EXPECT_EQ(read_file("VORNCONF.CFG"), config_text(c.speed, mc_type));
    }
    hw_type = 3; // no budgets of its own: saved, budgets kept
    set_speed(4);
    EXPECT_EQ(emu_cycles, 6528000);
    EXPECT_EQ(read_file("VORNCONF.CFG"), config_text(4, mc_type));
}

TEST_F(Frame, OutOfRangeSettingsAreRefused)
{
    hw_type = 0;
    set_speed(2);
    for (int bad : {-1, 10, 1000}) {
        const std::string out = captured_stderr([bad] { set_speed(bad); });
        EXPECT_NE(out.find("emu_speed must be a setting from 0 to 9"), std::string::npos);
        EXPECT_EQ(emu_speed, 2);
    }
    for (int bad : {-1, 8}) {
        const std::string out = captured_stderr([bad] { set_machine(bad); });
        EXPECT_NE(out.find("mc_type must be a machine from 0 to 7"), std::string::npos);
        EXPECT_EQ(mc_type, 0);
    }
}

// Numbers too large for an int must reach the range check, not wrap into a
// valid setting.
TEST_F(Frame, HugeConfigNumbersAreRefusedNotWrapped)
{
    hw_type = 0;
    set_speed(2);
    write_file("VORNCONF.CFG", "emu_speed=4294967298\nmc_type=-4294967296\n");
    const std::string out = captured_stderr([] { ASSERT_EQ(loadconfigfile(), 1); });
    EXPECT_NE(out.find("emu_speed must be a setting from 0 to 9"), std::string::npos);
    EXPECT_NE(out.find("mc_type must be a machine from 0 to 7"), std::string::npos);
    EXPECT_EQ(emu_speed, 2);
    EXPECT_EQ(mc_type, 0);
}

TEST_F(Frame, ConfigReadAppliesKeysAndRewritesTheFile)
{
    write_file("VORNCONF.CFG", "display_w=640\nemu_speed=3\nemu_speed=4\n  xx mc_type=2 trailing\n");
    ASSERT_EQ(loadconfigfile(), 1);
    EXPECT_EQ(emu_speed, 4);
    EXPECT_EQ(mc_type, 2);
    EXPECT_EQ(hw_type, 2);
    EXPECT_EQ(emu_cycles, 81600); // budgets for the 128K at 400 %
    EXPECT_EQ(read_file("VORNCONF.CFG"), config_text(4, 2));
}

TEST_F(Frame, EmptyConfigChangesNothing)
{
    write_file("VORNCONF.CFG", "");
    emu_cycles = 13000;
    EXPECT_EQ(loadconfigfile(), 1);
    EXPECT_EQ(emu_cycles, 13000);
    EXPECT_EQ(read_file("VORNCONF.CFG"), "");
    std::filesystem::remove("VORNCONF.CFG");
    const std::string out = captured_stdout([] { EXPECT_EQ(loadconfigfile(), 0); });
    EXPECT_NE(out.find("could not open COnfig for reading"), std::string::npos);
}

TEST_F(Frame, LongConfigLinesAreReadInPieces)
{
    // The key stands past the first 199 characters: its piece still finds it.
    write_file("VORNCONF.CFG", std::string(250, ' ') + "emu_speed=6\n");
    hw_type = 0;
    ASSERT_EQ(loadconfigfile(), 1);
    EXPECT_EQ(emu_speed, 6);
}

struct EchoCase {
    int mc;
    int key;
    std::string echo;
};

class FrameEcho : public Frame, public ::testing::WithParamInterface<EchoCase> {};

// The echo comes as the key goes up, once the machine has read its keyboard.
TEST_P(FrameEcho, DependsOnTheMachineTypeAndComesAsTheKeyGoesUp)
{
    const EchoCase& c = GetParam();
    mc_type = c.mc;
    bank0.fill(0); // NOPs to run; the test reads the keyboard for them
    auto scan = [] {
        for (int row = 0; row < KEY_ROWS; ++row) inp(key_row_port(row));
    };
    EXPECT_EQ(captured_stdout([&] { frame_console_key(c.key); }), "");
    const std::string echo = captured_stdout([&] {
        for (int f = 0; f < KEY_HOLD_FRAMES + KEY_GAP_FRAMES + 2; ++f) {
            scan();
            ASSERT_EQ(frame_run(), 1);
        }
    });
    EXPECT_EQ(echo, c.echo);
    EXPECT_FALSE(typing_key());
}

INSTANTIATE_TEST_SUITE_P(Keys, FrameEcho,
                         ::testing::Values(EchoCase{0, 'a', "\b\b"}, EchoCase{1, 'o', "\b\b"},
                                           EchoCase{4, 8, "\b\b"}, EchoCase{0, 13, ""}, EchoCase{2, 'a', ""},
                                           EchoCase{2, 8, "\b "}, EchoCase{6, 8, "\b "}, EchoCase{2, 13, ""},
                                           EchoCase{0, 0, ""}, EchoCase{0, 0xC1, ""}));

// The keys and failures that end the run only say why and return: the frame
// loop stops at its next step, and the front end chooses the status.
TEST_F(Frame, UpperCaseOAsksForTheEndAndTheLoopStops)
{
    EXPECT_EQ(captured_stdout([] { frame_console_key('O'); }), ""); // not a terminal: no line end
    EXPECT_EQ(run_end(), RunEnd::QuitKey);
    EXPECT_TRUE(frame_ending());
    EXPECT_EQ(frame_run(), 0);
    request_run_end(RunEnd::HostQuit);
    EXPECT_EQ(run_end(), RunEnd::QuitKey); // the first reason stays
    reset_frame();
    EXPECT_EQ(run_end(), RunEnd::None);
    EXPECT_FALSE(frame_ending());
}

TEST_F(Frame, MissingWorkingRomEndsTheRunAndSetMachineSavesNothing)
{
    std::filesystem::remove("lynx48-1.rom");
    std::filesystem::remove("lynx96-1.rom");
    mc_type = 0;
    EXPECT_NE(captured_stdout([] { initialise_Lynx(); }).find("Couldn't open the working ROM"), std::string::npos);
    EXPECT_EQ(run_end(), RunEnd::RomFailed);
    EXPECT_EQ(frame_step(), 0);
    std::filesystem::remove("VORNCONF.CFG");
    captured_stdout([] { set_machine(1); });
    EXPECT_FALSE(std::filesystem::exists("VORNCONF.CFG"));
}

TEST_F(Frame, InitialiseBuildsThePatchedMachine)
{
    mc_type = 0;
    bank_latch = 0x33;
    initialise_Lynx();
    EXPECT_EQ(hw_type, 0);
    EXPECT_EQ(bank_latch, 0);
    EXPECT_EQ(bank0[0x203C], 0xD3);
    EXPECT_EQ(bank0[0x0BCB], 0x20); // save trap
    EXPECT_EQ(bank0[0x4000], 0xFF); // empty slot
    EXPECT_EQ(bank1[0x1234], 0xFF);
    EXPECT_EQ(z80_get_reg(Z80_REG_SP), 0xF000);
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0);
}

TEST(FrameControls, RunControlAndScanlines)
{
    EXPECT_EQ(draw_scanline(0), 1);
    EXPECT_EQ(draw_scanline(242), 1);
    EXPECT_EQ(draw_scanline(243), 0);
    stop_emu();
    EXPECT_EQ(run_emu, 0);
    single_step_emu();
    EXPECT_EQ(ss_emu, 1);
    start_emu();
    EXPECT_EQ(run_emu, 1);
    ss_emu = 0;
    init_fps();
    EXPECT_EQ(time_per_fps_disp, 500.0);
    framecount = 5;
    tick_fps();
    EXPECT_TRUE(framecount == 6 || framecount == 0);
    finish_emu = 0;
    quit_emu();
    EXPECT_EQ(finish_emu, 1);
    EXPECT_EQ(frame_loop(), 0); // ends before the first scanline
    finish_emu = 0;
}

TEST(FrontEnd, ErrorBannerPrintsTheMessageAsText)
{
    EXPECT_EQ(captured_stdout([] { gui_error("100% %s done"); }),
              "\n\f2\a0Zumo Meditation ERROR:\f7\n100% %s done\f7\n");
}

TEST(FrontEnd, HostWindowCreatesNothingAndUtilities)
{
    unsetenv("SDL_WINDOWID");
    EXPECT_EQ(init_win32_window(nullptr, 512, 512), 0);
    EXPECT_EQ(g_hwnd, nullptr);
    EXPECT_EQ(std::getenv("SDL_WINDOWID"), nullptr);
    setpc();
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0xE000);
    EXPECT_FLOAT_EQ(get_vorn_rev(), 1.33f);
}

// Standard input swapped for a pipe: one key at a time, Return from a line
// feed, and no key (but no error) once the pipe is closed.
TEST(Console, PipedInputGivesOneKeyAtATimeAndEndsQuietly)
{
    reset_console();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    EXPECT_FALSE(console_kbhit());
    ASSERT_EQ(write(fds[1], "a\n\xC1", 3), 3);
    close(fds[1]);
    EXPECT_TRUE(console_kbhit());
    EXPECT_EQ(console_getch(), 'a');
    EXPECT_EQ(console_getch(), 13);
    EXPECT_EQ(console_getch(), 0xC1);
    EXPECT_FALSE(console_kbhit());
    EXPECT_EQ(console_getch(), -1);
    EXPECT_TRUE(console_at_end());
    dup2(saved, 0);
    close(saved);
    reset_console();
    EXPECT_FALSE(console_at_end()); // standard input is looked at afresh
}

// A terminal is switched to non-canonical, no-echo reads and switched back,
// also when the program is ended by a signal: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT are noted for the run to end by itself and a second one ends the
// program; a fault ends it at once.
TEST(Console, TerminalModeIsRestoredOnExitAndSignals)
{
    // A sanitizer reports the fault in its own way once the terminal is back.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    for (int way : {0, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // As a shell leaves them for a job, however this test was started.
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
            dup2(slave, 0);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            void* no_access = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            console_open();
            termios now{};
            tcgetattr(0, &now);
            if ((now.c_lflag & (ICANON | ECHO)) != 0 || (now.c_iflag & ICRNL) != 0) _exit(3);
            if (way == 0) std::exit(-1);
            if (way == SIGSEGV) *static_cast<volatile int*>(no_access) = 1;
            raise(way);
            if (way == SIGINT || way == SIGTERM || way == SIGHUP || way == SIGQUIT) {
                tcgetattr(0, &now);
                if (console_end_signal() != way || (now.c_lflag & ICANON) != 0) _exit(5);
                raise(way);
            }
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (way == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        } else if (way == SIGSEGV && sanitized) {
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 3 && WEXITSTATUS(status) <= 5) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way) << way << ": " << status;
        }
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << way;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << way;
    }
    close(slave);
    close(master);
}

} // namespace

namespace {

// IM 1, EI, JR $ with an interrupt routine at 0x38 that counts into 0x8000.
void load_counting_rom()
{
    bank0.fill(0);
    const byte main_code[] = {0xED, 0x56, 0xFB, 0x18, 0xFE};                  // IM 1; EI; JR $
    const byte isr[] = {0xF5, 0x3A, 0x00, 0x80, 0x3C, 0x32, 0x00, 0x80, 0xF1, // count += 1
                        0xFB, 0xC9};                                           // EI; RET
    std::copy(std::begin(main_code), std::end(main_code), bank0.begin());
    std::copy(std::begin(isr), std::end(isr), bank0.begin() + 0x38);
}

// A 48K running the counting ROM from reset, its count at 0, the frame loop
// at the first scanline.
void start_counting_machine()
{
    reset_machine_state(0);
    load_counting_rom();
    bank1[0x8000] = 0;
    z80_reset();
    run_emu = 1;
    finish_emu = 0;
    scanline = 0;
}

TEST(FrameLoop, OffersOneInterruptPerFrameRunningOrStopped)
{
    start_counting_machine();
    for (int frame = 0; frame < 3; ++frame)
        for (int step = 0; step < SCANLINES_PER_FRAME; ++step) ASSERT_EQ(frame_step(), 1);
    EXPECT_EQ(scanline, 0);
    EXPECT_EQ(bank1[0x8000], 3);
    EXPECT_EQ(z80_get_cycles_elapsed(), emu_cycles); // the frame ends with the vertical-blanking budget

    // Stopped: nothing runs, but the offer is still made (and accepted once,
    // as interrupts were enabled when the machine stopped).
    stop_emu();
    for (int frame = 0; frame < 2; ++frame)
        for (int step = 0; step < SCANLINES_PER_FRAME; ++step) frame_step();
    EXPECT_EQ(bank1[0x8000], 3);
    // Running again: the accepted offer's routine runs, then this frame's.
    start_emu();
    for (int step = 0; step < SCANLINES_PER_FRAME; ++step) frame_step();
    EXPECT_EQ(bank1[0x8000], 5);
    quit_emu();
    EXPECT_EQ(frame_step(), 0);
    finish_emu = 0;
}

// A whole frame handed to the core at once is the frame its scanline steps
// make. The 96K's program reads the cassette through the raw tape engine,
// which times itself by the run in force, asks for line blanking, and halts
// now and then, so that the rest of a frame's runs are cut short one by one.
// Slow speeds give budgets that the core takes one at a time.
struct FrameState {
    Z80_Regs regs;
    int icount, period;
    std::uint32_t position;
    byte level, line_blank;
    std::uint16_t line;
    Bank ram;
    bool operator==(const FrameState& o) const
    {
        return std::memcmp(&regs, &o.regs, sizeof regs) == 0 && icount == o.icount && period == o.period &&
               position == o.position && level == o.level && line_blank == o.line_blank && line == o.line &&
               ram == o.ram;
    }
};

FrameState frame_state()
{
    return {R, Z80_ICount, Z80_IPeriod, raw_position, tape_level, Line_Blank, scanline, bank1};
}

void start_tape_reading_machine(int speed)
{
    reset_machine_state(1);
    bank0.fill(0);
    const byte code[] = {
        0x31, 0x00, 0x90, // ld sp,9000h
        0xED, 0x56,       // im 1
        0x21, 0x00, 0x80, // ld hl,8000h
        0x1E, 0x00,       // ld e,0
        0xFB,             // ei
        0xAF,             // loop: xor a
        0xDB, 0x80,       // in a,(80h): the cassette bit, through the engine
        0x77, 0x23,       // ld (hl),a; inc hl
        0x7C, 0xE6, 0x8F, 0x67, // h stays in 80h-8Fh
        0x3E, 0x42,       // ld a,42h: motor on, line blanking
        0xD3, 0x80,       // out (80h),a
        0x1C,             // inc e
        0x20, 0xF0,       // jr nz,loop
        0x76,             // halt
        0x18, 0xED,       // jr loop
    };
    std::copy(std::begin(code), std::end(code), bank0.begin());
    bank0[0x38] = 0xFB; // ei
    bank0[0x39] = 0xC9; // ret
    tape_mode = 3;
    set_rawbuflen(1);
    raw_clear();
    std::mt19937 rng(1234);
    for (std::uint32_t i = 0; i < raw_buflen; ++i) raw_tape[i] = static_cast<std::uint8_t>(rng());
    // The engine's last look at the budget, the same on every start.
    start_tape_play();
    set_IPeriod(100);
    update_tape();
    rewind_raw();
    z80_reset();
    R.R = 0;
    cycl_d = 0;
    free_steps = 0;
    apply_speed(speed); // no configuration file written
    run_emu = 1;
    finish_emu = 0;
    scanline = 0;
}

TEST(FrameLoop, AWholeFrameAtOnceIsTheFrameOfItsSteps)
{
    set_eof_grace(-1); // whatever standard input the test has
    for (int speed : {0, 1, 2, 5}) {
        start_tape_reading_machine(speed);
        std::vector<FrameState> by_steps;
        for (int frame = 0; frame < 40; ++frame) {
            for (int step = 0; step < SCANLINES_PER_FRAME; ++step) ASSERT_EQ(frame_step(), 1);
            by_steps.push_back(frame_state());
        }
        start_tape_reading_machine(speed);
        for (int frame = 0; frame < 40; ++frame) {
            ASSERT_EQ(frame_run(), 1);
            const FrameState now = frame_state();
            ASSERT_TRUE(now == by_steps[frame])
                << "speed " << speed << ", frame " << frame << ": PC " << std::hex << now.regs.PC.D << "/"
                << by_steps[frame].regs.PC.D << " R " << now.regs.R << "/" << by_steps[frame].regs.R
                << std::dec << " count " << now.icount << "/" << by_steps[frame].icount << " tape "
                << now.position << "/" << by_steps[frame].position;
        }
        EXPECT_GT(raw_position, 20u) << "the engine played the tape";
    }
    reset_machine_state(0);
    apply_speed(2);
    set_eof_grace(5);
}

// The clock a port hook reads counts every cycle the processor runs, in the
// frame's joined runs, in a line's runs, in a keystroke's budgets and across
// frame ends; read between runs it is never ahead.
std::vector<std::int64_t> clock_at_out;

void note_clock()
{
    clock_at_out.push_back(frame_cycles_now());
}

TEST(FrameLoop, TheClockCountsEveryCycleOfEveryRun)
{
    set_eof_grace(-1);
    reset_machine_state(0);
    bank0.fill(0);
    const byte code[] = {
        0xF3,       // di
        0xD3, 0x84, // loop: out (84h),a   11 cycles
        0x18, 0xFC, //       jr loop       12 cycles
    };
    std::copy(std::begin(code), std::end(code), bank0.begin());
    z80_reset();
    apply_speed(2); // no configuration file written
    run_emu = 1;
    finish_emu = 0;
    scanline = 0;
    clock_at_out.clear();
    clock_at_out.reserve(200000);
    SoundEnable = 1;
    set_update_sound_hook(note_clock);

    std::vector<std::pair<std::size_t, std::int64_t>> between; // (outs before, reading)
    auto look = [&] { between.emplace_back(clock_at_out.size(), frame_cycles_now()); };
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(frame_run(), 1);
        look();
    }
    for (int step = 0; step < 100; ++step) {
        ASSERT_EQ(frame_step(), 1);
        look();
    }
    ASSERT_EQ(frame_run(), 1);
    look();
    pump_string("A"); // a loader's typing runs outside the frames
    look();
    ASSERT_EQ(frame_run(), 1);

    set_update_sound_hook(nullptr);
    SoundEnable = 0;
    ASSERT_GT(clock_at_out.size(), 5 * 97536 / 23);
    std::size_t wrong = 0;
    for (std::size_t i = 1; i < clock_at_out.size(); ++i)
        if (clock_at_out[i] - clock_at_out[i - 1] != 23) ++wrong;
    EXPECT_EQ(wrong, 0u);
    for (const auto& [outs, reading] : between) {
        ASSERT_GT(outs, 0u);
        EXPECT_LE(reading, clock_at_out[outs]);
        EXPECT_GE(reading, clock_at_out[outs - 1] - 13600);
    }
    set_eof_grace(5);
}

// An upper-case O read from the console ends the frame where it is read: no
// frame interrupt, no vertical blanking after it, and no frame after that one.
TEST(FrameLoop, TheQuitKeyEndsItsOwnFrame)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    start_counting_machine();
    set_eof_grace(-1);
    ASSERT_EQ(frame_run(), 1);
    ASSERT_EQ(bank1[0x8000], 1);
    ASSERT_EQ(write(fds[1], "O", 1), 1);
    ASSERT_EQ(frame_run(), 1);
    EXPECT_EQ(run_end(), RunEnd::QuitKey);
    EXPECT_EQ(bank1[0x8000], 1);
    EXPECT_EQ(frame_run(), 0);
    EXPECT_EQ(frame_loop(), 0);
    close(fds[1]);
    dup2(saved, 0);
    close(saved);
    reset_frame();
    reset_console();
}

// Input that has ended: with a negative grace the machine runs on; with a
// grace of 0.1 emulated seconds the loop ends after five frames and says why.
TEST(FrameLoop, EndOfInputEndsTheRunAfterTheGrace)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    const int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    start_counting_machine();

    set_eof_grace(-1);
    for (int frame = 0; frame < 300; ++frame)
        for (int step = 0; step < SCANLINES_PER_FRAME; ++step) ASSERT_EQ(frame_step(), 1);
    EXPECT_FALSE(ended_by_end_of_input());

    bank1[0x8000] = 0;
    set_eof_grace(0.1);
    EXPECT_EQ(frame_loop(), 0);
    EXPECT_TRUE(ended_by_end_of_input());
    EXPECT_EQ(bank1[0x8000], 5);
    dup2(saved, 0);
    close(saved);
    reset_frame();
    reset_console();
}

// What a front end feeds in goes through the same decoding as standard
// input, and its key filter sees every key first; Ctrl-] is no key at all
// but a request for the monitor.
TEST(Console, TypedTextIsDecodedAndFilteredLikeKeys)
{
    static std::vector<int> taken;
    console_set_key_filter([](int key) {
        if (key != 0x1C) return false;
        taken.push_back(key);
        return true;
    });
    const char text[] = "a\x7f\x1c\x1b[C\x1bOB\x1b";
    console_type(text, sizeof text - 1);
    std::vector<int> keys;
    for (int k; (k = console_getch()) >= 0;) keys.push_back(k);
    console_set_key_filter(nullptr);
    EXPECT_EQ(keys, (std::vector<int>{'a', 8, CONSOLE_CURSOR_RIGHT, CONSOLE_CURSOR_DOWN, 27}));
    EXPECT_EQ(taken, std::vector<int>{0x1C});
    EXPECT_FALSE(console_monitor_requested());

    // What follows Ctrl-] is the monitor's to read, not the Lynx's.
    console_type("x\x1dg\n", 4);
    EXPECT_EQ(console_getch(), 'x');
    EXPECT_EQ(console_getch(), -1);
    EXPECT_TRUE(console_monitor_requested());
    EXPECT_FALSE(console_monitor_requested()); // asking clears it
    EXPECT_EQ(console_raw_byte(), 'g');
    EXPECT_EQ(console_raw_byte(), '\n');
}

} // namespace
