/* The screen: video memory, drawing, and the text the firmware prints.
 *
 * Video memory is reached only with the latches set for it, and then the
 * stack may not be: these routines run with interrupts off and call nothing
 * while a latch is away from 0. Offsets, lengths and plane bytes pass
 * through vid_off, vid_src, vid_len and vid_b0..vid_b2 (blue, red, green).
 *
 * 48K and 96K: planes of 8 KiB, 32 bytes a line, all seen through the
 * folded video window: blue at 0x8000 and red at 0xC000 in bank 2, green at
 * 0xC000 in bank 3. Bank latch 0x60 reads video, 0x03 writes bank 2 only,
 * 0x05 bank 3 only; bank 3 is read with bank 2 hidden by the video latch,
 * after a wait for line blanking so that the display hardly ever sees it.
 *
 * 128K: planes of 16 KiB, 64 bytes a line, at 0x0000, 0x4000 and 0x8000 of
 * bank 2. Bank latch 0xC0 writes bank 2 only; reading it needs the ROM
 * switched off, so the code that does runs from a copy of itself in the
 * video bank (vid_read128 and vid_move128 in crt0.s). */
#include "bint.h"
#include "lynx.h"

#include <string.h>

uint8_t fw_model;               /* 0 = 48K, 1 = 96K, 2 = 128K */
static uint16_t vid_off;
static uint8_t vid_b0, vid_b1, vid_b2;

static void vid_read48(void) __naked
{
    __asm
        di
        ld      hl, (_vid_off)
        ld      a, (_fw_port80)
        ld      e, a
        ld      a, #0x60
        out     (0x7F), a
        set     7, h
        ld      a, (hl)
        ld      (_vid_b0), a
        set     6, h
        ld      a, (hl)
        ld      (_vid_b1), a
        ld      a, e
        or      #0x44
        out     (0x80), a
        ld      a, (hl)
        ld      (_vid_b2), a
        ld      a, e
        out     (0x80), a
        xor     a
        out     (0x7F), a
        ei
        ret
    __endasm;
}

static void vid_write48(void) __naked
{
    __asm
        di
        ld      hl, (_vid_off)
        ld      a, (_vid_b0)
        ld      b, a
        ld      a, (_vid_b1)
        ld      c, a
        ld      a, (_vid_b2)
        ld      d, a
        ld      a, #0x03
        out     (0x7F), a
        set     7, h
        ld      (hl), b
        set     6, h
        ld      (hl), c
        ld      a, #0x05
        out     (0x7F), a
        ld      (hl), d
        xor     a
        out     (0x7F), a
        ei
        ret
    __endasm;
}

static void vid_read128_planes(void) __naked
{
    __asm
        di
        ld      hl, (_vid_off)
        call    _vid_read128
        ld      a, b
        ld      (_vid_b0), a
        ld      a, c
        ld      (_vid_b1), a
        ld      a, d
        ld      (_vid_b2), a
        ei
        ret
    __endasm;
}

static void vid_write128(void) __naked
{
    __asm
        di
        ld      hl, (_vid_off)
        ld      a, (_vid_b0)
        ld      b, a
        ld      a, (_vid_b1)
        ld      c, a
        ld      a, (_vid_b2)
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

/* The fills store four bytes a loop, E x 256 bytes a plane. */

/* vid_len / 4 stores of each plane byte from vid_off on. The latches that
 * write the video bank take writes away from user RAM, and with them the
 * stack: the three planes are filled in line, no calls. */
static void vid_fill48(void) __naked
{
    __asm
        di
        ld      a, #0x03
        out     (0x7F), a
        ld      hl, (_vid_off)
        set     7, h
        ld      a, (_vid_b0)
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
        ld      e, a
1$:    ld      (hl), e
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
        jr      nz, 1$
        ld      hl, (_vid_off)
        set     7, h
        set     6, h
        ld      a, (_vid_b1)
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
        ld      e, a
2$:    ld      (hl), e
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
        jr      nz, 2$
        ld      a, #0x05
        out     (0x7F), a
        ld      hl, (_vid_off)
        set     7, h
        set     6, h
        ld      a, (_vid_b2)
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
        ld      e, a
3$:    ld      (hl), e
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
        jr      nz, 3$
        xor     a
        out     (0x7F), a
        ld      a, (_fw_port80)
        and     #0xF3
        out     (0x80), a
        ei
        ret
    __endasm;
}

static void vid_fill128(void) __naked
{
    __asm
        di
        ld      a, #0xC0
        out     (0x82), a
        ld      hl, (_vid_off)
        ld      a, (_vid_b0)
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
        ld      e, a
1$:    ld      (hl), e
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
        jr      nz, 1$
        ld      hl, (_vid_off)
        set     6, h
        ld      a, (_vid_b1)
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
        ld      e, a
2$:    ld      (hl), e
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
        jr      nz, 2$
        ld      hl, (_vid_off)
        set     7, h
        ld      a, (_vid_b2)
        ld      bc, (_vid_len)
        srl     b
        rr      c
        srl     b
        rr      c
        ld      e, a
3$:    ld      (hl), e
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
        jr      nz, 3$
        ; the code that reads the video bank, into its place there
        ld      hl, #_vid_read128
        ld      de, #_vid_read128
        ld      bc, #_vid_bank_code_size
        ldir
        xor     a
        out     (0x82), a
        ld      a, (_fw_port80)
        and     #0xD3
        out     (0x80), a
        ei
        ret
    __endasm;
}

/* vid_len bytes (a multiple of 16) from vid_src to vid_off (addresses in
 * the video window): in bank 2, read and written under one latch. */
static void vid_copy2(void) __naked
{
    __asm
        ld      hl, (_vid_src)
        ld      de, (_vid_off)
        ld      bc, (_vid_len)
        di
        ld      a, #0x63        ; reads the video, writes bank 2 alone
        out     (0x7F), a
1$:
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        jp      pe, 1$
        xor     a
        out     (0x7F), a
        ei
        ret
    __endasm;
}

/* The same in bank 3 (green): reading it hides bank 2 from the display, so
 * it goes a pixel line (32 bytes) at a time, each right after line blanking
 * begins, and the display hardly ever sees it. vid_len is a multiple of 32. */
static void vid_copy3(void) __naked
{
    __asm
        ld      a, (_fw_port80)
        exx
        ld      e, a            ; the video latch as it stands, kept aside
        exx
        ld      hl, (_vid_src)
        ld      de, (_vid_off)
        ld      bc, (_vid_len)
1$:     di
        ld      a, #0x65        ; reads the video, writes bank 3 alone
        out     (0x7F), a
        exx
        ld      a, e
        exx
        or      #0x44           ; bank 2 hidden, wait for line blanking
        and     #0xF7
        out     (0x80), a
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        ldi
        exx
        ld      a, e
        exx
        out     (0x80), a
        xor     a
        out     (0x7F), a
        ei
        ld      a, b
        or      c
        jr      nz, 1$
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
        ld      a, #0xC0        ; its copy in the video bank, put back first
        out     (0x82), a
        ld      hl, #_vid_read128
        ld      de, #_vid_read128
        ld      bc, #_vid_bank_code_size
        ldir
        xor     a
        out     (0x82), a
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

void vid_fill(uint16_t off, uint16_t len, uint8_t colour)
{
    vid_off = off;
    vid_len = len;
    vid_b0 = (colour & 1) ? 0xFF : 0;
    vid_b1 = (colour & 2) ? 0xFF : 0;
    vid_b2 = (colour & 4) ? 0xFF : 0;
    if (fw_model == 2)
        vid_fill128();
    else
        vid_fill48();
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
    vid_b0 = with_bit(vid_b0, mask, colour & 1);
    vid_b1 = with_bit(vid_b1, mask, colour & 2);
    vid_b2 = with_bit(vid_b2, mask, colour & 4);
    vid_write();
    text_forget();
}

/* For each plane the byte is (line AND mask) XOR paper: the mask (low
 * byte) is ink XOR paper, 0 or 0xFF. */

/* Lines cell_first.. of cell_rows from vid_off down, 32 bytes a line; the
 * stack is not touched while a latch takes writes away from user RAM. */
static void vid_cell48(void) __naked
{
    __asm
        di
        ld      a, #0x03
        out     (0x7F), a
        ld      hl, (_vid_off)
        set     7, h
        ld      bc, (_cell_planes)
        ld      de, (_cell_first)
1$:    ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     de
        ld      a, l
        add     a, #32
        ld      l, a
        jr      nc, 2$
        inc     h
2$:    ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 1$
        ld      hl, (_vid_off)
        set     7, h
        set     6, h
        ld      bc, (_cell_planes + 2)
        ld      de, (_cell_first)
3$:    ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     de
        ld      a, l
        add     a, #32
        ld      l, a
        jr      nc, 4$
        inc     h
4$:    ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 3$
        ld      a, #0x05
        out     (0x7F), a
        ld      hl, (_vid_off)
        set     7, h
        set     6, h
        ld      bc, (_cell_planes + 4)
        ld      de, (_cell_first)
5$:    ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     de
        ld      a, l
        add     a, #32
        ld      l, a
        jr      nc, 6$
        inc     h
6$:    ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 5$
        xor     a
        out     (0x7F), a
        ei
        ret
    __endasm;
}

/* The same on the 128K, 64 bytes a line, planes 16 KiB apart. */
static void vid_cell128(void) __naked
{
    __asm
        di
        ld      a, #0xC0
        out     (0x82), a
        ld      hl, (_vid_off)
        ld      bc, (_cell_planes)
        ld      de, (_cell_first)
1$:    ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     de
        ld      a, l
        add     a, #64
        ld      l, a
        jr      nc, 2$
        inc     h
2$:    ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 1$
        ld      hl, (_vid_off)
        set     6, h
        ld      bc, (_cell_planes + 2)
        ld      de, (_cell_first)
3$:    ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     de
        ld      a, l
        add     a, #64
        ld      l, a
        jr      nc, 4$
        inc     h
4$:    ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 3$
        ld      hl, (_vid_off)
        set     7, h
        ld      bc, (_cell_planes + 4)
        ld      de, (_cell_first)
5$:    ld      a, (de)
        and     c
        xor     b
        ld      (hl), a
        inc     de
        ld      a, l
        add     a, #64
        ld      l, a
        jr      nc, 6$
        inc     h
6$:    ld      a, e
        cp      #<(_cell_rows + 10)
        jr      nz, 5$
        xor     a
        out     (0x82), a
        ei
        ret
    __endasm;
}

static uint16_t plane_mask(uint8_t bit)
{
    uint8_t on = (fw_ink & bit) ? 0xFF : 0, off = (fw_paper & bit) ? 0xFF : 0;
    return (uint16_t)((uint16_t)off << 8 | (uint8_t)(on ^ off));
}

void vid_cell(uint16_t off, uint8_t first)
{
    cell_planes[0] = plane_mask(1);
    cell_planes[1] = plane_mask(2);
    cell_planes[2] = plane_mask(4);
    cell_first = cell_rows + first;
    vid_off = off + (uint16_t)first * vid_stride();
    if (fw_model == 2)
        vid_cell128();
    else
        vid_cell48();
}

void vid_move(uint16_t dst, uint16_t src, uint16_t len)
{
    uint16_t plane, done;
    if (fw_model == 2) {
        /* in pieces, so that the frame interrupt waits little */
        vid_len = 640;
        for (plane = 0; plane < 0xC000; plane += 0x4000) {
            for (done = 0; done < len; done += 640) {
                vid_off = plane + dst + done;
                vid_src = plane + src + done;
                vid_copy128();
            }
        }
        return;
    }
    vid_len = len;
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
