// The free firmware's text on the Lynx's screen as a test sees it: 24 rows of
// 8 x 10 cells, 32 columns (64 on the 128K), each a blank line, the letter's
// 8 lines in the firmware's own font and the cursor's line. Drawn from the
// console's lines to compare whole screens, and read back off a screen for
// messages a person can follow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"

extern "C" const std::uint8_t fw_font[95 * 8];

namespace lynx_text {

constexpr int ROWS = 24;
constexpr int CELL_WIDTH = 8;
constexpr int CELL_LINES = 10;

inline int columns(const Picture& p) { return p.width / CELL_WIDTH; }

// The rows the console's lines fill, each line wrapped at the last column:
// the last ROWS of them.
inline std::vector<std::string> rows_of(const std::vector<std::string>& lines, int cols)
{
    std::vector<std::string> rows;
    for (const std::string& l : lines) {
        std::size_t at = 0;
        do {
            rows.push_back(l.substr(at, static_cast<std::size_t>(cols)));
            at += static_cast<std::size_t>(cols);
        } while (at < l.size());
    }
    if (rows.size() > ROWS) rows.erase(rows.begin(), rows.end() - ROWS);
    return rows;
}

inline void set(Picture& p, int x, int y, int colour)
{
    p.pixels[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(colour);
}

// One row of text in `ink` on `paper`, over what `p` holds.
inline void draw_row(Picture& p, int r, const std::string& text, int ink, int paper)
{
    for (int c = 0; c < static_cast<int>(text.size()); ++c) {
        const auto ch = static_cast<unsigned char>(text[c]);
        for (int line = 0; line < CELL_LINES; ++line) {
            const int bits = (line >= 1 && line <= 8 && ch >= 32 && ch < 127) ? fw_font[(ch - 32) * 8 + line - 1] : 0;
            for (int x = 0; x < CELL_WIDTH; ++x)
                set(p, c * CELL_WIDTH + x, r * CELL_LINES + line, (bits & (0x80 >> x)) ? ink : paper);
        }
    }
}

inline void draw_cursor(Picture& p, int r, int c, int ink)
{
    for (int x = 0; x < CELL_WIDTH; ++x) set(p, c * CELL_WIDTH + x, r * CELL_LINES + CELL_LINES - 1, ink);
}

// `rows` in `ink` on `paper` from the top left over what `p` holds, and the
// cursor under column `cursor_col` of row `cursor_row` when that is >= 0.
inline void draw(Picture& p, const std::vector<std::string>& rows, int ink, int paper, int cursor_row = -1,
                 int cursor_col = 0)
{
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) draw_row(p, r, rows[r], ink, paper);
    if (cursor_row >= 0) draw_cursor(p, cursor_row, cursor_col, ink);
}

// The letter in a cell drawn in `ink` on `paper` (its cursor line either),
// '?' when no letter of the font is, trailing blanks dropped from each row.
inline std::vector<std::string> read(const Picture& p, int ink, int paper)
{
    std::vector<std::string> rows;
    for (int r = 0; r < ROWS; ++r) {
        std::string row;
        for (int c = 0; c < columns(p); ++c) {
            std::uint8_t lines[CELL_LINES] = {};
            bool fits = true;
            for (int line = 0; line < CELL_LINES; ++line)
                for (int x = 0; x < CELL_WIDTH; ++x) {
                    const int colour = p.at(c * CELL_WIDTH + x, r * CELL_LINES + line);
                    if (colour == ink) lines[line] |= static_cast<std::uint8_t>(0x80 >> x);
                    else if (colour != paper) fits = false;
                }
            char seen = '?';
            if (fits && lines[0] == 0 && (lines[9] == 0 || lines[9] == 0xFF))
                for (int ch = 32; ch < 127; ++ch)
                    if (std::equal(lines + 1, lines + 9, fw_font + (ch - 32) * 8)) seen = static_cast<char>(ch);
            row += seen;
        }
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

} // namespace lynx_text
