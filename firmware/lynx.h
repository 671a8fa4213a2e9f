/* What the Lynx side of the firmware shares between its files: the model,
 * the video latch, the font and the text drawn on the screen. */
#ifndef VORN_FW_LYNX_H
#define VORN_FW_LYNX_H

#include <stdint.h>

#define CELL_LINES 10

extern uint8_t fw_model;        /* 0 = 48K, 1 = 96K, 2 = 128K */
extern uint8_t fw_port80;       /* what the firmware last wrote to port 0x80 */
extern volatile uint8_t fw_ticks;
/* Passes of a 98-cycle loop in one whole frame: the frame's length. */
uint32_t fw_frame_passes(void);

/* 8 lines a character from ' ' to '~', the leftmost dot in bit 7. */
extern const uint8_t fw_font[95 * 8];

#ifdef __SDCC
/* What the screen code keeps in RAM that the firmware otherwise leaves
 * free, below the BASIC variables at 0x61FA: the program area starts where
 * it did before the screen showed text. */
#define LINE_KEPT 80
__at(0x6000) uint8_t line_kept[LINE_KEPT]; /* the current line's letters, 0 = not known */
__at(0x6050) uint8_t rows_per_frame;    /* rows a scroll moves a frame, 0 = not known */
__at(0x6051) uint16_t vblank_spins;     /* spin() to pass the display's drawing */
__at(0x6053) uint8_t scroll_tick;       /* fw_ticks when the last scroll ended */
__at(0x6054) uint8_t scroll_run;        /* scrolls in quick succession */
__at(0x6055) uint8_t scroll_by;         /* rows the last scroll moved by */
__at(0x6056) uint8_t planes_colours;    /* ink | paper << 4 of cell_planes */
__at(0x6057) const uint8_t *plane_table; /* the model's planes, screen.c */
__at(0x6059) uint8_t line_bytes;        /* of a pixel line, for the letters */
__at(0x605A) uint8_t plane_fill;        /* vid_planes fills rather than draws */
__at(0x61E0) uint8_t text_row;
__at(0x61E1) uint8_t text_col;          /* = the columns: the next letter wraps */
__at(0x61E2) uint8_t text_top;          /* the row the current line began on */
__at(0x61E3) uint8_t line_colours;      /* ink | paper << 4 of line_kept */
__at(0x61E4) uint16_t vid_src;
__at(0x61E6) uint16_t vid_len;
__at(0x61E8) uint8_t cell_rows[CELL_LINES];
__at(0x61F2) uint16_t cell_planes[3];   /* per plane: ink XOR paper, paper */
__at(0x61F8) uint8_t *cell_first;
#endif

/* ---- screen.c: video memory, in offsets from the top left of a plane ---- */
uint8_t vid_stride(void);       /* bytes a pixel line */
/* Every plane from `off` for `len` bytes (a multiple of 4). */
void vid_fill(uint16_t off, uint16_t len, uint8_t colour);
/* Rows `by` to `rows` - 1 of `row_bytes` each (a multiple of 64) `by` rows
 * up, in every plane, and the last `by` rows cleared to `colour`. */
void vid_scroll(uint16_t row_bytes, uint8_t rows, uint8_t by, uint8_t colour);
/* The cell at `off`: lines `first` to the last of cell_rows, dots in the
 * ink, the rest in the paper. */
void vid_cell(uint16_t off, uint8_t first);

/* ---- screen48.c: the 48K's and 96K's video memory, for screen.c ---- */
extern uint16_t vid_off;
extern uint8_t vid_b[3];       /* a byte of each plane: blue, red, green */
void vid_read48(void);
void vid_write48(void);
void vid_copy2(void);
void vid_copy3(void);

/* ---- text.c ---- */
/* A character printed, drawn at the text cursor; newline, CH_CR and
 * CH_BACK move it. */
void text_putc(uint8_t c);
/* The cursor drawn where the next character goes, until one is printed. */
void text_show_cursor(void);
/* Something was drawn over the text: the next repaint draws every cell. */
void text_forget(void);

#endif
