;; Start-up code and every byte at a fixed address: the reset and interrupt
;; entries, the tape hooks the emulator traps, and the character output
;; routine at both of its patch points. Everything else is placed by the
;; linker into the gaps between them (see CMakeLists.txt).
        .module crt0
        .globl  _fw_start, _fw_loaded, _fw_autorun
        .globl  _fw_ticks, _fw_stack_top, _fw_entry_arg
        .globl  s__DATA, s__INITIALIZER, l__INITIALIZER, s__INITIALIZED

        .area   _HEADER (ABS)

        .org    0x0000
        di
        jp      boot

        ;; Frame interrupt (IM 1): only counted, the line editor uses it.
        .org    0x0038
        push    af
        ld      a, (_fw_ticks)
        inc     a
        ld      (_fw_ticks), a
        pop     af
        ei
        reti

        .org    0x0066
        retn

boot:
        ;; The 48K's RAM ends at 0x9FFF and folds 0xA000 onto 0x8000; the
        ;; 96K and 128K have RAM up to 0xFFFF.
        ld      a, #0x55
        ld      (0x8000), a
        ld      a, #0xAA
        ld      (0xA000), a
        ld      a, (0x8000)
        ld      hl, #0xA000
        cp      #0xAA
        jr      z, 1$
        ld      hl, #0x0000
1$:     ld      sp, hl
        ;; zero the variables, then copy the initialised ones
        push    hl
        ld      hl, #s__DATA
        ld      de, #_fw_ram_end
2$:     ld      (hl), #0
        inc     hl
        ld      a, l
        cp      e
        jr      nz, 2$
        ld      a, h
        cp      d
        jr      nz, 2$
        ld      bc, #l__INITIALIZER
        ld      a, b
        or      c
        jr      z, 3$
        ld      de, #s__INITIALIZED
        ld      hl, #s__INITIALIZER
        ldir
3$:     pop     hl
        ld      (_fw_stack_top), hl
        call    gsinit
        im      1
        ei
        call    _fw_start
        jr      .

        ;; Tape hooks. 0x0B65 is made a RET by the emulator: keep it one.
        .org    0x0B65
        ret

        ;; Save: DE = the quoted name. The emulator traps the OUT to port
        ;; 0x93, writes the file and continues at 0x0C59.
        .org    0x0BC1
        xor     a               ; Z set: fall into the trapped code
        .db     0, 0, 0, 0, 0, 0, 0, 0, 0
        ;; 0x0BCB
        .db     0x20, 0xF4      ; jr nz, 0x0BC1
        ld      bc, #0x0093
        out     (c), a
        nop
        nop
        ret                     ; 0x0BD4: no emulator trap, nothing saved

        .org    0x0C59
        ret                     ; back behind the save routine

        ;; Load: the emulator turns 0x0C92 (128K) or 0x0C95 (48K, 96K) into
        ;; a jump-to-self and waits there; our own bytes are the same loop.
        .org    0x0C92
        jr      0x0C95
        .db     0
        .org    0x0C95
        jp      0x0C95

        ;; A program was loaded; DE = where to run it.
        .org    0x0CC1
        jp      autorun

        .org    0x0CD4
        .db     0, 0, 0         ; a jump-to-self on the 48K and 96K

        .org    0x0CD7
autorun:
        ld      (_fw_entry_arg), de
        ld      sp, (_fw_stack_top)
        im      1
        ei
        call    _fw_autorun
        jr      .

        ;; A program was loaded, nothing to run.
        .org    0x0CFB
        jp      loaded
loaded:
        ld      sp, (_fw_stack_top)
        im      1
        ei
        call    _fw_loaded
        jr      .

        ;; Patched to returns by the emulator; never called by us.
        .org    0x0D3D
        .db     0xFF, 0xFF, 0xFF
        .org    0x0D67
        .db     0xFF, 0xFF, 0xFF
        .org    0x0D76
        .db     0xFF, 0xFF, 0xFF

        ;; Character output, A = the character. The emulator patches one of
        ;; the two into OUT (0x94),A; RET, depending on the machine.
        .org    0x203C
        jp      0x3D26
        .org    0x3D26
        out     (0x94), a
        ret

        ;; 128K: the three plane bytes at HL (offset in the first plane) into
        ;; B, C, D. The 128K reads its video bank only where the ROM is off,
        ;; so the OUT that turns the ROM off continues in a copy of this
        ;; routine that the screen code puts into the video bank at the
        ;; same address, behind the first plane's last visible line; the
        ;; OUT that turns the ROM back on continues here, at the RET.
        ;; Interrupts must be off.
        .org    0x3E00
_vid_read128::
        ld      a, #0x0A        ; ROM off, reads from bank 2, writes to bank 1
        out     (0x82), a
        ld      b, (hl)
        set     6, h
        ld      c, (hl)
        res     6, h
        set     7, h
        ld      d, (hl)
        xor     a
        out     (0x82), a
        ret

        ;; 128K: BC bytes (a multiple of 16) from HL to DE in the video bank,
        ;; the same way.
_vid_move128::
        ld      a, #0xCA        ; ROM off, reads and writes bank 2 alone
        out     (0x82), a
1$:
        .rept   16
        ldi
        .endm
        jp      pe, 1$
        xor     a
        out     (0x82), a
        ret
_vid_bank_code_size == . - _vid_read128

        ;; A jump-to-self on the 48K and 96K.
        .org    0x3F62
        .db     0xFF, 0xFF, 0xFF

        ;; Relocatable areas, in the order the linker lays them out.
        .area   _HOME
        .area   _CODE
        .area   _INITIALIZER
        .area   _GSINIT
        .area   _GSFINAL
        .area   _CODE2
        .area   _CODE3
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP
        .area   _RAMEND

        .area   _GSINIT
gsinit::
        .area   _GSFINAL
        ret

        .area   _RAMEND
_fw_ram_end::
