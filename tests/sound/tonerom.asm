; A stand-in firmware for the sound tests: it turns the speaker on and plays
; a square wave at once, for ever. Port 0x84 swings between 0x0F and 0x30
; (either side of the rest level 0x20 on every model) every HALF cycles,
; counted from one OUT to the next; interrupts stay off, so nothing else
; takes time.
HALF    equ 2435                ; 13 * DELAY + 30
DELAY   equ 185

        org 0x0000
        di
        ld a,0x20
        out (0x84),a
        ld a,0x01               ; bit 0: the speaker on
        out (0x80),a
swing_low:
        ld a,0x0F               ; 7
        out (0x84),a            ; 11
        ld b,DELAY              ; 7
wait1:  djnz wait1              ; 13 * DELAY - 5
        jp swing_high                 ; 10
swing_high:
        ld a,0x30               ; 7
        out (0x84),a            ; 11
        ld b,DELAY              ; 7
wait2:  djnz wait2              ; 13 * DELAY - 5
        jp swing_low                  ; 10
