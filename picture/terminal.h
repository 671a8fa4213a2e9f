// The picture drawn in a terminal: Unicode half blocks in 24-bit, 256 or 16
// colours, each of the Lynx's eight colours as its exact equivalent there and
// every line of one pixel kept in sight; or sixel or kitty graphics through
// libchafa, whose types stay inside this layer. A mode asked for is the mode
// drawn, whatever TERM says.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "picture/picture.h"

// Text: plain characters, one colour digit (0-7) a cell, for a file or pipe.
enum class TerminalMode { Auto, Truecolor, Colors256, Colors16, Sixel, Kitty, Text };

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
    // cells, its aspect kept (pixels square: the 128K's 512 x 248 is twice as
    // wide as the others' 256 x 248, as its PNG is); the cells it takes come
    // back in used_rows.
    // `cell_w`, `cell_h`: a cell's size in pixels, for sixel and kitty
    // graphics (0: a guess).
    const std::string& render(const Picture& p, int cols, int rows, int& used_rows, int cell_w = 0,
                              int cell_h = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
