#include "picture/terminal.h"

#include <array>

#include <chafa.h>

extern char** environ;

namespace {

struct Modes {
    ChafaPixelMode pixel;
    ChafaCanvasMode canvas;
};

Modes chafa_modes(TerminalMode m)
{
    switch (m) {
    case TerminalMode::Sixel: return {CHAFA_PIXEL_MODE_SIXELS, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalMode::Kitty: return {CHAFA_PIXEL_MODE_KITTY, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalMode::Colors256: return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_INDEXED_240};
    case TerminalMode::Colors16: return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_INDEXED_16};
    case TerminalMode::Auto:
    case TerminalMode::Truecolor: break;
    }
    return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_TRUECOLOR};
}

ChafaTermInfo* detect_term()
{
    return chafa_term_db_detect(chafa_term_db_get_default(), environ);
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
    ChafaTermInfo* term = nullptr;
    ChafaSymbolMap* symbols = nullptr;
    ChafaCanvas* canvas = nullptr;
    int cols = 0, rows = 0, cell_w = 0, cell_h = 0;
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
        if (canvas != nullptr && c == cols && r == rows && cw == cell_w && ch == cell_h) return;
        if (canvas != nullptr) chafa_canvas_unref(canvas);
        const Modes m = chafa_modes(mode);
        ChafaCanvasConfig* cfg = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(cfg, c, r);
        chafa_canvas_config_set_pixel_mode(cfg, m.pixel);
        chafa_canvas_config_set_canvas_mode(cfg, m.canvas);
        chafa_canvas_config_set_symbol_map(cfg, symbols);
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
    impl_->mode = mode == TerminalMode::Auto ? terminal_mode_detect() : mode;
    impl_->term = detect_term();
    impl_->symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(impl_->symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                              CHAFA_SYMBOL_TAG_SPACE |
                                                                              CHAFA_SYMBOL_TAG_SOLID));
    impl_->text.reserve(256 * 1024);
}

TerminalPicture::~TerminalPicture() = default;

const std::string& TerminalPicture::render(const Picture& p, int cols, int rows, int& used_rows, int cell_w,
                                           int cell_h)
{
    Impl& s = *impl_;
    // The 128K's 512 pixels a line fill the same width as the others' 256:
    // the aspect is that of a 256 x 248 screen either way.
    gint w = cols < 1 ? 1 : cols;
    gint h = rows < 1 ? 1 : rows;
    const float font_ratio = cell_w > 0 && cell_h > 0 ? static_cast<float>(cell_w) / static_cast<float>(cell_h)
                                                      : 0.5f;
    chafa_calc_canvas_geometry(256, p.height, &w, &h, font_ratio, TRUE, FALSE);
    s.make_canvas(w, h, cell_w, cell_h);
    std::uint8_t* out = s.rgba.data();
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
    g_string_free(g, TRUE);
    used_rows = h;
    return s.text;
}
