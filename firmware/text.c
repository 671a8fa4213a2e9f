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

static uint8_t columns(void)
{
    return fw_model == 2 ? 64 : 32;
}

/* log2 of the columns (and of the bytes a pixel line) */
static uint8_t column_bits(void)
{
    return fw_model == 2 ? 6 : 5;
}

static uint16_t row_bytes(void)
{
    return (uint16_t)(CELL_LINES << column_bits());
}

/* The cell under the cursor: a line that has just filled its last column
 * still shows it there. */
static uint16_t cell_off(void)
{
    uint8_t c = text_col < columns() ? text_col : (uint8_t)(columns() - 1);
    return (uint16_t)((uint16_t)(text_row * CELL_LINES) << column_bits()) + c;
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

static void next_row(void)
{
    uint16_t rb;
    if (text_row < TEXT_ROWS - 1) {
        text_row++;
        return;
    }
    rb = row_bytes();
    vid_scroll(rb, TEXT_ROWS);
    vid_fill((uint16_t)(rb * (TEXT_ROWS - 1)), rb, fw_paper);
    if (text_top)
        text_top--;
    else
        text_forget();          /* the line's start has gone */
}

void text_putc(uint8_t c)
{
    uint8_t cols = columns();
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
        uint16_t at;
        uint8_t colours = (uint8_t)(fw_ink | fw_paper << 4);
        if (text_col == cols) {
            text_col = 0;
            next_row();
        }
        if (colours != line_colours) {
            memset(line_kept, 0, LINE_KEPT);
            line_colours = colours;
        }
        at = (uint16_t)((uint16_t)(text_row - text_top) << column_bits()) + text_col;
        if (at >= LINE_KEPT || line_kept[at] != c) {
            if (at < LINE_KEPT)
                line_kept[at] = c;
            draw_cell(c);
        }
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
