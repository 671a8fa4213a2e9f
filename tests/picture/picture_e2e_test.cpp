// The picture through build/vorn with the free firmware: what the firmware
// draws lands on --screenshot, --until-screen ends a run on a golden screen,
// the monitor saves and checks the screen, and --display shows it live.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"
#include "lynx_text.h"
#include "picture/picture.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

class PictureRun : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-picture");
        copy_firmware_parts(dir);
        write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    vorn_test::VornProcess run(const std::vector<std::string>& args, const std::string& keys = "")
    {
        return vorn_test::run_program(VORN_EXE, dir, args, keys, 60);
    }

    std::unique_ptr<RefPicture> read_png(const std::string& name)
    {
        auto ref = std::make_unique<RefPicture>();
        std::string why;
        EXPECT_TRUE(picture_read_png((dir / name).string(), *ref, why)) << why;
        return ref;
    }

    void write_png(const Picture& p, const std::string& name)
    {
        std::string why;
        ASSERT_TRUE(picture_write_png(p, (dir / name).string(), why)) << why;
    }
};

int colour_at(const RefPicture& r, int x, int y)
{
    const auto& c = r.rgb[static_cast<std::size_t>(y) * r.width + x];
    for (int i = 0; i < 8; ++i)
        if (PICTURE_PALETTE[i] == c) return i;
    return -1;
}

// Red along the top line from x 0 to 20, a yellow dot, a green dot in the
// far corner, and a refused dot just beyond the right edge.
std::string drawing(int width)
{
    return "ink 2\rline 0,0,20,0\rink 6\rplot 5,10\rink 4\rplot " + std::to_string(width - 1) + ",247\rplot " +
           std::to_string(width) + ",0\r";
}

// What the console shows from the firmware's banner on, line by line.
std::vector<std::string> console_lines(const std::string& out)
{
    std::vector<std::string> lines = screen_lines(out);
    const auto from = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("vorn free firmware", 0) == 0; });
    return {from, lines.end()};
}

std::unique_ptr<Picture> screen_of(const RefPicture& ref)
{
    auto p = std::make_unique<Picture>();
    EXPECT_TRUE(picture_from_ref(ref, *p));
    return p;
}

// The text read off a screen, for a message.
std::string text_of(const Picture& p, int ink, int paper)
{
    std::string s;
    for (const std::string& row : lynx_text::read(p, ink, paper)) s += row + "\n";
    return s;
}

// How many pixels differ, and where the first is.
std::string pixels_apart(const Picture& a, const Picture& b)
{
    std::size_t n = 0, first = 0;
    for (std::size_t i = 0; i < a.view().size(); ++i)
        if (a.view()[i] != b.view()[i] && n++ == 0) first = i;
    if (n == 0) return "none";
    return std::to_string(n) + ", the first at (" + std::to_string(first % a.width) + "," +
           std::to_string(first / a.width) + "): " + std::to_string(a.view()[first]) + " not " +
           std::to_string(b.view()[first]);
}

// The screen holds the console's text, in the ink in force as each line was
// printed, the cursor after the prompt, and beneath it the drawing: every
// pixel where it belongs.
TEST_F(PictureRun, TheFirmwaresTextAndDrawingAreOnTheScreenshotOnEveryModel)
{
    for (auto [machine, width] : {std::pair{"48", 256}, {"96", 256}, {"128", 512}}) {
        const auto r = run({"-m", machine, "--screenshot", "shot.png", "--eof-grace", "1"}, drawing(width));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Out of range"), std::string::npos) << r.out;
        const auto ref = read_png("shot.png");
        ASSERT_EQ(ref->width, width) << machine;
        ASSERT_EQ(ref->height, 248);
        const auto shot = screen_of(*ref);
        auto want = std::make_unique<Picture>();
        want->width = width;
        const auto rows = lynx_text::rows_of(console_lines(r.out), lynx_text::columns(*want));
        ASSERT_EQ(rows.back(), ">");
        // Each row in the ink of the last INK typed above it.
        int ink = 7;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            lynx_text::draw_row(*want, i, rows[i], ink, 0);
            if (rows[i].rfind("> INK ", 0) == 0) ink = std::stoi(rows[i].substr(6));
        }
        lynx_text::draw_cursor(*want, static_cast<int>(rows.size()) - 1, 2, ink);
        for (int x = 0; x <= 20; ++x) lynx_text::set(*want, x, 0, 2);
        lynx_text::set(*want, 5, 10, 6);
        lynx_text::set(*want, width - 1, 247, 4);
        EXPECT_EQ(pixels_apart(*shot, *want), "none") << machine << ": the screen reads\n" << text_of(*shot, 7, 0);
    }
    // CLS paints the whole screen in the paper colour, the text in its place.
    const auto r = run({"-m", "96", "--screenshot", "cls.png", "--eof-grace", "1"}, "plot 1,1\rpaper 5\rink 5\rcls\r");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto cls = read_png("cls.png");
    for (int i = 0; i < 256 * 248; ++i) ASSERT_EQ(colour_at(*cls, i % 256, i / 256), 5) << i;
}

// Text and drawing scroll up together, a text row at a time, in the colours
// of PAPER and INK; the rows that scrolled away are gone.
TEST_F(PictureRun, TheTextScrollsWithTheDrawingInThePapersAndInksColours)
{
    for (auto [machine, width] : {std::pair{"48", 256}, {"128", 512}}) {
        const auto r = run({"-m", machine, "--screenshot", "scroll.png"},
                           "paper 1\rink 6\rcls\rplot 200,235\r10 for i=1 to 30\r20 print i\r30 next i\rrun\r");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto shot = screen_of(*read_png("scroll.png"));
        ASSERT_EQ(shot->width, width);
        auto lines = console_lines(r.out);
        lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "> CLS") + 1);
        ASSERT_EQ(lines.size(), 36u) << r.out; // five commands, thirty numbers, the prompt
        auto want = std::make_unique<Picture>();
        want->width = width;
        want->pixels.fill(1);
        const auto rows = lynx_text::rows_of(lines, lynx_text::columns(*want));
        lynx_text::draw(*want, rows, 6, 1, lynx_text::ROWS - 1, 2);
        lynx_text::set(*want, 200, 235 - 12 * lynx_text::CELL_LINES, 6); // twelve rows up
        EXPECT_EQ(lynx_text::read(*shot, 6, 1), lynx_text::read(*want, 6, 1)) << machine;
        EXPECT_EQ(pixels_apart(*shot, *want), "none") << machine << ": the screen reads\n" << text_of(*shot, 6, 1);
    }
}

// While the text scrolls every frame the display shows is whole: white text
// on black, never a colour plane moved without the others, nor the frame the
// 48K's green plane is read in (that hides blue and red from the display).
// Only the letter being drawn as the frame is shown may have some of its
// colours and not yet the others: one cell at most.
TEST_F(PictureRun, EveryFrameOfAScrollShowsWholeRows)
{
    for (int frames = 400; frames < 420; ++frames) {
        const std::string shot = "frame" + std::to_string(frames) + ".png";
        const auto r = run({"-m", "48", "--limit-frames", std::to_string(frames), "--screenshot", shot, "-k",
                            "10 print i;\" lines of text\":i=i+1:goto 10\rrun\r"});
        ASSERT_EQ(r.status, 3) << r.out;
        const auto p = screen_of(*read_png(shot));
        std::size_t other = 0;
        for (std::uint8_t c : p->view()) other += c != 0 && c != 7;
        EXPECT_LE(other, 80u) << "frame " << frames << " reads\n" << text_of(*p, 7, 0);
    }
}

// The line being typed is drawn as the line editor keeps it: a line longer
// than the screen is wide goes on in the next row, a letter put in the middle
// moves the rest along, and the cursor stands where the next one goes.
TEST_F(PictureRun, TheLineEditorsLineAndCursorAreOnTheScreen)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
    const auto r = run({"-m", "48", "--screenshot", "edit.png", "--eof-grace", "1"},
                       "10 rem " + letters + "\rpqrstu\x1b[D\x1b[D\x1b[Dx");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto shot = screen_of(*read_png("edit.png"));
    auto want = std::make_unique<Picture>();
    auto lines = console_lines(r.out);
    ASSERT_EQ(lines.back(), "> PQRXSTU") << r.out;
    const auto rows = lynx_text::rows_of(lines, 32);
    ASSERT_EQ(rows[rows.size() - 3], "> 10 REM ABCDEFGHIJKLMNOPQRSTUVW");
    lynx_text::draw(*want, rows, 7, 0, static_cast<int>(rows.size()) - 1, 6); // under the S
    EXPECT_EQ(pixels_apart(*shot, *want), "none") << "the screen reads\n" << text_of(*shot, 7, 0);
}

TEST_F(PictureRun, AGoldenScreenEndsTheRunAndOneThatNeverComesRunsToTheLimit)
{
    auto golden = run({"--screenshot", "golden.png", "--eof-grace", "1"}, drawing(256));
    ASSERT_EQ(golden.status, 0) << golden.out;

    // The same drawing, ended by its screen long before the limit.
    auto r = run({"--until-screen", "golden.png", "--eof-grace", "never", "--limit-frames", "5000"}, drawing(256));
    EXPECT_EQ(r.status, 0) << r.out;

    // One pixel off: never matches.
    auto ref = read_png("golden.png");
    auto off = std::make_unique<Picture>();
    ASSERT_TRUE(picture_from_ref(*ref, *off));
    off->pixels[100 * 256 + 100] = 1;
    write_png(*off, "never.png");
    r = run({"--until-screen", "never.png", "--eof-grace", "never", "--limit-frames", "1500"}, drawing(256));
    EXPECT_EQ(r.status, 3) << r.out;
}

TEST_F(PictureRun, AnUnreadableOrWrongSizedReferenceIsRefusedBeforeTheRun)
{
    write_file(dir / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    auto wide = std::make_unique<Picture>();
    wide->width = 512;
    write_png(*wide, "wide.png");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--until-screen", "broken.png"}, "broken.png: not a readable PNG"},
        {{"--until-screen", "wide.png"}, "512x248 pixels, but this machine's screen is 256x248"},
        {{"-m", "128", "--until-screen", "wide.png", "--limit-frames", "1"}, ""}, // the right size there
        {{"--until-screen", "missing.png"}, "missing.png"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        if (*c.says == '\0') {
            EXPECT_EQ(r.status, 0) << r.out; // the 128K boots to an empty screen at once
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("free firmware"), std::string::npos) << "the machine ran: " << r.out;
    }
}

TEST_F(PictureRun, TheMonitorSavesChecksAndDrawsTheScreen)
{
    write_png(Picture{}, "black.png");
    // The text in black: the dot alone shows.
    write_file(dir / "check.mon",
               "run #100\n"
               "type ink 0\\rcls\\rink 3:plot 7,7:ink 0\\r\n"
               "run #400\n"
               "screen save shot.png\n"
               "assert screen == shot.png\n"
               "screen\n"
               "assert screen == black.png\n"
               "exit\n");
    const auto r = run({"-x", "check.mon"});
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find("screen written to shot.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("assertion failed: screen == black.png (1 pixel differs, the first at (7,7))"),
              std::string::npos)
        << r.out;
    // Into a file: a colour digit a cell, the magenta dot in the first row.
    EXPECT_NE(r.out.find("\n03" + std::string(62, '0') + "\n"), std::string::npos) << "screen drew nothing";
    const auto shot = read_png("shot.png");
    EXPECT_EQ(colour_at(*shot, 7, 7), 3);
    EXPECT_EQ(colour_at(*shot, 8, 7), 0);

    write_file(dir / "bad.mon", "assert screen 3\n");
    const auto bad = run({"-x", "bad.mon"});
    EXPECT_EQ(bad.status, 2) << bad.out;
}

TEST_F(PictureRun, TheLiveViewNeedsATerminal)
{
    const auto r = run({"--display"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("--display: needs a terminal"), std::string::npos) << r.out;
    const auto m = run({"--display-mode", "bright"});
    EXPECT_EQ(m.status, 2) << m.out;
}

// On a terminal: the alternate screen, a drawing followed, a resize drawn
// whole, nothing redrawn while nothing changes, and the terminal as it was
// after Ctrl-Z and after O.
TEST_F(PictureRun, TheLiveViewFollowsTheMachineAndLeavesTheTerminalAsItWas)
{
    constexpr const char* ENTER = "\x1b[?1049h";
    constexpr const char* LEAVE = "\x1b[?1049l";
    vorn_test::PtySession s;
    ASSERT_TRUE(s.start(VORN_EXE, dir, {"--display", "--display-mode", "16"}));
    ASSERT_TRUE(s.wait_for(ENTER)) << s.output();
    ASSERT_TRUE(s.wait_for("bytes free")) << s.output();
    ASSERT_TRUE(s.wait_line_mode(false));

    std::size_t mark = s.output().size();
    s.send("ink 2\rline 0,0,255,247\r");
    ASSERT_TRUE(s.wait_for("> LINE 0,0,255,247", mark)) << s.output().substr(mark);
    // The picture changed: blocks drawn in colour, the text beneath; then
    // the prompt, once the line is drawn.
    ASSERT_TRUE(s.wait_for("\x1b[", mark));
    ASSERT_TRUE(s.wait_for("> \x1b[K", s.output().rfind("> LINE 0,0,255,247"))) << s.output().substr(mark);
    // Once the machine waits at its prompt, the view falls silent: a view
    // redrawn with nothing changed never pauses.
    mark = s.output().size();
    EXPECT_TRUE(s.wait_quiet(500)) << "redrawn with nothing changed: " << s.output().substr(mark, 400);
    mark = s.output().size();

    s.resize(30, 100);
    ASSERT_TRUE(s.wait_for("\x1b[2J", mark)) << "a resize draws the screen whole";

    mark = s.output().size();
    s.send("\x1a");
    ASSERT_TRUE(s.wait_for("[stopped]", mark)) << s.output().substr(mark);
    EXPECT_NE(s.output().find(LEAVE, mark), std::string::npos);
    EXPECT_TRUE(s.line_mode());
    mark = s.output().size();
    s.send("fg\n");
    ASSERT_TRUE(s.wait_for(ENTER, mark)) << s.output().substr(mark);
    ASSERT_TRUE(s.wait_line_mode(false));
    ASSERT_TRUE(s.wait_for("\x1b[2J", mark)) << "back from the shell, the screen is drawn whole";

    mark = s.output().size();
    s.send("O");
    EXPECT_EQ(s.wait_exit(), 255);
    EXPECT_NE(s.output().find(LEAVE, mark), std::string::npos) << s.output().substr(mark);
    EXPECT_TRUE(s.line_mode());
}

} // namespace
