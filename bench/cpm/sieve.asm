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

; One pass of the sieve; count = number of primes found.
sieve:  ld hl, flags
        ld de, flags+1
        ld bc, size-1
        ld (hl), 1
        ldir
        ld hl, 0
        ld (count), hl
        ld hl, flags            ; HL = &flags[i]
        ld bc, 0                ; BC = i
outer:  ld a, (hl)
        or a
        jr z, next
        push hl
        push bc
        ex de, hl               ; DE = &flags[i]
        ld h, b
        ld l, c
        add hl, hl
        inc hl
        inc hl
        inc hl                  ; HL = prime = i+i+3
        ex de, hl               ; DE = prime, HL = &flags[i]
        add hl, de              ; HL = &flags[i+prime]
        ld bc, flags+size
strike: push hl
        or a
        sbc hl, bc
        pop hl
        jr nc, struck
        ld (hl), 0
        add hl, de
        jr strike
struck: ld hl, (count)
        inc hl
        ld (count), hl
        pop bc
        pop hl
next:   inc hl
        inc bc
        ld a, b
        cp size/256
        jr nz, outer
        ld a, c
        cp size%256
        jr nz, outer
        ret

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
