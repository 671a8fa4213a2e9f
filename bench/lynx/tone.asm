; A tone for the machine benchmark: the speaker on, and port 0x84 swinging
; between two levels every 90 cycles or so, as often as the free firmware's
; SOUND loop changes it at its highest pitches. Interrupts stay off.
        org 0x0000
        di
        ld a,0x01               ; bit 0: the speaker on
        out (0x80),a
swing:
        ld a,0x0F
        out (0x84),a
        ld b,5
wait1:  djnz wait1
        ld a,0x30
        out (0x84),a
        ld b,5
wait2:  djnz wait2
        jp swing
