; Sieve of Eratosthenes below 256, run ROUNDS times, then the primes are
; printed in decimal. Exercises LDIR, indexed loads, 16-bit arithmetic,
; DAA-free division, calls and conditional jumps.
bdos    equ 5
rounds  equ 200
        org 100h
        ld sp, stack
        ld bc, rounds
again:  push bc
        call sieve
        pop bc
        dec bc
        ld a, b
        or c
        jr nz, again
        ; print every n with flags[n] = 1
        ld ix, flags
        ld b, 0         ; n
print:  ld a, (ix+0)
        or a
        call nz, number
        inc ix
        inc b
        jr nz, print
        ld e, 13
        call putc
        ld e, 10
        call putc
        jp 0

; flags[0..255] = 1, then strike the multiples.
sieve:  ld hl, flags
        ld (hl), 1
        ld de, flags+1
        ld bc, 255
        ldir
        xor a
        ld (flags), a
        ld (flags+1), a
        ld c, 2         ; p
next_p: ld h, flags/256
        ld l, c
        ld a, (hl)
        or a
        jr z, skip
        ld a, c
strike: add a, c        ; multiples of p below 256
        jr c, skip
        ld l, a
        ld (hl), 0
        jr strike
skip:   inc c
        ld a, c
        cp 16           ; p*p < 256
        jr nz, next_p
        ret

; Prints B in decimal and a blank; keeps B and IX.
number: push bc
        ld a, b
        ld c, 0         ; digits pushed
div10:  ld d, 0         ; quotient
sub10:  cp 10
        jr c, done10
        sub 10
        inc d
        jr sub10
done10: add a, '0'
        push af
        inc c
        ld a, d
        or a
        jr nz, div10
emit:   pop af
        ld e, a
        push bc
        call putc
        pop bc
        dec c
        jr nz, emit
        ld e, ' '
        call putc
        pop bc
        ret

putc:   push bc
        push ix
        ld c, 2
        call bdos
        pop ix
        pop bc
        ret

        ds 64
stack:
        org (($ + 255) / 256) * 256
flags:  ds 256
