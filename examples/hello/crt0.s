;; Start-up for a C program that vorn puts into the Lynx's RAM with --load
;; and starts with --pc _start, while the free firmware waits at its prompt.
;; It keeps the firmware's stack and interrupts, clears the variables, copies
;; the initialised ones, runs main and hands main's result to vorn: a monitor
;; script waits for _vorn_exit and ends vorn with status A (run.mon).
        .module crt0
        .globl  _main
        .globl  s__DATA, l__DATA, s__INITIALIZER, l__INITIALIZER, s__INITIALIZED

        ;; The areas in the order the linker lays them out: code and its
        ;; constants from --code-loc, variables from --data-loc.
        .area   _CODE
        .area   _INITIALIZER
        .area   _HOME
        .area   _GSINIT
        .area   _GSFINAL
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP

        .area   _CODE
_start::
        ld      hl, #s__DATA
        ld      bc, #l__DATA
1$:     ld      a, b
        or      a, c
        jr      z, 2$
        ld      (hl), #0
        inc     hl
        dec     bc
        jr      1$
2$:     ld      bc, #l__INITIALIZER
        ld      a, b
        or      a, c
        jr      z, 3$
        ld      de, #s__INITIALIZED
        ld      hl, #s__INITIALIZER
        ldir
3$:     call    gsinit
        call    _main
        ;; main's int comes back in DE; its low byte is the status.
        ld      a, e
_vorn_exit::
        jr      _vorn_exit

;; putchar for SDCC's printf: the Lynx's character output is OUT (0x94),A,
;; where vorn's serial console prints it; the Lynx's new line is 13.
_putchar::
        ld      a, l
        cp      a, #10
        jr      nz, 4$
        ld      a, #13
4$:     out     (0x94), a
        ex      de, hl
        ret

        .area   _GSINIT
gsinit::
        .area   _GSFINAL
        ret
