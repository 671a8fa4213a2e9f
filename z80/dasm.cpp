/*
 * Turns the bytes of one Z80 instruction into a line of assembler text and returns how many bytes
 * that line stands for. Z80_Dasm picks one of five mnemonic tables by the first byte, and for DD
 * and FD also by the second. It then expands the chosen table text one character at a time.
 * Upper-case placeholders pull operand bytes from the buffer and advance the byte count. A text
 * made of a single marker character turns the bytes into a data line instead. The result is built
 * in a local buffer and copied out cut to Z80_DASM_TEXT_SIZE, so dest must hold that many bytes.
 */
#include "z80/dasm.h"

#include <cstdio>
#include <cstring>

namespace {

// Table texts: lower-case mnemonics whose single blank pads the mnemonic
// column, and upper-case placeholders filled in from the instruction bytes:
//   B  next byte            W  next two bytes, little-endian
//   R  relative jump target X  (ix+d) with d the next byte
//   Y  (ix+d) with d the displacement of DD CB d op
//   I  index register name, so "Ih" and "Il" give "ixh", "ixl"
// A whole text "!", "#" or "@" marks bytes without an instruction: they are
// shown as data.

// Unprefixed page. The prefix slots hold their own names and are never looked up.
static const char* const mnemonic_main[256] = {
    //       x0            x1            x2            x3            x4            x5            x6            x7            x8            x9            xA            xB            xC            xD            xE            xF
    /* 0x */ "nop",        "ld bc,W",    "ld (bc),a",  "inc bc",     "inc b",      "dec b",      "ld b,B",     "rlca",       "ex af,af'",  "add hl,bc",  "ld a,(bc)",  "dec bc",     "inc c",      "dec c",      "ld c,B",     "rrca",
    /* 1x */ "djnz R",     "ld de,W",    "ld (de),a",  "inc de",     "inc d",      "dec d",      "ld d,B",     "rla",        "jr R",       "add hl,de",  "ld a,(de)",  "dec de",     "inc e",      "dec e",      "ld e,B",     "rra",
    /* 2x */ "jr nz,R",    "ld hl,W",    "ld (W),hl",  "inc hl",     "inc h",      "dec h",      "ld h,B",     "daa",        "jr z,R",     "add hl,hl",  "ld hl,(W)",  "dec hl",     "inc l",      "dec l",      "ld l,B",     "cpl",
    /* 3x */ "jr nc,R",    "ld sp,W",    "ld (W),a",   "inc sp",     "inc (hl)",   "dec (hl)",   "ld (hl),B",  "scf",        "jr c,R",     "add hl,sp",  "ld a,(W)",   "dec sp",     "inc a",      "dec a",      "ld a,B",     "ccf",
    /* 4x */ "ld b,b",     "ld b,c",     "ld b,d",     "ld b,e",     "ld b,h",     "ld b,l",     "ld b,(hl)",  "ld b,a",     "ld c,b",     "ld c,c",     "ld c,d",     "ld c,e",     "ld c,h",     "ld c,l",     "ld c,(hl)",  "ld c,a",
    /* 5x */ "ld d,b",     "ld d,c",     "ld d,d",     "ld d,e",     "ld d,h",     "ld d,l",     "ld d,(hl)",  "ld d,a",     "ld e,b",     "ld e,c",     "ld e,d",     "ld e,e",     "ld e,h",     "ld e,l",     "ld e,(hl)",  "ld e,a",
    /* 6x */ "ld h,b",     "ld h,c",     "ld h,d",     "ld h,e",     "ld h,h",     "ld h,l",     "ld h,(hl)",  "ld h,a",     "ld l,b",     "ld l,c",     "ld l,d",     "ld l,e",     "ld l,h",     "ld l,l",     "ld l,(hl)",  "ld l,a",
    /* 7x */ "ld (hl),b",  "ld (hl),c",  "ld (hl),d",  "ld (hl),e",  "ld (hl),h",  "ld (hl),l",  "halt",       "ld (hl),a",  "ld a,b",     "ld a,c",     "ld a,d",     "ld a,e",     "ld a,h",     "ld a,l",     "ld a,(hl)",  "ld a,a",
    /* 8x */ "add a,b",    "add a,c",    "add a,d",    "add a,e",    "add a,h",    "add a,l",    "add a,(hl)", "add a,a",    "adc a,b",    "adc a,c",    "adc a,d",    "adc a,e",    "adc a,h",    "adc a,l",    "adc a,(hl)", "adc a,a",
    /* 9x */ "sub b",      "sub c",      "sub d",      "sub e",      "sub h",      "sub l",      "sub (hl)",   "sub a",      "sbc a,b",    "sbc a,c",    "sbc a,d",    "sbc a,e",    "sbc a,h",    "sbc a,l",    "sbc a,(hl)", "sbc a,a",
    /* Ax */ "and b",      "and c",      "and d",      "and e",      "and h",      "and l",      "and (hl)",   "and a",      "xor b",      "xor c",      "xor d",      "xor e",      "xor h",      "xor l",      "xor (hl)",   "xor a",
    /* Bx */ "or b",       "or c",       "or d",       "or e",       "or h",       "or l",       "or (hl)",    "or a",       "cp b",       "cp c",       "cp d",       "cp e",       "cp h",       "cp l",       "cp (hl)",    "cp a",
    /* Cx */ "ret nz",     "pop bc",     "jp nz,W",    "jp W",       "call nz,W",  "push bc",    "add a,B",    "rst 00h",    "ret z",      "ret",        "jp z,W",     "cb",         "call z,W",   "call W",     "adc a,B",    "rst 08h",
    /* Dx */ "ret nc",     "pop de",     "jp nc,W",    "out (B),a",  "call nc,W",  "push de",    "sub B",      "rst 10h",    "ret c",      "exx",        "jp c,W",     "in a,(B)",   "call c,W",   "dd",         "sbc a,B",    "rst 18h",
    /* Ex */ "ret po",     "pop hl",     "jp po,W",    "ex (sp),hl", "call po,W",  "push hl",    "and B",      "rst 20h",    "ret pe",     "jp (hl)",    "jp pe,W",    "ex de,hl",   "call pe,W",  "ed",         "xor B",      "rst 28h",
    /* Fx */ "ret p",      "pop af",     "jp p,W",     "di",         "call p,W",   "push af",    "or B",       "rst 30h",    "ret m",      "ld sp,hl",   "jp m,W",     "ei",         "call m,W",   "fd",         "cp B",       "rst 38h",
};

// After CB.
static const char* const mnemonic_cb[256] = {
    //       x0            x1            x2            x3            x4            x5            x6            x7            x8            x9            xA            xB            xC            xD            xE            xF
    /* 0x */ "rlc b",      "rlc c",      "rlc d",      "rlc e",      "rlc h",      "rlc l",      "rlc (hl)",   "rlc a",      "rrc b",      "rrc c",      "rrc d",      "rrc e",      "rrc h",      "rrc l",      "rrc (hl)",   "rrc a",
    /* 1x */ "rl b",       "rl c",       "rl d",       "rl e",       "rl h",       "rl l",       "rl (hl)",    "rl a",       "rr b",       "rr c",       "rr d",       "rr e",       "rr h",       "rr l",       "rr (hl)",    "rr a",
    /* 2x */ "sla b",      "sla c",      "sla d",      "sla e",      "sla h",      "sla l",      "sla (hl)",   "sla a",      "sra b",      "sra c",      "sra d",      "sra e",      "sra h",      "sra l",      "sra (hl)",   "sra a",
    /* 3x */ "sll b",      "sll c",      "sll d",      "sll e",      "sll h",      "sll l",      "sll (hl)",   "sll a",      "srl b",      "srl c",      "srl d",      "srl e",      "srl h",      "srl l",      "srl (hl)",   "srl a",
    /* 4x */ "bit 0,b",    "bit 0,c",    "bit 0,d",    "bit 0,e",    "bit 0,h",    "bit 0,l",    "bit 0,(hl)", "bit 0,a",    "bit 1,b",    "bit 1,c",    "bit 1,d",    "bit 1,e",    "bit 1,h",    "bit 1,l",    "bit 1,(hl)", "bit 1,a",
    /* 5x */ "bit 2,b",    "bit 2,c",    "bit 2,d",    "bit 2,e",    "bit 2,h",    "bit 2,l",    "bit 2,(hl)", "bit 2,a",    "bit 3,b",    "bit 3,c",    "bit 3,d",    "bit 3,e",    "bit 3,h",    "bit 3,l",    "bit 3,(hl)", "bit 3,a",
    /* 6x */ "bit 4,b",    "bit 4,c",    "bit 4,d",    "bit 4,e",    "bit 4,h",    "bit 4,l",    "bit 4,(hl)", "bit 4,a",    "bit 5,b",    "bit 5,c",    "bit 5,d",    "bit 5,e",    "bit 5,h",    "bit 5,l",    "bit 5,(hl)", "bit 5,a",
    /* 7x */ "bit 6,b",    "bit 6,c",    "bit 6,d",    "bit 6,e",    "bit 6,h",    "bit 6,l",    "bit 6,(hl)", "bit 6,a",    "bit 7,b",    "bit 7,c",    "bit 7,d",    "bit 7,e",    "bit 7,h",    "bit 7,l",    "bit 7,(hl)", "bit 7,a",
    /* 8x */ "res 0,b",    "res 0,c",    "res 0,d",    "res 0,e",    "res 0,h",    "res 0,l",    "res 0,(hl)", "res 0,a",    "res 1,b",    "res 1,c",    "res 1,d",    "res 1,e",    "res 1,h",    "res 1,l",    "res 1,(hl)", "res 1,a",
    /* 9x */ "res 2,b",    "res 2,c",    "res 2,d",    "res 2,e",    "res 2,h",    "res 2,l",    "res 2,(hl)", "res 2,a",    "res 3,b",    "res 3,c",    "res 3,d",    "res 3,e",    "res 3,h",    "res 3,l",    "res 3,(hl)", "res 3,a",
    /* Ax */ "res 4,b",    "res 4,c",    "res 4,d",    "res 4,e",    "res 4,h",    "res 4,l",    "res 4,(hl)", "res 4,a",    "res 5,b",    "res 5,c",    "res 5,d",    "res 5,e",    "res 5,h",    "res 5,l",    "res 5,(hl)", "res 5,a",
    /* Bx */ "res 6,b",    "res 6,c",    "res 6,d",    "res 6,e",    "res 6,h",    "res 6,l",    "res 6,(hl)", "res 6,a",    "res 7,b",    "res 7,c",    "res 7,d",    "res 7,e",    "res 7,h",    "res 7,l",    "res 7,(hl)", "res 7,a",
    /* Cx */ "set 0,b",    "set 0,c",    "set 0,d",    "set 0,e",    "set 0,h",    "set 0,l",    "set 0,(hl)", "set 0,a",    "set 1,b",    "set 1,c",    "set 1,d",    "set 1,e",    "set 1,h",    "set 1,l",    "set 1,(hl)", "set 1,a",
    /* Dx */ "set 2,b",    "set 2,c",    "set 2,d",    "set 2,e",    "set 2,h",    "set 2,l",    "set 2,(hl)", "set 2,a",    "set 3,b",    "set 3,c",    "set 3,d",    "set 3,e",    "set 3,h",    "set 3,l",    "set 3,(hl)", "set 3,a",
    /* Ex */ "set 4,b",    "set 4,c",    "set 4,d",    "set 4,e",    "set 4,h",    "set 4,l",    "set 4,(hl)", "set 4,a",    "set 5,b",    "set 5,c",    "set 5,d",    "set 5,e",    "set 5,h",    "set 5,l",    "set 5,(hl)", "set 5,a",
    /* Fx */ "set 6,b",    "set 6,c",    "set 6,d",    "set 6,e",    "set 6,h",    "set 6,l",    "set 6,(hl)", "set 6,a",    "set 7,b",    "set 7,c",    "set 7,d",    "set 7,e",    "set 7,h",    "set 7,l",    "set 7,(hl)", "set 7,a",
};

// After ED; "!" marks a byte with no instruction of its own.
static const char* const mnemonic_ed[256] = {
    //       x0           x1           x2           x3           x4           x5           x6           x7           x8           x9           xA           xB           xC           xD           xE           xF
    /* 0x */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* 1x */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* 2x */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* 3x */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* 4x */ "in b,(c)",  "out (c),b", "sbc hl,bc", "ld (W),bc", "neg",       "retn",      "im 0",      "ld i,a",    "in c,(c)",  "out (c),c", "adc hl,bc", "ld bc,(W)", "!",         "reti",      "!",         "ld r,a",
    /* 5x */ "in d,(c)",  "out (c),d", "sbc hl,de", "ld (W),de", "!",         "!",         "im 1",      "ld a,i",    "in e,(c)",  "out (c),e", "adc hl,de", "ld de,(W)", "!",         "!",         "im 2",      "ld a,r",
    /* 6x */ "in h,(c)",  "out (c),h", "sbc hl,hl", "ld (W),hl", "!",         "!",         "!",         "rrd",       "in l,(c)",  "out (c),l", "adc hl,hl", "ld hl,(W)", "!",         "!",         "!",         "rld",
    /* 7x */ "in 0,(c)",  "out (c),0", "sbc hl,sp", "ld (W),sp", "!",         "!",         "!",         "!",         "in a,(c)",  "out (c),a", "adc hl,sp", "ld sp,(W)", "!",         "!",         "!",         "!",
    /* 8x */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* 9x */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* Ax */ "ldi",       "cpi",       "ini",       "outi",      "!",         "!",         "!",         "!",         "ldd",       "cpd",       "ind",       "outd",      "!",         "!",         "!",         "!",
    /* Bx */ "ldir",      "cpir",      "inir",      "otir",      "!",         "!",         "!",         "!",         "lddr",      "cpdr",      "indr",      "otdr",      "!",         "!",         "!",         "!",
    /* Cx */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* Dx */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* Ex */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
    /* Fx */ "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",         "!",
};

// After DD or FD; "@" marks a byte that has no indexed form, slot CB leads to the next page.
static const char* const mnemonic_xx[256] = {
    //       x0           x1           x2           x3           x4           x5           x6           x7           x8           x9           xA           xB           xC           xD           xE           xF
    /* 0x */ "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "add I,bc",  "@",         "@",         "@",         "@",         "@",         "@",
    /* 1x */ "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "add I,de",  "@",         "@",         "@",         "@",         "@",         "@",
    /* 2x */ "@",         "ld I,W",    "ld (W),I",  "inc I",     "inc Ih",    "dec Ih",    "ld Ih,B",   "@",         "@",         "add I,I",   "ld I,(W)",  "dec I",     "inc Il",    "dec Il",    "ld Il,B",   "@",
    /* 3x */ "@",         "@",         "@",         "@",         "inc X",     "dec X",     "ld X,B",    "@",         "@",         "add I,sp",  "@",         "@",         "@",         "@",         "@",         "@",
    /* 4x */ "@",         "@",         "@",         "@",         "ld b,Ih",   "ld b,Il",   "ld b,X",    "@",         "@",         "@",         "@",         "@",         "ld c,Ih",   "ld c,Il",   "ld c,X",    "@",
    /* 5x */ "@",         "@",         "@",         "@",         "ld d,Ih",   "ld d,Il",   "ld d,X",    "@",         "@",         "@",         "@",         "@",         "ld e,Ih",   "ld e,Il",   "ld e,X",    "@",
    /* 6x */ "ld Ih,b",   "ld Ih,c",   "ld Ih,d",   "ld Ih,e",   "ld Ih,h",   "ld Ih,l",   "ld h,X",    "ld Ih,a",   "ld Il,b",   "ld Il,c",   "ld Il,d",   "ld Il,e",   "ld Il,h",   "ld Il,l",   "ld l,X",    "ld Il,a",
    /* 7x */ "ld X,b",    "ld X,c",    "ld X,d",    "ld X,e",    "ld X,h",    "ld X,l",    "@",         "ld X,a",    "@",         "@",         "@",         "@",         "ld a,Ih",   "ld a,Il",   "ld a,X",    "@",
    /* 8x */ "@",         "@",         "@",         "@",         "add a,Ih",  "add a,Il",  "add a,X",   "@",         "@",         "@",         "@",         "@",         "adc a,Ih",  "adc a,Il",  "adc a,X",   "@",
    /* 9x */ "@",         "@",         "@",         "@",         "sub Ih",    "sub Il",    "sub X",     "@",         "@",         "@",         "@",         "@",         "sbc a,Ih",  "sbc a,Il",  "sbc a,X",   "@",
    /* Ax */ "@",         "@",         "@",         "@",         "and Ih",    "and Il",    "and X",     "@",         "@",         "@",         "@",         "@",         "xor Ih",    "xor Il",    "xor X",     "@",
    /* Bx */ "@",         "@",         "@",         "@",         "or Ih",     "or Il",     "or X",      "@",         "@",         "@",         "@",         "@",         "cp Ih",     "cp Il",     "cp X",      "@",
    /* Cx */ "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "fd cb",     "@",         "@",         "@",         "@",
    /* Dx */ "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",
    /* Ex */ "@",         "pop I",     "@",         "ex (sp),I", "@",         "push I",    "@",         "@",         "@",         "jp (I)",    "@",         "@",         "@",         "@",         "@",         "@",
    /* Fx */ "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "@",         "ld sp,I",   "@",         "@",         "@",         "@",         "@",         "@",
};

// Fourth byte of DD CB d op and FD CB d op; "#" marks an operation without a memory form.
static const char* const mnemonic_xx_cb[256] = {
    //       x0         x1         x2         x3         x4         x5         x6         x7         x8         x9         xA         xB         xC         xD         xE         xF
    /* 0x */ "#",       "#",       "#",       "#",       "#",       "#",       "rlc Y",   "#",       "#",       "#",       "#",       "#",       "#",       "#",       "rrc Y",   "#",
    /* 1x */ "#",       "#",       "#",       "#",       "#",       "#",       "rl Y",    "#",       "#",       "#",       "#",       "#",       "#",       "#",       "rr Y",    "#",
    /* 2x */ "#",       "#",       "#",       "#",       "#",       "#",       "sla Y",   "#",       "#",       "#",       "#",       "#",       "#",       "#",       "sra Y",   "#",
    /* 3x */ "#",       "#",       "#",       "#",       "#",       "#",       "sll Y",   "#",       "#",       "#",       "#",       "#",       "#",       "#",       "srl Y",   "#",
    /* 4x */ "#",       "#",       "#",       "#",       "#",       "#",       "bit 0,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "bit 1,Y", "#",
    /* 5x */ "#",       "#",       "#",       "#",       "#",       "#",       "bit 2,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "bit 3,Y", "#",
    /* 6x */ "#",       "#",       "#",       "#",       "#",       "#",       "bit 4,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "bit 5,Y", "#",
    /* 7x */ "#",       "#",       "#",       "#",       "#",       "#",       "bit 6,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "bit 7,Y", "#",
    /* 8x */ "#",       "#",       "#",       "#",       "#",       "#",       "res 0,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "res 1,Y", "#",
    /* 9x */ "#",       "#",       "#",       "#",       "#",       "#",       "res 2,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "res 3,Y", "#",
    /* Ax */ "#",       "#",       "#",       "#",       "#",       "#",       "res 4,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "res 5,Y", "#",
    /* Bx */ "#",       "#",       "#",       "#",       "#",       "#",       "res 6,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "res 7,Y", "#",
    /* Cx */ "#",       "#",       "#",       "#",       "#",       "#",       "set 0,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "set 1,Y", "#",
    /* Dx */ "#",       "#",       "#",       "#",       "#",       "#",       "set 2,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "set 3,Y", "#",
    /* Ex */ "#",       "#",       "#",       "#",       "#",       "#",       "set 4,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "set 5,Y", "#",
    /* Fx */ "#",       "#",       "#",       "#",       "#",       "#",       "set 6,Y", "#",       "#",       "#",       "#",       "#",       "#",       "#",       "set 7,Y", "#",
};

} // namespace

// Reads at most four bytes from buffer, for instance DD CB d op, DD 36 d n or ED 43 lo hi, so four
// readable bytes must follow the address being decoded. PC is the address of buffer[0] and is used
// only for relative jump targets. The return value is 1 to 4: the prefix and opcode bytes plus
// every operand byte a placeholder consumed.
int Z80_Dasm(const unsigned char* buffer, char* dest, unsigned int PC)
{
    // Would appear in the output only if an 'I' placeholder sat in a table outside the DD/FD
    // pages; in the tables shown, 'I' occurs only in mnemonic_xx.
    const char* index_name = "INTERNAL PROGRAM ERROR"; // only the DD/FD pages use it
    // Set only on the DD CB path, where d comes before the opcode byte rather than after it, so it
    // is saved here and read later by the 'Y' placeholder.
    unsigned displacement = 0;
    const char* text;
    // Starts as the number of prefix and opcode bytes. Each operand placeholder then adds what it
    // read, so it always indexes the next unread byte of buffer.
    int consumed;

    // Kept as unsigned so it can be passed straight to the "%02x" formats of the data lines below.
    const unsigned first = buffer[0];
    switch (first) {
    // CB and ED are two-byte pages with no displacement, so operands, if any, start at buffer[2].
    case 0xCB:
        text = mnemonic_cb[buffer[1]];
        consumed = 2;
        break;
    case 0xED:
        text = mnemonic_ed[buffer[1]];
        consumed = 2;
        break;
    // DD selects ix and FD selects iy. Both share the same tables and differ only in the name that
    // 'I', 'X' and 'Y' print.
    case 0xDD:
    case 0xFD:
        index_name = first == 0xDD ? "ix" : "iy";
        // DD CB d op: the displacement is the third byte and the operation the fourth. For
        // example, DD CB 05 C6 gives "set 0,Y", consumed 4, and finally "set    0,(ix+$05)".
        if (buffer[1] == 0xCB) {
            displacement = buffer[2];
            text = mnemonic_xx_cb[buffer[3]];
            consumed = 4;
        } else {
            // Because the CB case was taken above, slot CB of mnemonic_xx is never reached from
            // here. "@" texts come from this lookup.
            text = mnemonic_xx[buffer[1]];
            consumed = 2;
        }
        break;
    default:
        // The prefix slots of mnemonic_main are never looked up, since their four bytes are all
        // caught by the cases above.
        text = mnemonic_main[first];
        consumed = 1;
        break;
    }

    // Built in a roomy buffer and copied out bounded, so no table text can
    // overrun the caller's Z80_DASM_TEXT_SIZE.
    char out[64];
    // Always the length of the string in out. Every step below writes a fresh terminator after it,
    // so out stays a valid string throughout.
    std::size_t len = 0;
    // Stops at 63 characters and then drops the rest of s without notice, so a long text is cut
    // instead of overrunning out.
    auto append = [&](const char* s) {
        while (*s != '\0' && len + 1 < sizeof out)
            out[len++] = *s++;
        out[len] = '\0';
    };
    // d is a two's complement byte. Values below 0x80 print as +d, the rest as -(0x100-d). For
    // example, d=0x05 gives "(ix+$05)", d=0xFE gives "(ix-$02)" and d=0x80 gives "(ix-$80)".
    auto indexed = [&](unsigned d) {
        char part[32];
        std::snprintf(part, sizeof part, "(%s%c$%02x)", index_name, d < 0x80 ? '+' : '-',
                      d < 0x80 ? d : 0x100 - d);
        append(part);
    };
    // Makes out a valid empty string before anything is appended. The blank padding below writes
    // characters directly and relies on len already being correct.
    out[0] = '\0';

    // The table texts are all lower case apart from the placeholders, so upper-case letters in a
    // text are always read as operands and never copied.
    for (const char* p = text; *p != '\0'; ++p) {
        char part[32];
        switch (*p) {
        // The blank always follows the mnemonic directly, so len here is the mnemonic's length.
        // For "ld b,B", len is 2 and padding brings it to 7: "ld     b,$2a". Since len is at most
        // 5 before padding, filling to 7 stays inside out.
        case ' ':
            // Mnemonics of up to five letters get a fixed operand column.
            if (len <= 5) {
                while (len < 7) out[len++] = ' ';
                out[len] = '\0';
            } else {
                append(" ");
            }
            break;
        // One immediate byte. For example, 06 2A with text "ld b,B" reads buffer[1]=0x2A, prints
        // "$2a" and leaves consumed at 2.
        case 'B':
            std::snprintf(part, sizeof part, "$%02x", unsigned{buffer[consumed]});
            ++consumed;
            append(part);
            break;
        // Low byte first, as the processor stores it. For example, 21 34 12 with "ld hl,W" prints
        // "$1234" and returns 3.
        case 'W':
            std::snprintf(part, sizeof part, "$%04x",
                          unsigned{buffer[consumed]} | unsigned{buffer[consumed + 1]} << 8);
            consumed += 2;
            append(part);
            break;
        // The offset is signed and counts from the end of the two-byte jump, hence PC+2. For
        // example, PC=0x1000 with 18 FE gives e=-2 and the target 0x1000 (a jump to itself). The
        // mask wraps at 64 KiB: PC=0xFFFF with e=+5 gives 0x0006.
        case 'R': {
            const int e = static_cast<signed char>(buffer[consumed]);
            ++consumed;
            std::snprintf(part, sizeof part, "$%04x", (PC + e + 2) & 0xFFFFu);
            append(part);
            break;
        }
        // The displacement is the byte after the opcode. In "ld X,B" for DD 36 d n, X reads d from
        // buffer[2] and B then reads n from buffer[3], so placeholders must appear in the text in
        // the same order as their bytes.
        case 'X':
            indexed(buffer[consumed]);
            ++consumed;
            break;
        // Nothing is consumed here, because the DD CB path already counted all four bytes.
        case 'Y':
            indexed(displacement);
            break;
        // Only the register name is inserted. The following 'h' or 'l' of "Ih" or "Il" is copied
        // by the default branch, giving "ixh" or "iyl".
        case 'I':
            append(index_name);
            break;
        // An ED pair with no instruction becomes two data bytes. For example, ED 00 gives "db
        // $ed,$00" and returns 2, so the next decode starts after the pair. Whatever out held is
        // discarded.
        case '!':
            std::snprintf(dest, Z80_DASM_TEXT_SIZE, "db     $ed,$%02x", unsigned{buffer[1]});
            return 2;
        case '#':
            // The processor skips all four bytes of an undefined DD CB d op,
            // so the listing does too and stays on its instruction boundaries.
            std::snprintf(dest, Z80_DASM_TEXT_SIZE, "db     $%02x,$cb,$%02x", first, displacement);
            // Only the first three bytes are printed, so DD CB 05 00 shows as "db     $dd,$cb,$05"
            // while four bytes are still counted.
            return 4;
        // Only the prefix becomes data and 1 is returned, so the byte after it is decoded next as
        // an instruction of its own. For example, DD 00 lists as "db     $dd" followed by "nop".
        case '@':
            std::snprintf(dest, Z80_DASM_TEXT_SIZE, "db     $%02x", first);
            return 1;
        // Literal characters such as letters, commas, parentheses and digits are copied one by
        // one, with the same 63-character limit as append.
        default:
            if (len + 1 < sizeof out) {
                out[len++] = *p;
                out[len] = '\0';
            }
            break;
        }
    }

    // Copies at most Z80_DASM_TEXT_SIZE-1 characters and always terminates dest, cutting text that
    // would not fit instead of writing past the caller's buffer.
    const std::size_t n = len < Z80_DASM_TEXT_SIZE - 1 ? len : Z80_DASM_TEXT_SIZE - 1;
    std::memcpy(dest, out, n);
    dest[n] = '\0';
    // After a complete expansion, every placeholder has advanced consumed, so this is the full
    // instruction length, for example 4 for DD 36 d n.
    return consumed;
}
