/*
 * Turns a Picture into terminal output through chafa. TerminalPicture resolves Auto once by
 * probing the terminal's sequences. Its Impl holds the mode, the terminal info, a block symbol map
 * and a canvas that is kept while the geometry stays the same. render takes one of two paths.
 * Symbol modes sample the picture into a grid of cells themselves and write half blocks with
 * colour escapes, or digits in Text mode. Sixel and Kitty expand the colour indices to RGBA and
 * let a chafa canvas print the image. Both paths return a string held by the object and report the
 * rows used.
 */
#include "picture/terminal.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <chafa.h>

// Passed to chafa's terminal database, which detects the terminal from the environment variables.
extern char** environ;

namespace {

struct Modes {
    ChafaPixelMode pixel;
    ChafaCanvasMode canvas;
};

Modes chafa_modes(TerminalMode m)
{
    // Only Sixel and Kitty reach a canvas, because render draws every other mode itself; the
    // remaining cases fall back to truecolour symbols.
    switch (m) {
    case TerminalMode::Sixel: return {CHAFA_PIXEL_MODE_SIXELS, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalMode::Kitty: return {CHAFA_PIXEL_MODE_KITTY, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalMode::Colors256: return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_INDEXED_240};
    case TerminalMode::Colors16: return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_INDEXED_16};
    case TerminalMode::Auto:
    case TerminalMode::Text:
    case TerminalMode::Truecolor: break;
    }
    return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_TRUECOLOR};
}

ChafaTermInfo* detect_term()
{
    return chafa_term_db_detect(chafa_term_db_get_default(), environ);
}

// The terminal's own sequences, and for a mode asked for by name those the
// terminal database does not know for it (an xterm that shows sixels).
ChafaTermInfo* term_for(bool forced)
{
    ChafaTermInfo* ti = detect_term();
    if (forced) {
        ChafaTermInfo* all = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
        // Fills in the sequences the detected info lacks from chafa's fallback info. The
        // fallback's reference is then released, and ti stays owned by the caller.
        chafa_term_info_supplement(ti, all);
        chafa_term_info_unref(all);
    }
    return ti;
}

bool draws_symbols(TerminalMode m)
{
    // Sixel and Kitty send images; every other mode is drawn as characters.
    return m != TerminalMode::Sixel && m != TerminalMode::Kitty;
}

// The eight colours in the 256- and 16-colour modes: the exact colour each
// has there (xterm's colour cube; the bright ANSI colours, black apart).
constexpr std::array<int, 8> XTERM_256{16, 21, 196, 201, 46, 51, 226, 231};
// The background code is the foreground code plus 10, so bright blue goes from 94 to 104. Black is
// 30 because bright black would be grey.
constexpr std::array<int, 8> ANSI_16_FG{30, 94, 91, 95, 92, 96, 93, 97}; // background: + 10

constexpr int MAX_CELL_COLS = 1024;
// Bounds of the cells array. fit_cells caps rows at half of this, because half blocks sample two
// rows for each cell row.
constexpr int MAX_CELL_ROWS = 512;

// A grid of w x h cells over the picture, each cell the commonest colour of
// its pixels other than the paper (the picture's commonest colour), or the
// paper when it holds nothing else: a line one pixel thin stays in sight
// however small the grid.
void sample_cells(const Picture& p, int w, int h, std::uint8_t* out)
{
    std::array<std::size_t, 8> all{};
    for (std::uint8_t c : p.view()) ++all[c & 7];
    // The paper is the colour most common over the whole picture. max_element picks the first
    // maximum, so a tie goes to the lower index.
    const auto paper = static_cast<std::uint8_t>(std::max_element(all.begin(), all.end()) - all.begin());
    for (int y = 0; y < h; ++y) {
        const int y0 = y * p.height / h;
        // Integer proportions, with at least one pixel for each cell. When sampling 496 rows of
        // 248, each pixel row is sampled twice.
        const int y1 = std::max(y0 + 1, (y + 1) * p.height / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * p.width / w;
            const int x1 = std::max(x0 + 1, (x + 1) * p.width / w);
            std::array<int, 8> n{};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) ++n[p.at(xx, yy) & 7];
            n[paper] = 0;
            // The paper's count is cleared and best starts there, so any other colour with one
            // pixel wins. Only a strictly greater count replaces best, so a tie goes to the lower
            // index.
            std::uint8_t best = paper;
            for (std::uint8_t c = 0; c < 8; ++c)
                if (n[c] > n[best]) best = c;
            *out++ = best;
        }
    }
}

void append_colour(std::string& out, TerminalMode m, bool background, std::uint8_t c)
{
    // The longest sequence, a truecolour background of white, is 19 characters.
    char buf[32];
    const auto& rgb = PICTURE_PALETTE[c & 7];
    int n = 0;
    switch (m) {
    case TerminalMode::Colors256:
        n = std::snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", background ? 48 : 38, XTERM_256[c & 7]);
        break;
    case TerminalMode::Colors16:
        n = std::snprintf(buf, sizeof buf, "\x1b[%dm", ANSI_16_FG[c & 7] + (background ? 10 : 0));
        break;
    default:
        n = std::snprintf(buf, sizeof buf, "\x1b[%d;2;%d;%d;%dm", background ? 48 : 38, rgb[0], rgb[1], rgb[2]);
        break;
    }
    out.append(buf, static_cast<std::size_t>(n));
}

} // namespace

bool terminal_mode_from_text(std::string_view text, TerminalMode& mode)
{
    constexpr std::array<std::pair<std::string_view, TerminalMode>, 6> names{{
        {"auto", TerminalMode::Auto},
        {"truecolor", TerminalMode::Truecolor},
        {"256", TerminalMode::Colors256},
        {"16", TerminalMode::Colors16},
        {"sixel", TerminalMode::Sixel},
        {"kitty", TerminalMode::Kitty},
    }};
    // Exact, case-sensitive match; Text has no name here. On false, mode is left as it was.
    for (const auto& [name, m] : names)
        if (name == text) {
            mode = m;
            return true;
        }
    return false;
}

TerminalMode terminal_mode_detect()
{
    ChafaTermInfo* ti = detect_term();
    TerminalMode m = TerminalMode::Colors16;
    // Prefers Kitty, then sixels, then direct colour, then 256 colours, and otherwise 16. It never
    // gives Auto or Text.
    if (chafa_term_info_have_seq(ti, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        m = TerminalMode::Kitty;
    else if (chafa_term_info_have_seq(ti, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        m = TerminalMode::Sixel;
    else if (chafa_term_info_have_seq(ti, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        m = TerminalMode::Truecolor;
    else if (chafa_term_info_have_seq(ti, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        m = TerminalMode::Colors256;
    chafa_term_info_unref(ti);
    return m;
}

struct TerminalPicture::Impl {
    TerminalMode mode;
    // Room for the largest grid of sampled colour indices, one byte each.
    std::array<std::uint8_t, MAX_CELL_COLS * MAX_CELL_ROWS> cells{};
    ChafaTermInfo* term = nullptr;
    ChafaSymbolMap* symbols = nullptr;
    ChafaCanvas* canvas = nullptr;
    int cols = 0, rows = 0, cell_w = 0, cell_h = 0;
    // The largest picture as RGBA, four bytes a pixel, filled for the canvas modes.
    std::array<std::uint8_t, PICTURE_MAX_WIDTH * PICTURE_HEIGHT * 4> rgba{};
    std::string text;

    ~Impl()
    {
        if (canvas != nullptr) chafa_canvas_unref(canvas);
        if (symbols != nullptr) chafa_symbol_map_unref(symbols);
        if (term != nullptr) chafa_term_info_unref(term);
    }

    // A canvas for the geometry; kept while the geometry stays.
    void make_canvas(int c, int r, int cw, int ch)
    {
        // Kept only when all four values match; any change in cell size also gets a new canvas.
        if (canvas != nullptr && c == cols && r == rows && cw == cell_w && ch == cell_h) return;
        if (canvas != nullptr) chafa_canvas_unref(canvas);
        const Modes m = chafa_modes(mode);
        ChafaCanvasConfig* cfg = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(cfg, c, r);
        chafa_canvas_config_set_pixel_mode(cfg, m.pixel);
        chafa_canvas_config_set_canvas_mode(cfg, m.canvas);
        chafa_canvas_config_set_symbol_map(cfg, symbols);
        // 10 x 20 when the terminal reports no pixel size, the same 1:2 shape that fit_cells
        // assumes.
        chafa_canvas_config_set_cell_geometry(cfg, cw > 0 ? cw : 10, ch > 0 ? ch : 20);
        // Eight flat colours: no dithering, no preprocessing to smear them.
        chafa_canvas_config_set_preprocessing_enabled(cfg, FALSE);
        canvas = chafa_canvas_new(cfg);
        chafa_canvas_config_unref(cfg);
        cols = c;
        rows = r;
        cell_w = cw;
        cell_h = ch;
    }
};

TerminalPicture::TerminalPicture(TerminalMode mode) : impl_(std::make_unique<Impl>())
{
    // Auto is resolved once, here. The fallback sequences are added only for a mode given by name,
    // so a requested sixel or kitty mode gets its sequences even when the database does not list
    // them.
    impl_->mode = mode == TerminalMode::Auto ? terminal_mode_detect() : mode;
    impl_->term = term_for(mode != TerminalMode::Auto);
    impl_->symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(impl_->symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                              CHAFA_SYMBOL_TAG_SPACE |
                                                                              CHAFA_SYMBOL_TAG_SOLID));
    impl_->text.reserve(256 * 1024);
}

TerminalPicture::~TerminalPicture() = default;

namespace {
// Cells for a picture of pw x ph square pixels in at most cols x rows cells
// of cell_w x cell_h pixels (0: twice as tall as wide).
void fit_cells(int pw, int ph, int cols, int rows, int cell_w, int cell_h, int& w, int& h)
{
    // A cell's width over its height; 0.5 when the terminal gives no pixel size.
    const double cell_aspect =
        cell_w > 0 && cell_h > 0 ? static_cast<double>(cell_w) / static_cast<double>(cell_h) : 0.5;
    cols = std::clamp(cols, 1, MAX_CELL_COLS);
    rows = std::clamp(rows, 1, MAX_CELL_ROWS / 2);
    w = cols;
    // For example, a 256 x 248 picture in 80 x 23 cells at aspect 0.5 gives h = 39 at full width.
    // That is more than 23, so h becomes 23 and w becomes 23 x 256 / 124 + 0.5 = 47.98, truncated
    // to 47.
    h = static_cast<int>(w * cell_aspect * ph / pw + 0.5);
    if (h > rows) {
        h = rows;
        w = std::clamp(static_cast<int>(h * pw / (ph * cell_aspect) + 0.5), 1, cols);
    }
    h = std::max(h, 1);
}
} // namespace

const std::string& TerminalPicture::render(const Picture& p, int cols, int rows, int& used_rows, int cell_w,
                                           int cell_h)
{
    Impl& s = *impl_;
    if (draws_symbols(s.mode)) {
        int w = 0, h = 0;
        fit_cells(p.width, p.height, cols, rows, cell_w, cell_h, w, h);
        const bool text = s.mode == TerminalMode::Text;
        const int per_cell = text ? 1 : 2; // a half block stacks two
        // h counts cells, so half-block modes sample twice as many rows as there are cell rows.
        sample_cells(p, w, h * per_cell, s.cells.data());
        s.text.clear();
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* top = s.cells.data() + static_cast<std::size_t>(y) * per_cell * w;
            if (text) {
                for (int x = 0; x < w; ++x) s.text += static_cast<char>('0' + top[x]);
                s.text += '\n';
                continue;
            }
            const std::uint8_t* bottom = top + w;
            int fg = -1, bg = -1;
            for (int x = 0; x < w; ++x) {
                // A colour is sent only when it differs from the cell before. fg and bg start at
                // -1, so the first cell sets both.
                if (top[x] != fg) append_colour(s.text, s.mode, false, top[x]);
                if (bottom[x] != bg) append_colour(s.text, s.mode, true, bottom[x]);
                fg = top[x];
                bg = bottom[x];
                // The upper half shows the top sample in the foreground colour, and the lower half
                // shows the bottom sample through the background.
                s.text += "\u2580"; // upper half block
            }
            s.text += "\x1b[0m";
            // No line end after the last row, so the terminal does not scroll past the picture.
            if (y + 1 < h) s.text += '\n';
        }
        used_rows = h;
        return s.text;
    }
    gint w = cols < 1 ? 1 : cols;
    gint h = rows < 1 ? 1 : rows;
    const float font_ratio = cell_w > 0 && cell_h > 0 ? static_cast<float>(cell_w) / static_cast<float>(cell_h)
                                                      : 0.5f;
    // chafa shrinks w and h to keep the picture's shape under the given font ratio. TRUE allows
    // enlarging and FALSE forbids stretching.
    chafa_calc_canvas_geometry(p.width, p.height, &w, &h, font_ratio, TRUE, FALSE);
    s.make_canvas(w, h, cell_w, cell_h);
    std::uint8_t* out = s.rgba.data();
    // Each index becomes an opaque RGBA pixel, row by row, matching the width x 4 stride given to
    // the canvas.
    for (std::uint8_t c : p.view()) {
        const auto& rgb = PICTURE_PALETTE[c & 7];
        *out++ = rgb[0];
        *out++ = rgb[1];
        *out++ = rgb[2];
        *out++ = 255;
    }
    chafa_canvas_draw_all_pixels(s.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, s.rgba.data(), p.width, p.height,
                                 p.width * 4);
    GString* g = chafa_canvas_print(s.canvas, s.term);
    s.text.assign(g->str, g->len);
    // The GString and its data are freed once the text has been copied.
    g_string_free(g, TRUE);
    // The canvas height in cells, which the caller uses to place its text lines below the picture.
    used_rows = h;
    return s.text;
}
