/* Video memory on the 48K and 96K: planes of 8 KiB, 32 bytes a line, all
 * seen through the folded video window: blue at 0x8000 and red at 0xC000 in
 * bank 2, green at 0xC000 in bank 3. Bank latch 0x60 reads video, 0x03
 * writes bank 2 only, 0x05 bank 3 only; bank 3 is read with bank 2 hidden by
 * the video latch, after a wait for line blanking so that the display hardly
 * ever sees it. The latches that write video memory take writes away from
 * user RAM, and with them the stack: nothing here calls while one is set.
 * screen.c calls these with their arguments in vid_off, vid_src, vid_len,
 * vid_b0..vid_b2 and cell_planes. */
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

void vid_write48(void) __naked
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

/* vid_len / 4 stores of each plane byte from vid_off on. The latches that
 * write the video bank take writes away from user RAM, and with them the
 * stack: the three planes are filled in line, no calls. */
void vid_fill48(void) __naked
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

/* Lines cell_first.. of cell_rows from vid_off down, 32 bytes a line; the
 * stack is not touched while a latch takes writes away from user RAM. */
void vid_cell48(void) __naked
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
