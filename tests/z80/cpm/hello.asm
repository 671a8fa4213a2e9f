; Console output through BDOS 9 and 2, an unknown BDOS call, then warm boot.
bdos    equ 5
        org 100h
        ld de, greeting
        ld c, 9
        call bdos
        ld e, '!'
        ld c, 2
        call bdos
        ld c, 0Bh       ; console status: not provided, must simply return
        call bdos
        ld e, 10
        ld c, 2
        call bdos
        jp 0
greeting:
        db "Hello, CP/M$"
