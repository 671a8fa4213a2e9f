/* The text the firmware prints, drawn on the screen as well: 24 rows of 32
 * columns (64 on the 128K) of 8 x 10 cells, the bottom 8 lines left alone.
 * A cell is a blank line, the letter's 8 lines (5 dots wide, descenders in
 * the last) and the line the cursor underlines. Text and graphics share
 * the screen: a scroll moves both, CLS clears both. */
#include "bint.h"
#include "lynx.h"

#include <string.h>

#define TEXT_ROWS 24

static uint8_t text_cursor;             /* 1 while the cursor is drawn */

/* The 128K's lines are twice as long: 64 columns, 64 bytes a pixel line. */
#define WIDE (fw_model == 2)

static uint16_t row_bytes(void)
{
    return WIDE ? CELL_LINES * 64 : CELL_LINES * 32;
}

/* The cell under the cursor: a line that has just filled its last column
 * still shows it there. */
static uint16_t cell_off(void)
{
    uint16_t lines = (uint16_t)(((uint16_t)text_row << 3) + ((uint16_t)text_row << 1));
    uint8_t c = text_col;
    if (WIDE)
        return (lines << 6) + (c < 64 ? c : 63);
    return (lines << 5) + (c < 32 ? c : 31);
}

static void draw_cell(uint8_t c)
{
    cell_rows[0] = 0;
    memcpy(cell_rows + 1, fw_font + (uint16_t)(c - 32) * 8, 8);
    cell_rows[CELL_LINES - 1] = 0;
    vid_cell(cell_off(), 0);
}

static void cursor_line(uint8_t g)
{
    cell_rows[CELL_LINES - 1] = g;
    vid_cell(cell_off(), CELL_LINES - 1);
}

/* The line editor repaints its line after every key, for the console's
 * sake; the cells of the current line that already show the letter, in
 * the colours in force, are not drawn again. */
void text_forget(void)
{
    line_colours = 0xFF;        /* no colours: the next letter clears the record */
}

/* A scroll moves 23 rows and takes some 5 frames: text that keeps coming
 * (a listing, a program printing) jumps JUMP_ROWS rows at a time once three
 * scrolls have followed each other closely (within 3 frames for each row the
 * last one freed), and a row at a time again when it pauses. */
#define JUMP_ROWS 8

static void next_row(void)
{
    uint16_t rb;
    uint8_t by = 1;
    if (text_row < TEXT_ROWS - 1) {
        text_row++;
        return;
    }
    if ((uint8_t)(fw_ticks - scroll_tick) <= (uint8_t)(3 * scroll_by)) {
        if (scroll_run < 3)
            scroll_run++;
        else
            by = JUMP_ROWS;
    } else {
        scroll_run = 0;
    }
    rb = row_bytes();
    vid_scroll(rb, TEXT_ROWS, by, fw_paper);
    scroll_tick = fw_ticks;
    scroll_by = by;
    text_row = (uint8_t)(TEXT_ROWS - by);
    if (text_top >= by) {
        text_top -= by;
    } else {
        text_top = 0;
        text_forget();          /* the line's start has gone */
    }
}

void text_putc(uint8_t c)
{
    uint8_t cols = WIDE ? 64 : 32;
    /* A machine restored from elsewhere may hold anything here. */
    if (text_row >= TEXT_ROWS)
        text_row = TEXT_ROWS - 1;
    if (text_top > text_row)
        text_top = text_row;
    if (text_col > cols)
        text_col = cols;
    if (text_cursor) {
        text_cursor = 0;
        cursor_line(0);
    }
    if (c == CH_NEWLINE) {
        text_col = 0;
        next_row();
        text_top = text_row;
        text_forget();
    } else if (c == CH_CR) {
        text_col = 0;
        text_row = text_top;
    } else if (c == CH_BACK) {
        if (text_col) {
            text_col--;
        } else if (text_row > text_top) {
            text_row--;
            text_col = (uint8_t)(cols - 1);
        }
    } else if (c >= 32 && c < 127) {
        uint8_t at, above;
        uint8_t colours = (uint8_t)(fw_ink | fw_paper << 4);
        if (text_col == cols) {
            text_col = 0;
            next_row();
        }
        if (colours != line_colours) {
            memset(line_kept, 0, LINE_KEPT);
            line_colours = colours;
        }
        /* the letter's place in the line: rows above it, then its column */
        above = (uint8_t)(text_row - text_top);
        at = LINE_KEPT;
        if (above < (WIDE ? 2 : 3))
            at = (uint8_t)((WIDE ? above << 6 : above << 5) + text_col);
        if (at < LINE_KEPT && line_kept[at] == c) {
            text_col++;
            return;
        }
        if (at < LINE_KEPT)
            line_kept[at] = c;
        draw_cell(c);
        text_col++;
    }
}

void text_show_cursor(void)
{
    if (!text_cursor && text_row < TEXT_ROWS) {
        text_cursor = 1;
        cursor_line(0xFF);
    }
}

/* The whole screen in one colour, the text from the top left. */
void plat_cls(uint8_t colour)
{
    vid_fill(0, (uint16_t)SCREEN_HEIGHT * vid_stride(), colour);
    text_row = text_col = text_top = text_cursor = 0;
    text_forget();
}
