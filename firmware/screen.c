/* The screen: video memory, drawing, and the text the firmware prints.
 *
 * Video memory is reached only with the latches set for it, and then the
 * stack may not be: these routines run with interrupts off and call nothing
 * while a latch is away from 0. Offsets, lengths and plane bytes pass
 * through vid_off, vid_src, vid_len and vid_b (blue, red, green).
 *
 * 48K and 96K: screen48.c.
 *
 * 128K: planes of 16 KiB, 64 bytes a line, at 0x0000, 0x4000 and 0x8000 of
 * bank 2. Bank latch 0xC0 writes bank 2 only; reading it needs the ROM
 * switched off, so the code that does runs from a copy of itself in the
 * video bank (vid_read128 and vid_move128 in crt0.s). */
#include "bint.h"
#include "lynx.h"

#include <string.h>

uint8_t fw_model;               /* 0 = 48K, 1 = 96K, 2 = 128K */
uint16_t vid_off;
uint8_t vid_b[3];

static void vid_read128_planes(void) __naked
{
    __asm
        di
        ld      hl, (_vid_off)
        call    _vid_read128
        ld      a, b
        ld      (_vid_b), a
        ld      a, c
        ld      (_vid_b + 1), a
        ld      a, d
        ld      (_vid_b + 2), a
        ei
        ret
    __endasm;
}

static void vid_write128(void) __naked
{
    __asm
        di
        ld      hl, (_vid_off)
        ld      a, (_vid_b)
        ld      b, a
        ld      a, (_vid_b + 1)
        ld      c, a
        ld      a, (_vid_b + 2)
        ld      d, a
        ld      a, #0xC0
        out     (0x82), a
        ld      (hl), b
        set     6, h
        ld      (hl), c
        res     6, h
        set     7, h
        ld      (hl), d
        xor     a
        out     (0x82), a
        ei
        ret
    __endasm;
}

/* Each model's planes as vid_planes walks them: the bank
 * latch that writes the plane, its port, and the plane's top byte added to
 * vid_off; the last row's latch, 0, puts the latch back. The latches that
 * write video memory take writes away from the RAM the stack is in, so the
 * walk keeps its place in the other register set, and calls nothing. */
static const uint8_t planes48[] = {
    0x03, 0x7F, 0x80,   /* blue, bank 2 */
    0x03, 0x7F, 0xC0,   /* red, bank 2 */
    0x05, 0x7F, 0xC0,   /* green, bank 3 */
    0x00, 0x7F,
};
static const uint8_t planes128[] = {
    0xC0, 0x82, 0x00,
    0xC0, 0x82, 0x40,
    0xC0, 0x82, 0x80,
    0x00, 0x82,
};

/* Each plane from vid_off on, its mask and paper from cell_planes: with
 * plane_fill set, vid_len / 4 stores of its paper; otherwise the lines
 * cell_first.. of cell_rows, line_bytes apart, each (line AND mask) XOR
 * paper. */
static void vid_planes(void) __naked
{
    __asm
        di
        exx
        ld      hl, (_plane_table)
        ld      de, #_cell_planes
1$:     ld      a, (hl)         ; the latch of the plane, 0 after the last
        inc     hl
        ld      c, (hl)
        inc     hl
        ld      b, #0
        out     (c), a
        or      a
        jr      z, 6$
        ld      a, (_vid_off + 1)
        or      (hl)
        inc     hl
        exx
        ld      h, a
        ld      a, (_vid_off)
        ld      l, a
        exx
        ld      a, (de)
        inc     de
        exx
        ld      c, a
        exx
        ld      a, (de)
        inc     de
        exx
        ld      b, a
        ld      a, (_plane_fill)
        or      a
        jr      nz, 4$
        ld      de, (_cell_first)
2$:     ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     e
        ld      a, (_line_bytes)
        add     a, l
        ld      l, a
        jr      nc, 3$
        inc     h
3$:     ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 2$
        exx
        jr      1$
4$:     ld      e, b
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
5$:     ld      (hl), e
        inc     hl
        ld      (hl), e
        inc     hl
        ld      (hl), e
        inc     hl
        ld      (hl), e
        inc     hl
        dec     bc
        ld      a, b
        or      c
        jr      nz, 5$
        exx
        jr      1$
6$:     exx
        ei
        ret
    __endasm;
}

/* The code that reads the 128K's video bank, into its place there. */
static void vid_install128(void) __naked
{
    __asm
        ld      a, #0xC0
        out     (0x82), a
        ld      hl, #_vid_read128
        ld      de, #_vid_read128
        ld      bc, #_vid_bank_code_size
        ldir
        xor     a
        out     (0x82), a
        ret
    __endasm;
}

/* vid_len bytes from vid_src to vid_off in the 128K's video bank. */
static void vid_copy128(void) __naked
{
    __asm
        ld      hl, (_vid_src)
        ld      de, (_vid_off)
        ld      bc, (_vid_len)
        di
        push    bc
        push    de
        push    hl
        call    _vid_install128 ; its copy in the video bank, put back first
        pop     hl
        pop     de
        pop     bc
        call    _vid_move128
        ei
        ret
    __endasm;
}

static void vid_write(void)
{
    if (fw_model == 2)
        vid_write128();
    else
        vid_write48();
}

uint8_t vid_stride(void)
{
    return fw_model == 2 ? 64 : 32;
}

__sfr __at 0x80 port80;

void vid_fill(uint16_t off, uint16_t len, uint8_t colour)
{
    vid_off = off;
    vid_len = len;
    cell_planes[0] = (colour & 1) ? 0xFF00 : 0;
    cell_planes[1] = (colour & 2) ? 0xFF00 : 0;
    cell_planes[2] = (colour & 4) ? 0xFF00 : 0;
    planes_colours = 0xFF;      /* the letters work theirs out again */
    plane_fill = 1;
    plane_table = fw_model == 2 ? planes128 : planes48;
    vid_planes();
    /* every plane shown */
    if (fw_model == 2) {
        __asm__("di");
        vid_install128();
        __asm__("ei");
        port80 = fw_port80 & 0xD3;
    } else {
        port80 = fw_port80 & 0xF3;
    }
}

uint16_t plat_screen_width(void)
{
    return fw_model == 2 ? 512 : 256;
}

static uint8_t with_bit(uint8_t b, uint8_t mask, uint8_t on)
{
    return on ? (uint8_t)(b | mask) : (uint8_t)(b & (uint8_t)~mask);
}

void plat_plot(uint16_t x, uint8_t y, uint8_t colour)
{
    uint8_t mask = (uint8_t)(0x80 >> (x & 7));
    vid_off = (uint16_t)(y * vid_stride() + (x >> 3));
    if (fw_model == 2)
        vid_read128_planes();
    else
        vid_read48();
    vid_b[0] = with_bit(vid_b[0], mask, colour & 1);
    vid_b[1] = with_bit(vid_b[1], mask, colour & 2);
    vid_b[2] = with_bit(vid_b[2], mask, colour & 4);
    vid_write();
    text_forget();
}

/* For each plane the byte is (line AND mask) XOR paper: the mask (low
 * byte) is ink XOR paper, 0 or 0xFF. */
static uint16_t plane_mask(uint8_t bit)
{
    uint8_t on = (fw_ink & bit) ? 0xFF : 0, off = (fw_paper & bit) ? 0xFF : 0;
    return (uint16_t)((uint16_t)off << 8 | (uint8_t)(on ^ off));
}

void vid_cell(uint16_t off, uint8_t first)
{
    uint8_t colours = (uint8_t)(fw_ink | fw_paper << 4);
    if (colours != planes_colours) {
        cell_planes[0] = plane_mask(1);
        cell_planes[1] = plane_mask(2);
        cell_planes[2] = plane_mask(4);
        planes_colours = colours;
    }
    cell_first = cell_rows + first;
    if (first)
        off += fw_model == 2 ? (uint16_t)first << 6 : (uint16_t)first << 5;
    vid_off = off;
    line_bytes = vid_stride();
    plane_fill = 0;
    plane_table = fw_model == 2 ? planes128 : planes48;
    vid_planes();
}

/* One row (vid_off, vid_src, vid_len) in every plane; on the 128K the
 * planes are 16 KiB apart. */
static void move_row(void)
{
    uint16_t dst = vid_off, src = vid_src;
    if (fw_model == 2) {
        vid_copy128();
        vid_off = dst + 0x4000;
        vid_src = src + 0x4000;
        vid_copy128();
        vid_off = dst + 0x8000;
        vid_src = src + 0x8000;
        vid_copy128();
        return;
    }
    vid_off = 0x8000 + dst;
    vid_src = 0x8000 + src;
    vid_copy2();
    vid_off = 0xC000 + dst;
    vid_src = 0xC000 + src;
    vid_copy2();
    vid_off = 0xC000 + dst;
    vid_src = 0xC000 + src;
    vid_copy3();
}

/* About vblank_spins x 26 cycles. */
static void spin(void) __naked
{
    __asm
        ld      bc, (_vblank_spins)
1$:     dec     bc
        ld      a, b
        or      c
        jr      nz, 1$
        ret
    __endasm;
}

/* The display is drawn from video memory once a frame, a seventh of a frame
 * after the frame interrupt, and a row's planes are moved one after the
 * other (on the 48K and 96K copying green even hides blue and red from the
 * display). The rows therefore move in batches, each begun after the moment
 * the display is drawn and ended before the next: every frame shows whole
 * rows, in all their colours, as they were or as they are. A row is about
 * 16500 cycles, 34500 on the 128K; the frame's length is measured once. */
#define ROW_CYCLES 16500UL
#define ROW_CYCLES_128 34500UL

void vid_scroll(uint16_t row_bytes, uint8_t rows, uint8_t by, uint8_t colour)
{
    uint8_t r = 0, n, per;
    uint16_t wait, shift = (uint16_t)by * row_bytes;
    uint32_t frame;
    per = rows_per_frame;
    if (!per || per >= rows) {
        /* a seventh of the frame, and some: past the drawing; the rest,
         * less a margin, for the rows. A count ESC cut short is not kept:
         * this scroll goes a row a frame, the next one counts again. */
        frame = fw_frame_passes() * 98;
        vblank_spins = (uint16_t)(frame / 7 / 26 + 100);
        per = 1;
        if (frame) {
            frame = frame - frame / 7 - 8000;
            if (frame >= 0x80000000UL)
                frame = 0;      /* a frame shorter than the margin */
            frame /= fw_model == 2 ? ROW_CYCLES_128 : ROW_CYCLES;
            /* at the fastest speeds a frame holds the whole scroll */
            per = frame == 0 ? 1 : frame >= rows ? (uint8_t)(rows - 1) : (uint8_t)frame;
            rows_per_frame = per;
        }
    }
    while (r < rows) {
        /* the frame interrupt, then past the display's drawing; never
         * waiting long for an interrupt that does not come */
        n = fw_ticks;
        for (wait = 0; wait < 20000 && fw_ticks == n; wait++)
            ;
        spin();
        /* each row takes the one `by` below it, the last `by` are cleared */
        for (n = 0; n < per && r < rows; n++, r++) {
            if (r < rows - by) {
                vid_len = row_bytes;
                vid_off = (uint16_t)r * row_bytes;
                vid_src = vid_off + shift;
                move_row();
            } else {
                vid_fill((uint16_t)r * row_bytes, row_bytes, colour);
            }
        }
    }
}
