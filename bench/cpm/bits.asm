; Bit-matrix work over a 2 KiB buffer, REPS times, nearly all of it in
; indexed and CB instructions. Each pass fills the buffer from a 16-bit
; shift-register generator (through IY), transposes every 8x8 bit block into a
; second buffer (RLC (IX+d) and RL C, eight rotations leaving the source as it
; was), then walks both with IX and IY: a rotating 16-bit sum of their XOR and
; a count of the set bits of the transposed bytes by BIT n,(IY+0). Prints the
; sum and the count.
; The word at 0103h is the repetition count; a runner may patch it.
len     equ 2048
buf     equ 4000h
tbuf    equ 5000h
        org 100h
        jp start
reps:   dw 48
sum:    dw 0
ones:   dw 0
seed:   dw 0ACE1h

start:  ld hl, (6)
        ld sp, hl
        ld bc, (reps)
again:  push bc
        call fill
        call transp
        call count
        pop bc
        dec bc
        ld a, b
        or c
        jr nz, again
        ld de, tsum
        ld hl, (sum)
        call prlabel
        ld de, tones
        ld hl, (ones)
        call prlabel
        jp 0

; The generator: HL shifted right; when a one falls out, taps B400h. The low
; byte of each state is stored; the last state seeds the next pass.
fill:   ld hl, (seed)
        ld iy, buf
        ld bc, len
fill1:  srl h
        rr l
        jr nc, fill2
        ld a, h
        xor 0B4h
        ld h, a
fill2:  ld (iy+0), l
        inc iy
        dec bc
        ld a, b
        or c
        jr nz, fill1
        ld (seed), hl
        ret

; Output byte k of a block holds bit 7-k of its eight rows, row 0 in bit 7.
transp: ld ix, buf
        ld iy, tbuf
        ld b, len/8%256
tr1:    ld e, 8
tr2:    rlc (ix+0)
        rl c
        rlc (ix+1)
        rl c
        rlc (ix+2)
        rl c
        rlc (ix+3)
        rl c
        rlc (ix+4)
        rl c
        rlc (ix+5)
        rl c
        rlc (ix+6)
        rl c
        rlc (ix+7)
        rl c
        ld (iy+0), c
        inc iy
        dec e
        jr nz, tr2
        ld de, 8
        add ix, de
        djnz tr1
        ret

; sum = (sum rotated left) + (source XOR transposed); ones += set bits.
count:  ld ix, buf
        ld iy, tbuf
        ld hl, (sum)
        ld de, (ones)
        ld bc, len
cnt1:   sla l
        rl h
        jr nc, cnt2
        inc l
cnt2:   ld a, (iy+0)
        xor (ix+0)
        add a, l
        ld l, a
        jr nc, cnt3
        inc h
cnt3:   bit 0, (iy+0)
        jr z, bit0
        inc de
bit0:   bit 1, (iy+0)
        jr z, bit1
        inc de
bit1:   bit 2, (iy+0)
        jr z, bit2
        inc de
bit2:   bit 3, (iy+0)
        jr z, bit3
        inc de
bit3:   bit 4, (iy+0)
        jr z, bit4
        inc de
bit4:   bit 5, (iy+0)
        jr z, bit5
        inc de
bit5:   bit 6, (iy+0)
        jr z, bit6
        inc de
bit6:   bit 7, (iy+0)
        jr z, bit7
        inc de
bit7:   inc ix
        inc iy
        dec bc
        ld a, b
        or c
        jr nz, cnt1
        ld (sum), hl
        ld (ones), de
        ret

tsum:   db "sum $"
tones:  db "ones $"

include "common.inc"
