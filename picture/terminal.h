// The picture drawn in a terminal through libchafa: Unicode block symbols in
// 24-bit, 256 or 16 colours, or sixel or kitty graphics. libchafa's types
// stay inside this layer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "picture/picture.h"

enum class TerminalMode { Auto, Truecolor, Colors256, Colors16, Sixel, Kitty };

// "auto", "truecolor", "256", "16", "sixel", "kitty"; false for anything else.
bool terminal_mode_from_text(std::string_view text, TerminalMode& mode);
// What Auto means on this terminal, told from the environment (TERM,
// COLORTERM and the like, through libchafa's terminal database).
TerminalMode terminal_mode_detect();

class TerminalPicture {
public:
    explicit TerminalPicture(TerminalMode mode);
    ~TerminalPicture();
    TerminalPicture(const TerminalPicture&) = delete;
    TerminalPicture& operator=(const TerminalPicture&) = delete;

    // The escape text that draws `p` in at most `cols` x `rows` character
    // cells, its aspect kept; the cells it takes come back in used_rows.
    // `cell_w`, `cell_h`: a cell's size in pixels, for sixel and kitty
    // graphics (0: a guess).
    const std::string& render(const Picture& p, int cols, int rows, int& used_rows, int cell_w = 0,
                              int cell_h = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
