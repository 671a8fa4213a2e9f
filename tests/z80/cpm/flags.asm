; Prints bits 5 and 3 of F after OR A with A = 28h, as a digit: "0" where
; they stay clear (lynx), "5" where F takes them from the result (exact).
        org 0100h
        ld a, 028h
        or a
        push af
        pop de
        ld a, e
        and 028h
        rrca
        rrca
        rrca
        add a, '0'
        ld e, a
        ld c, 2
        call 5
        jp 0
