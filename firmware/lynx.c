/* The Lynx side of the firmware: keyboard matrix, character output, the
 * tape hooks and the C entry points that the start-up code calls. */
#include "bint.h"
#include "lynx.h"

volatile uint8_t fw_ticks;      /* counted by the frame interrupt */
uint8_t fw_two_backspaces;
uint16_t fw_stack_top;          /* set by the start-up code */
uint16_t fw_entry_arg;          /* DE at the load entry points */
extern uint8_t fw_ram_end;      /* first byte behind our variables */

static uint8_t rows[10];
static uint8_t out_char;
static uint8_t *save_name;
static uint8_t last_key;

/* Rows 0-9, bits 0-7: the key's character, unshifted and with SHIFT.
 * 0 = no character (SHIFT, CONTROL, unused bits). The line editor moves by
 * the Left and Right cursor keys; a program reads all four with INKEY. */
static const char keys[2][80] = {
    {
        '1', 0, 0, 0, KEY_UP, KEY_DOWN, 27, 0,
        '3', '4', 'E', 'X', 'D', 'C', 0, 0,
        '2', 'Q', 'W', 'Z', 'S', 'A', 0, 0,
        '5', 'R', 'T', 'V', 'G', 'F', 0, 0,
        '6', 'Y', 'H', ' ', 'N', 'B', 0, 0,
        '7', '8', 'U', 'M', 0, 'J', 0, 0,
        '9', 'I', 'O', ',', 0, 'K', 0, 0,
        '0', 'P', 'L', '.', 0, ';', 0, 0,
        '-', '@', '[', '/', 0, ':', 0, 0,
        8, ']', KEY_LEFT, 13, 0, KEY_RIGHT, 0, 0,
    },
    {
        '!', 0, 0, 0, KEY_UP, KEY_DOWN, 27, 0,
        '#', '$', 'e', 'x', 'd', 'c', 0, 0,
        '"', 'q', 'w', 'z', 's', 'a', 0, 0,
        '%', 'r', 't', 'v', 'g', 'f', 0, 0,
        '&', 'y', 'h', ' ', 'n', 'b', 0, 0,
        '\'', '(', 'u', 'm', 0, 'j', 0, 0,
        ')', 'i', 'o', '<', 0, 'k', 0, 0,
        '0', 'p', 'l', '>', 0, '+', 0, 0,
        '=', '\\', '[', '?', 0, '*', 0, 0,
        8, ']', KEY_LEFT, 13, 0, KEY_RIGHT, 0, 0,
    },
};

/* Row r answers at port 0x0080 + r * 0x100; a pressed key reads 0. */
static void read_rows(void) __naked
{
    __asm
        ld      hl, #_rows
        ld      bc, #0x0080
9001$:
        in      a, (c)
        ld      (hl), a
        inc     hl
        inc     b
        ld      a, b
        cp      #10
        jr      nz, 9001$
        ret
    __endasm;
}

static uint8_t scan(void)
{
    uint8_t r, m, k = 0;
    const char *map;
    read_rows();
    map = keys[(rows[0] & 0x80) ? 0 : 1];
    for (r = 0; r < 10; r++, map += 8) {
        m = (uint8_t)~rows[r];
        if (r == 0)
            m &= 0x7F;          /* SHIFT */
        else if (r == 2)
            m &= 0xBF;          /* CONTROL */
        if (!m)
            continue;
        while (!(m & 1)) {
            m >>= 1;
            map++;
        }
        k = (uint8_t)*map;
        break;
    }
    return k;
}

uint8_t plat_key(void)
{
    if (fw_editing)
        text_show_cursor();
    /* The emulator may press a key while a scan is half done (SHIFT read
     * before the press, the key after it): only two scans that agree count. */
    uint8_t k = scan();
    if (k != scan() || k == last_key)
        return 0;
    last_key = k;
    return k;
}

uint8_t plat_key_held(void)
{
    uint8_t k = scan();
    return k == scan() ? k : 0;
}

/* Everything printed goes through the character output routine at 0x203C;
 * the emulator turns it (or the one at 0x3D26 it jumps to) into a console.
 * It is drawn on the screen as well. */
void plat_putc(uint8_t c)
{
    out_char = c;
    __asm
        ld      a, (_out_char)
        call    0x203C
    __endasm;
    text_putc(c);
}

/* The emulator's tape deck is there only while it has trapped the tape
 * routines: its save trap begins with JR NZ at 0x0BCB. With the cassette
 * port in use instead (--tape-out, --realtape) it has written the Lynx's own
 * bytes over our hooks, and a call into them would crash the machine: SAVE
 * and LOAD refuse instead, and the program stays. */
static void need_tape_deck(void)
{
    if (*(volatile uint8_t *)0x0BCB != 0x20)
        error(E_NOTAPE);
}

/* The tape-save routine: DE = the quoted name. The emulator traps its OUT
 * and continues at 0x0C59, which returns here. */
void plat_save(uint8_t *quoted)
{
    need_tape_deck();
    save_name = quoted;
    __asm
        push    ix
        ld      de, (_save_name)
        call    0x0BC1
        pop     ix
    __endasm;
}

/* The load routine: DE = the quoted name or 0. The emulator's tape deck
 * finds the processor waiting in the loop at 0x0C95 (0x0C92 on the 128K),
 * copies the program in and resumes at 0x0CFB or 0x0CC1; with nothing to
 * load it resumes at 0x0CFB and the program in memory stays. */
void plat_load(uint8_t *quoted)
{
    need_tape_deck();
    save_name = quoted;
    __asm
        ld      de, (_save_name)
        jp      0x0C92
    __endasm;
}

static uint8_t out_port, out_value;

void plat_out(uint8_t port, uint8_t value)
{
    out_port = port;
    out_value = value;
    __asm
        ld      a, (_out_port)
        ld      c, a
        ld      b, #0
        ld      a, (_out_value)
        out     (c), a
    __endasm;
}

/* What the firmware last wrote to port 0x80: the video latch, whose bit 0
 * also turns the speaker on. */
uint8_t fw_port80;

__sfr __at 0x80 port80;
__sfr __at 0x84 port84;

/* Level 0x20 is the speaker's rest on every model (0x80 after the 48K's
 * x4 and the 128K's x8 + 0x80); 0x0F and 0x30 swing either side of it. */
#define SPEAKER_REST 0x20

static uint8_t tone_tick;       /* the tick the loop saw last */
static uint16_t tone_frames;    /* frames still to play */
static uint16_t tone_step_lo;   /* phase step, 24 bits */
static uint8_t tone_step_hi;
static uint16_t tone_phase_lo;  /* where the phase ended, 24 bits */
static uint8_t tone_phase_hi;
static uint16_t tone_edge_lo;   /* where it was at the frame before */
static uint8_t tone_edge_hi;

/* A square wave by a 24-bit phase accumulator: every pass of the loop takes
 * the same 98 cycles and adds the step, and the phase's top bit picks the
 * level, so the pitch is right on average however few passes a period has.
 * It stops after tone_frames frame interrupts, or early when ESC is down
 * (tone_frames is then not 0). Only ESC's row is read: any other key waits
 * until the line editor or the program reads the keyboard.
 * With a step of 1 the phase counts the passes. */
static void tone_loop(void) __naked
{
    __asm
        push    ix
        ld      ix, #_tone_tick
        ld      hl, #0
        ld      c, l
        ld      de, (_tone_step_lo)
        ld      a, (_tone_step_hi)
        ld      b, a
        ld      a, (_fw_ticks)
        ld      (_tone_tick), a
1$:
        add     hl, de
        ld      a, c
        adc     a, b
        ld      c, a
        rlca
        sbc     a, a
        and     #0x3F
        xor     #0x0F
        out     (0x84), a
        ld      a, (_fw_ticks)
        cp      0 (ix)
        jp      z, 1$
        ld      (_tone_tick), a
        push    hl
        ld      hl, (_tone_frames)
        dec     hl
        ld      (_tone_frames), hl
        ld      a, h
        or      l
        pop     hl
        jr      z, 2$
        ld      (_tone_edge_lo), hl
        ld      a, c
        ld      (_tone_edge_hi), a
        push    bc
        ld      bc, #0x0080
        in      a, (c)
        pop     bc
        and     #0x40
        jr      nz, 1$
2$:
        ld      (_tone_phase_lo), hl
        ld      a, c
        ld      (_tone_phase_hi), a
        pop     ix
        ret
    __endasm;
}

/* The loop's passes in one whole frame, from one frame interrupt to the
 * next: the phase counts them with a step of 1. A pass takes 98 cycles.
 * 0 when ESC cut the count short (tone_frames is then not 0). */
uint32_t fw_frame_passes(void)
{
    tone_step_lo = 1;
    tone_step_hi = 0;
    tone_frames = 2;
    tone_loop();
    if (tone_frames)
        return 0;
    return (((uint32_t)tone_phase_hi << 16 | tone_phase_lo) -
            ((uint32_t)tone_edge_hi << 16 | tone_edge_lo)) & 0xFFFFFFUL;
}

/* ESC cut the tone short: it stops the program as ESC between statements
 * does (poll_run takes the key, still down, and breaks), or here if the key
 * went up already. */
static void tone_break(void)
{
    port84 = SPEAKER_REST;
    fw_port80 &= (uint8_t)~1;
    port80 = fw_port80;
    last_key = 0;
    poll_run();
    error(E_BREAK);
}

void plat_sound(uint16_t hz, uint16_t fiftieths)
{
    uint32_t passes, again;
    uint32_t step;
    uint8_t t;
    if (!fiftieths)
        return;
    /* The key that started the sound (Return, or a program's key) goes up
     * first, for a few frames at most, so that it is seen going up: the tone
     * reads ESC alone, and a key typed meanwhile waits for the next scan. */
    t = fw_ticks;
    while (scan() && (uint8_t)(fw_ticks - t) < 5)
        ;
    if (!scan())
        last_key = 0;
    /* Count the loop's passes in a whole frame, silently: the speed setting
     * decides how many cycles a frame has. A frame in which a key was read
     * runs fewer passes: of two frames the longer one counts. */
    port84 = SPEAKER_REST;
    passes = fw_frame_passes();
    again = fw_frame_passes();
    if (tone_frames)
        tone_break();
    if (again > passes)
        passes = again;
    /* hz * 2^24 / (50 * passes per frame), 2^24 / 50 = 335544.32 */
    step = (uint32_t)hz * 335544UL / (passes ? passes : 1);
    if (step > 0x7FFFFFUL)
        step = 0x7FFFFFUL;
    tone_step_lo = (uint16_t)step;
    tone_step_hi = (uint8_t)(step >> 16);
    tone_frames = fiftieths;
    port84 = SPEAKER_REST;
    fw_port80 |= 1;
    port80 = fw_port80;
    tone_loop();
    port84 = SPEAKER_REST;
    fw_port80 &= (uint8_t)~1;
    port80 = fw_port80;
    if (tone_frames)
        tone_break();
}

static void setup(void)
{
    rows_per_frame = 0;         /* the frame's length is measured anew */
    scroll_run = 0;
    scroll_by = 1;
    planes_colours = 0xFF;      /* none: worked out at the first letter */
    fw_prog_base = &fw_ram_end;
    fw_mem_limit = (uint8_t *)(uint16_t)(fw_stack_top - 1536);
    fw_two_backspaces = *(volatile uint8_t *)0x203C == 0xD3;
}

void fw_start(void)
{
    const char *model = "Lynx 96K";
    setup();
    fw_model = 1;
    if (fw_stack_top == 0xA000) {
        model = "Lynx 48K";
        fw_model = 0;
    } else if (*(volatile uint8_t *)0x0C92 == 0xC3 || *(volatile uint8_t *)0x0D76 == 0x01) {
        model = "Lynx 128K";   /* the 128K's tape patches, trapped or not */
        fw_model = 2;
    }
    basic_cold(model);
}

void fw_loaded(void)
{
    basic_loaded();
}

void fw_autorun(void)
{
    basic_autorun(fw_entry_arg);
}
