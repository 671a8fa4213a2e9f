; A small stand-in for the Lynx firmware, used by vorn's end-to-end tests.
; It boots, says which machine the memory decode makes it and which
; character-output address the loader patched, then echoes typed keys and
; shows the cursor keys as U, D, L and R, and obeys three commands:
;   save "name"   jumps into the (patched) ROM save routine at 0x0BCB
;   k             prints the key-rate byte the frame keeps at 0x6234
;   t, c          cassette: record a tone, count input edges (96K motor)
;   anything else prints "?"
; It only relies on the places the emulator patches: character output at
; 0x203C (48K/96K) or 0x3D26 (128K), the save routine at 0x0BCB and its
; return address 0x0C59. Interrupts stay off.

STACK       equ 0x9000
LINEBUF     equ 0x7000          ; typed line
LINELEN     equ 0x7080
LASTKEY     equ 0x7081
SHIFTSTATE  equ 0x7082
PREVBIT     equ 0x7083
RAMCODE     equ 0x8800          ; the 128K probe runs from RAM
PROG        equ 0x6500          ; a fake BASIC program for SAVE
BASSTART    equ 0x61FA
BASEND      equ 0x61FC
KEYRATE_HI  equ 0x6234

        org 0x0000
start:
        di
        ld sp,STACK
        ; the BASIC program SAVE writes: 16 known bytes
        ld hl,progdata
        ld de,PROG
        ld bc,16
        ldir
        ld hl,PROG
        ld (BASSTART),hl
        ld hl,PROG+15
        ld (BASEND),hl
        xor a
        ld (LINELEN),a
        ld (LASTKEY),a

        ; LYNX through the console's special codes 243..246
        ld a,243
        call putc
        ld a,244
        call putc
        ld a,245
        call putc
        ld a,246
        call putc
        ld hl,msg_testrom
        call puts
        call machine
        call puts
        ld hl,msg_via203c
        ld a,(0x3D26)
        cp 0xD3
        jr nz,banner_via
        ld hl,msg_via3d26
banner_via:
        call puts
        ld a,13
        call putc
        ld a,'>'
        call putc

main_loop:
        call scan
        or a
        jr z,no_key
        ld b,a
        ld a,(LASTKEY)
        or a
        jr nz,main_loop         ; still the same press
        ld a,b
        ld (LASTKEY),a
        call handle_char
        jr main_loop
no_key:
        ld (LASTKEY),a
        jr main_loop

; ---- which machine: HL = its name -------------------------------------------
; 48K folds 0x4000 onto 0x6000; the 128K shows RAM under the ROM with
; bank latch 0x08 on port 0x82, the 96K ignores that port.
machine:
        ld a,0xAA
        ld (0x6000),a
        ld a,0x55
        ld (0x4000),a
        ld a,(0x6000)
        cp 0x55
        ld hl,msg_48k
        ret z
        ld hl,probe
        ld de,RAMCODE
        ld bc,probe_end-probe
        ldir
        call RAMCODE
        cp 0x55
        ld hl,msg_128k
        ret z
        ld hl,msg_96k
        ret

probe:
        ld a,0x08
        out (0x82),a
        ld a,(0x4000)
        ld b,a
        xor a
        out (0x82),a
        ld a,b
        ret
probe_end:

; ---- keys --------------------------------------------------------------------
handle_char:
        cp 13
        jr z,hc_return
        cp 8
        jr z,hc_delete
        ld b,a
        ld a,(LINELEN)
        cp 64
        ret nc
        ld e,a
        ld d,0
        ld hl,LINEBUF
        add hl,de
        ld (hl),b
        inc a
        ld (LINELEN),a
        ld a,b
        jp putc
hc_delete:
        ld a,(LINELEN)
        or a
        ret z
        dec a
        ld (LINELEN),a
        ld a,22
        jp putc
hc_return:
        ld a,13
        call putc
        call command
        xor a
        ld (LINELEN),a
        ld a,'>'
        jp putc

command:
        ld a,(LINELEN)
        or a
        ret z
        ld hl,LINEBUF
        ld de,word_save
        ld b,5
cmd_cmp:
        ld a,(de)
        cp (hl)
        jr nz,cmd_not_save
        inc hl
        inc de
        djnz cmd_cmp
        ; DE = the opening quote of the name, Z set: into the save routine
        ld de,LINEBUF+5
        xor a
        jp 0x0BCB
cmd_not_save:
        ld a,(LINELEN)
        cp 1
        jr nz,cmd_unknown
        ld a,(LINEBUF)
        cp 'k'
        jr nz,cmd_unknown
        ld a,(KEYRATE_HI)
        call puthex
        ld a,13
        jp putc
cmd_unknown:
        jp cmd_more             ; the cassette commands live behind the tables;
        defs 7                  ; this keeps every address below where it was

after_save:
        ld sp,STACK
        ld hl,msg_saved
        call puts
        xor a
        ld (LINELEN),a
        ld a,'>'
        call putc
        jp main_loop

no_trap:
        ld sp,STACK
        ld hl,msg_notrap
        call puts
        jp main_loop

; A = the typed character, 0 when no key; SHIFT picks the second table.
scan:
        ld c,0x80
        ld b,0
        in a,(c)
        ld (SHIFTSTATE),a
        ld hl,keytab
scan_row:
        in a,(c)
        ld d,a
        ld e,8
scan_bit:
        rr d
        jr c,scan_next
        ld a,(hl)
        or a
        jr nz,scan_got
scan_next:
        inc hl
        dec e
        jr nz,scan_bit
        inc b
        ld a,b
        cp 10
        jr nz,scan_row
        xor a
        ret
scan_got:
        ld a,(SHIFTSTATE)
        bit 7,a
        jr nz,scan_plain
        ld de,80
        add hl,de
scan_plain:
        ld a,(hl)
        ret

; ---- output --------------------------------------------------------------------
; Character output goes to whichever routine the loader patched.
putc:
        push af
        ld a,(0x3D26)
        cp 0xD3
        jr z,putc_3d26
        pop af
        jp 0x203C
putc_3d26:
        pop af
        jp 0x3D26

puts:
        ld a,(hl)
        or a
        ret z
        call putc
        inc hl
        jr puts

puthex:
        push af
        rrca
        rrca
        rrca
        rrca
        call puthex_digit
        pop af
puthex_digit:
        and 0x0F
        add a,'0'
        cp '9'+1
        jr c,puthex_out
        add a,'A'-'9'-1
puthex_out:
        jp putc

; ---- data ----------------------------------------------------------------------
msg_testrom:  defb " TESTROM ",0
msg_48k:      defb "48K",0
msg_96k:      defb "96K",0
msg_128k:     defb "128K",0
msg_via203c:  defb " VIA 203C",0
msg_via3d26:  defb " VIA 3D26",0
msg_saved:    defb "SAVED",13,0
msg_notrap:   defb "NO TRAP",13,0
word_save:    defb "save "
progdata:     defb 10,0,"PRINT 42",0,0,0,0,0,0xFF

; row-major, eight keys a row; 0 = no character (ESC, SHIFT, CONTROL); the
; cursor keys show as U, D, L, R
keytab:
        defb '1',0,0,0,'U','D',0,0
        defb '3','4','e','x','d','c',0,0
        defb '2','q','w','z','s','a',0,0
        defb '5','r','t','v','g','f',0,0
        defb '6','y','h',' ','n','b',0,0
        defb '7','8','u','m',0,'j',0,0
        defb '9','i','o',',',0,'k',0,0
        defb '0','p','l','.',0,';',0,0
        defb '-','@','[','/',0,':',0,0
        defb 8,']','L',13,0,'R',0,0
keytab_shifted:
        defb '!',0,0,0,'U','D',0,0
        defb '#','$','e','x','d','c',0,0
        defb 34,'q','w','z','s','a',0,0
        defb '%','r','t','v','g','f',0,0
        defb '&','y','h',' ','n','b',0,0
        defb 39,'(','u','m',0,'j',0,0
        defb ')','i','o','<',0,'k',0,0
        defb '0','p','l','>',0,'+',0,0
        defb '=',92,'[','?',0,'*',0,0
        defb 8,']','L',13,0,'R',0,0

; ---- commands added later, kept here so that earlier addresses stay put -------
cmd_more:
        ld a,(LINELEN)
        cp 1
        jr nz,cmd_what
        ld a,(LINEBUF)
        cp 't'
        jr z,cmd_tone
        cp 'c'
        jr z,cmd_count
cmd_what:
        ld a,'?'
        call putc
        ld a,13
        jp putc

; ---- cassette: the 96K's video latch bit 1 runs the motor ------------------------
; t: records 16 square-wave cycles on the cassette output, 16 samples a
;    half-period (each OUT to 0x84 records two), then prints "T".
cmd_tone:
        ld a,0x02
        out (0x80),a            ; motor on, speaker bit clear
        ld b,32                 ; half-periods
        ld c,0x3F
tone_half:
        ld a,c
        ld e,8
tone_out:
        out (0x84),a
        dec e
        jr nz,tone_out
        ld a,c
        xor 0x3F
        ld c,a
        djnz tone_half
        xor a
        out (0x80),a            ; motor off
        ld a,'T'
        call putc
        ld a,13
        jp putc

; c: polls the cassette input 65536 times and prints how often it changed,
;    as four hexadecimal digits.
cmd_count:
        ld a,0x02
        out (0x80),a
        ld hl,0
        ld de,0
        ld bc,0x0080
        in a,(c)
        and 1
        ld (PREVBIT),a
count_loop:
        in a,(c)
        and 1
        push hl
        ld hl,PREVBIT
        cp (hl)
        ld (hl),a
        pop hl
        jr z,count_same
        inc hl
count_same:
        dec de
        ld a,d
        or e
        jr nz,count_loop
        xor a
        out (0x80),a
        ld a,h
        call puthex
        ld a,l
        call puthex
        ld a,13
        jp putc

; ---- the places the emulator patches -------------------------------------------
        org 0x0BCB              ; save routine: the trap replaces these bytes
        jp no_trap
        org 0x0C59              ; where the save trap resumes
        jp after_save
        org 0x203C              ; character output, 48K/96K
        ret
        org 0x3D26              ; character output, 128K
        ret
        org 0x4000              ; third part (96K/128K): not 0x55
        defb 0x00
        org 0x5FFF
        defb 0xFF
