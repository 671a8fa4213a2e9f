; CRC and running sums over a 4 KiB buffer, REPS times. Each pass fills the
; buffer from a 16-bit shift-register generator seeded with the last CRC,
; copies it with LDIR, and walks the copy with IX: a bitwise CRC-16 (poly
; 1021h, DJNZ over the bits), and three 16-bit sums built with ADD, ADC and
; SBC. Prints the CRC and the sums.
; The word at 0103h is the repetition count; a runner may patch it.
len     equ 4096
buf     equ 4000h
copy    equ 6000h
        org 100h
        jp start
reps:   dw 32
crc:    dw 0FFFFh
s1:     dw 0
s2:     dw 0
s3:     dw 0

start:  ld hl, (6)
        ld sp, hl
        ld bc, (reps)
again:  push bc
        call fill
        ld hl, buf
        ld de, copy
        ld bc, len
        ldir
        call walk
        pop bc
        dec bc
        ld a, b
        or c
        jr nz, again
        ld de, tcrc
        ld hl, (crc)
        call prlabel
        ld de, ts1
        ld hl, (s1)
        call prlabel
        ld de, ts2
        ld hl, (s2)
        call prlabel
        ld de, ts3
        ld hl, (s3)
        call prlabel
        jp 0

; The generator: HL shifted right; when a one falls out, taps B400h.
fill:   ld hl, (crc)
        ld a, h
        or l
        jr nz, fill0
        inc hl                  ; never the all-zero state
fill0:  ld ix, buf
        ld bc, len
fill1:  srl h
        rr l
        jr nc, fill2
        ld a, h
        xor 0B4h
        ld h, a
fill2:  ld a, l
        rlca
        xor h
        ld (ix+0), a
        inc ix
        dec bc
        ld a, b
        or c
        jr nz, fill1
        ret

; Two bytes per step: CRC over both, then the sums over the word.
walk:   ld ix, copy
        ld c, len/2%256
        ld a, len/2/256
        ld (hi), a
walk1:  ld hl, (crc)
        ld a, (ix+0)
        call crcbyte
        ld a, (ix+1)
        call crcbyte
        ld (crc), hl
        ld e, (ix+0)
        ld d, (ix+1)
        ld hl, (s1)
        add hl, de
        ld (s1), hl
        ex de, hl               ; DE = s1
        ld hl, (s2)
        adc hl, de
        ld (s2), hl
        ld hl, (s3)
        sbc hl, de
        sla l
        rl h
        ld (s3), hl
        inc ix
        inc ix
        dec c
        jr nz, walk1
        ld a, (hi)
        dec a
        ld (hi), a
        jr nz, walk1
        ret

; HL = CRC-16 of HL and the byte in A.
crcbyte: xor h
        ld h, a
        ld b, 8
crc1:   add hl, hl
        jr nc, crc2
        ld a, h
        xor 10h
        ld h, a
        ld a, l
        xor 21h
        ld l, a
crc2:   djnz crc1
        ret

hi:     db 0
tcrc:   db "crc $"
ts1:    db "s1 $"
ts2:    db "s2 $"
ts3:    db "s3 $"

include "common.inc"
