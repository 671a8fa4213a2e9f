; BDOS 9 on memory without a '$': the runner must stop after one pass.
        org 100h
        ld hl, 8000h    ; fill 8000h-FEFFh with 'x', no '$' anywhere
        ld (hl), 'x'
        ld de, 8001h
        ld bc, 7EFFh
        ldir
        ld de, 8000h
        ld c, 9
        call 5
        jp 0
