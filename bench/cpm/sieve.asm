; Prime sieve over the odd numbers 3..16383 (8190 flags), REPS times. Prints
; the prime count and a checksum of every flag array it produced.
; The word at 0103h is the repetition count; a runner may patch it.
size    equ 8190
flags   equ 4000h
        org 100h
        jp start
reps:   dw 24
count:  dw 0
csum:   dw 0

start:  ld hl, (6)
        ld sp, hl
        ld bc, (reps)
again:  push bc
        call sieve
        call check
        pop bc
        dec bc
        ld a, b
        or c
        jr nz, again
        ld de, tcount
        ld hl, (count)
        call prlabel
        ld de, tcsum
        ld hl, (csum)
        call prlabel
        jp 0

include "sieve.inc"

; csum = csum rotated left, plus each flag, over the array, plus the count.
check:  ld hl, (csum)
        ld ix, flags
        ld de, size
chk1:   add hl, hl
        jr nc, chk2
        inc l
chk2:   ld a, (ix+0)
        add a, l
        ld l, a
        ld a, h
        adc a, 0
        ld h, a
        inc ix
        dec de
        ld a, d
        or e
        jr nz, chk1
        ld de, (count)
        add hl, de
        ld (csum), hl
        ret

tcount: db "primes $"
tcsum:  db "checksum $"

include "common.inc"
