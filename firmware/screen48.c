/* Video memory on the 48K and 96K: planes of 8 KiB, 32 bytes a line, all
 * seen through the folded video window: blue at 0x8000 and red at 0xC000 in
 * bank 2, green at 0xC000 in bank 3. Bank latch 0x60 reads video, 0x03
 * writes bank 2 only, 0x05 bank 3 only; bank 3 is read with bank 2 hidden by
 * the video latch, after a wait for line blanking so that the display hardly
 * ever sees it. The latches that write video memory take writes away from
 * user RAM, and with them the stack: nothing here calls while one is set.
 * screen.c calls these with their arguments in vid_off, vid_src, vid_len
 * and vid_b (blue, red, green). */
#include "bint.h"
#include "lynx.h"

void vid_read48(void) __naked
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
        ld      (_vid_b), a
        set     6, h
        ld      a, (hl)
        ld      (_vid_b + 1), a
        ld      a, e
        or      #0x44
        out     (0x80), a
        ld      a, (hl)
        ld      (_vid_b + 2), a
        ld      a, e
        out     (0x80), a
        xor     a
        out     (0x7F), a
        ei
        ret
    __endasm;
}

void vid_write48(void) __naked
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

/* vid_len bytes (a multiple of 16) from vid_src to vid_off (addresses in
 * the video window): in bank 2, read and written under one latch. */
void vid_copy2(void) __naked
{
    __asm
        ld      hl, (_vid_src)
        ld      de, (_vid_off)
        ld      bc, (_vid_len)
        di
        ld      a, #0x63        ; reads the video, writes bank 2 alone
        out     (0x7F), a
1$:
        .rept   16
        ldi
        .endm
        jp      pe, 1$
        xor     a
        out     (0x7F), a
        ei
        ret
    __endasm;
}

/* The same in bank 3 (green). Reading it hides bank 2 from the display, so
 * it goes two pixel lines (64 bytes) at a time, each right after line
 * blanking begins: the display hardly ever sees it. Four such pieces run
 * under one bank latch, with the interrupts off, between the frame
 * interrupt's chances. vid_len is a multiple of 64. */
void vid_copy3(void) __naked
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
        ld      d, #4           ; pieces under this latch
        exx
2$:     exx
        ld      a, e
        exx
        or      #0x44           ; bank 2 hidden, wait for line blanking
        and     #0xF7
        out     (0x80), a
        .rept   64
        ldi
        .endm
        exx
        ld      a, e
        out     (0x80), a       ; bank 2 shown again
        exx
        jp      po, 3$          ; the last LDI left BC at 0: all copied
        exx
        dec     d
        exx
        jp      nz, 2$
3$:     xor     a
        out     (0x7F), a
        ei
        ld      a, b
        or      c
        jp      nz, 1$
        ret
    __endasm;
}
