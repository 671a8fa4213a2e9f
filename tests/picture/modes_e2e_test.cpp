// The live view's modes through build/vorn on a pseudo-terminal: a mode asked
// for is drawn whatever TERM says, the half-block modes show the eight colours
// exactly and keep lines of one pixel, the 128K's picture keeps its shape,
// kitty images are sent again only when the picture changes; and the
// monitor's `screen` into a file is plain text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

// Yellow lines of one pixel on blue: the diagonal and a line across at y 100.
// The text is drawn in blue too, and the prompt moved down to where typing a
// short line covers no part of the drawing: typing leaves the picture as it is.
constexpr const char* DRAWING =
    "paper 1\rink 1\rcls\rfor i=1 to 19:print:next i\rink 6:line 0,0,255,247:line 0,100,255,100:ink 1\r";

class LiveModes : public ::testing::Test {
protected:
    static inline fs::path dir;

    // The drawing is made once, flat out, and kept in a snapshot per model.
    static void SetUpTestSuite()
    {
        dir = vorn_test::scratch_dir("vorn-modes");
        copy_firmware_parts(dir);
        vorn_test::write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
        for (const char* m : {"48", "128"})
            vorn_test::run_program(VORN_EXE, dir,
                                   {"-m", m, "-k", DRAWING, "--limit-frames", "800", "--snapshot-on-exit",
                                    std::string("draw") + m + ".lsf"},
                                   "");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override
    {
        for (const char* m : {"48", "128"})
            ASSERT_TRUE(fs::exists(dir / (std::string("draw") + m + ".lsf"))) << "the drawing was not made";
    }

    // vorn showing the drawing in `mode` with TERM set to `term`; the output
    // once the picture and the prompt beneath it are drawn.
    static bool show(vorn_test::PtySession& s, const std::string& model, const std::string& mode,
                     const std::string& term)
    {
        const char* old = std::getenv("TERM");
        const std::string saved = old != nullptr ? old : "";
        setenv("TERM", term.c_str(), 1);
        const bool started =
            s.start(VORN_EXE, dir, {"-m", model, "--snapshot", "draw" + model + ".lsf", "--display",
                                    "--display-mode", mode});
        if (old != nullptr) setenv("TERM", saved.c_str(), 1);
        else unsetenv("TERM");
        return started && s.wait_for("\x1b[?1049h");
    }
};

// SGR parameters -> (background, colour index) for the half-block modes.
std::map<std::string, std::pair<bool, int>> colour_codes()
{
    static const int xterm256[8] = {16, 21, 196, 201, 46, 51, 226, 231};
    static const int ansi16[8] = {30, 94, 91, 95, 92, 96, 93, 97};
    static const int rgb[8][3] = {{0, 0, 0},     {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
                                  {0, 255, 0},   {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};
    std::map<std::string, std::pair<bool, int>> m;
    for (int c = 0; c < 8; ++c)
        for (bool bg : {false, true}) {
            const std::string base = bg ? "48" : "38";
            m[base + ";5;" + std::to_string(xterm256[c])] = {bg, c};
            m[std::to_string(ansi16[c] + (bg ? 10 : 0))] = {bg, c};
            m[base + ";2;" + std::to_string(rgb[c][0]) + ";" + std::to_string(rgb[c][1]) + ";" +
              std::to_string(rgb[c][2])] = {bg, c};
        }
    return m;
}

// The last picture drawn as rows of cells, each (top, bottom) colour; -1 for
// a code that is none of the eight colours.
std::vector<std::vector<std::pair<int, int>>> last_picture(const std::string& out)
{
    const std::string half = "\u2580";
    const auto codes = colour_codes();
    std::size_t at = out.rfind("\x1b[H");
    std::vector<std::vector<std::pair<int, int>>> rows(1);
    if (at == std::string::npos) return {};
    int fg = -1, bg = -1;
    for (std::size_t i = at + 3; i < out.size();) {
        if (out.compare(i, half.size(), half) == 0) {
            rows.back().emplace_back(fg, bg);
            i += half.size();
        } else if (out[i] == '\n') {
            rows.emplace_back();
            ++i;
        } else if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            const std::size_t end = out.find_first_of("mH", i + 2);
            if (end == std::string::npos || out[end] == 'H') break; // the text beneath
            const std::string params = out.substr(i + 2, end - i - 2);
            if (params != "0") {
                const auto c = codes.find(params);
                const int colour = c == codes.end() ? -1 : c->second.second;
                if (c != codes.end() && c->second.first) bg = colour;
                else fg = colour;
            }
            i = end + 1;
        } else {
            ++i;
        }
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

struct ModeCase {
    const char* name;
    std::string model, mode, term;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class HalfBlocks : public LiveModes, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(HalfBlocks, ShowExactColoursEveryLineAndTheShape)
{
    const ModeCase& c = GetParam();
    vorn_test::PtySession s;
    ASSERT_TRUE(show(s, c.model, c.mode, c.term)) << s.output();
    ASSERT_TRUE(s.wait_for("\u2580")) << s.output();
    s.wait_quiet(300);
    const auto rows = last_picture(s.output());
    ASSERT_GT(rows.size(), 5u) << s.output();
    // The lines reach x 255: the whole width, or the 128K's left half.
    const double width = c.model == "128" ? 512 : 256;
    const auto drawn = static_cast<std::size_t>(static_cast<double>(rows[0].size()) * 255 / width);
    bool across = false;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), rows[0].size());
        bool all_yellow = true, any_yellow = false;
        for (std::size_t x = 0; x < row.size(); ++x) {
            const auto [top, bottom] = row[x];
            EXPECT_TRUE((top == 1 || top == 6) && (bottom == 1 || bottom == 6)) << top << " " << bottom;
            if (x < drawn) all_yellow = all_yellow && (top == 6 || bottom == 6);
            any_yellow = any_yellow || top == 6 || bottom == 6;
        }
        EXPECT_TRUE(any_yellow) << "the diagonal crosses every row";
        across = across || all_yellow;
    }
    EXPECT_TRUE(across) << "the line across at y 100";
    // Square pixels: 256 x 248 or the 128K's 512 x 248, two pixels a cell.
    const double shape = static_cast<double>(rows[0].size()) / (2.0 * static_cast<double>(rows.size()));
    EXPECT_NEAR(shape, width / 248, 0.1 * width / 248);
    s.send("O");
    EXPECT_EQ(s.wait_exit(), 255);
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfBlocks,
                         ::testing::Values(ModeCase{"Colours16", "48", "16", "xterm-256color"},
                                           ModeCase{"Colours256", "48", "256", "xterm"},
                                           ModeCase{"TruecolorOnAPlainXterm", "48", "truecolor", "xterm"},
                                           ModeCase{"DumbGetsSixteen", "48", "auto", "dumb"},
                                           ModeCase{"Machine128", "128", "16", "xterm"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Graphics asked for are drawn on a terminal the database does not know for
// them; a kitty image is not sent again while only the text beneath changes.
TEST_F(LiveModes, ForcedGraphicsAreDrawnAndSentAgainOnlyForANewPicture)
{
    struct Graphics {
        std::string mode, start;
    };
    // An image's start: a sixel image's DCS, a kitty image's first chunk.
    for (const Graphics& g : {Graphics{"sixel", "\x1bP"}, Graphics{"kitty", "\x1b_Ga=T"}}) {
        vorn_test::PtySession s;
        ASSERT_TRUE(show(s, "48", g.mode, "xterm")) << s.output();
        ASSERT_TRUE(s.wait_for(g.start)) << g.mode;
        // The text beneath comes after the whole image.
        ASSERT_TRUE(s.wait_for("\x1b[K", s.output().find(g.start))) << g.mode;
        s.wait_quiet(200);
        const std::size_t mark = s.output().size();
        s.send("print 4321\r");
        ASSERT_TRUE(s.wait_for("4321\x1b[K", mark)) << s.output().substr(mark);
        EXPECT_EQ(s.output().find(g.start, mark), std::string::npos) << g.mode << ": the image again";
        s.send("O");
        EXPECT_EQ(s.wait_exit(), 255);
    }
}

// Into a file the monitor's screen is a grid of colour digits.
TEST_F(LiveModes, TheMonitorsScreenIntoAFileIsPlainText)
{
    vorn_test::write_file(dir / "look.mon", "screen\nexit\n");
    const auto r = vorn_test::run_program(VORN_EXE, dir, {"--snapshot", "draw48.lsf", "-x", "look.mon"}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n6611111111111111111111111111111111111111111111111111111111111111\n"),
              std::string::npos)
        << r.out;
}

} // namespace
