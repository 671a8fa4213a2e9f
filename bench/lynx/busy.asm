; A busy 48K ROM for the machine benchmark. It runs the benchmark's sieve
; (on fewer flags, so that a pass is shorter than a held key), then scans the
; keyboard rows and counts key presses, then writes a stripe of video memory
; through the bank latch. The frame interrupt (IM 1) counts frames.
; RAM variables sit at the top of the 16 KiB of user RAM (6000h-9FFFh).
size    equ 2046
flags   equ 8000h           ; clear of the key-rate byte the frame writes at 6233h
count   equ 9F00h
keys    equ 9F02h           ; key presses seen
held    equ 9F04h           ; 1 while a key is down
frames  equ 9F06h           ; frame interrupts taken
passes  equ 9F08h           ; sieve passes done
stripe  equ 9F0Ah           ; next video byte

        org 0
        di
        ld sp, count
        ld hl, 0
        ld (keys), hl
        ld (held), hl
        ld (frames), hl
        ld (passes), hl
        ld (stripe), hl
        im 1
        ei
        jp main

        ds 38h-$, 0
isr:    push hl
        ld hl, (frames)
        inc hl
        ld (frames), hl
        pop hl
        ei
        reti

main:   call sieve
        call scan
        call video
        ld hl, (passes)
        inc hl
        ld (passes), hl
        jr main

; A key is counted when some row shows a pressed bit after none did.
scan:   ld bc, 0080h            ; B = row, C = 80h
        ld d, 0FFh
scan1:  in a, (c)
        and d
        ld d, a
        inc b
        ld a, b
        cp 10
        jr nz, scan1
        ld hl, held
        ld a, d
        inc a
        jr z, up                ; every row reads FFh
        ld a, (hl)
        or a
        ret nz
        ld (hl), 1
        ld hl, (keys)
        inc hl
        ld (keys), hl
        ret
up:     ld (hl), 0
        ret

; 32 bytes into video bank 2: bank latch 03h sends writes to bank 2 alone,
; so the stack is out of reach meanwhile and interrupts stay off.
video:  ld hl, (stripe)
        ld a, h
        and 1Fh
        or 0A0h
        ld h, a
        di
        ld b, 32
        ld a, 03h
        out (7Fh), a
vid1:   ld (hl), l
        inc hl
        djnz vid1
        xor a
        out (7Fh), a
        out (80h), a            ; video latch: both banks shown
        ei
        ld (stripe), hl
        ret

include "../cpm/sieve.inc"
