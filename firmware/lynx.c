/* The Lynx side of the firmware: keyboard matrix, character output, the
 * tape hooks and the C entry points that the start-up code calls. */
#include "basic.h"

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
 * 0 = no character (SHIFT, CONTROL, cursor keys, unused bits). */
static const char keys[2][80] = {
    {
        '1', 0, 0, 0, 0, 0, 27, 0,
        '3', '4', 'E', 'X', 'D', 'C', 0, 0,
        '2', 'Q', 'W', 'Z', 'S', 'A', 0, 0,
        '5', 'R', 'T', 'V', 'G', 'F', 0, 0,
        '6', 'Y', 'H', ' ', 'N', 'B', 0, 0,
        '7', '8', 'U', 'M', 0, 'J', 0, 0,
        '9', 'I', 'O', ',', 0, 'K', 0, 0,
        '0', 'P', 'L', '.', 0, ';', 0, 0,
        '-', '@', '[', '/', 0, ':', 0, 0,
        8, ']', 0, 13, 0, 0, 0, 0,
    },
    {
        '!', 0, 0, 0, 0, 0, 27, 0,
        '#', '$', 'e', 'x', 'd', 'c', 0, 0,
        '"', 'q', 'w', 'z', 's', 'a', 0, 0,
        '%', 'r', 't', 'v', 'g', 'f', 0, 0,
        '&', 'y', 'h', ' ', 'n', 'b', 0, 0,
        '\'', '(', 'u', 'm', 0, 'j', 0, 0,
        ')', 'i', 'o', '<', 0, 'k', 0, 0,
        '0', 'p', 'l', '>', 0, '+', 0, 0,
        '=', '\\', '[', '?', 0, '*', 0, 0,
        8, ']', 0, 13, 0, 0, 0, 0,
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
    /* The emulator may press a key while a scan is half done (SHIFT read
     * before the press, the key after it): only two scans that agree count. */
    uint8_t k = scan();
    if (k != scan() || k == last_key)
        return 0;
    last_key = k;
    return k;
}

/* Everything printed goes through the character output routine at 0x203C;
 * the emulator turns it (or the one at 0x3D26 it jumps to) into a console. */
void plat_putc(uint8_t c)
{
    out_char = c;
    __asm
        ld      a, (_out_char)
        call    0x203C
    __endasm;
}

/* The tape-save routine: DE = the quoted name. The emulator traps its OUT
 * and continues at 0x0C59, which returns here. */
void plat_save(uint8_t *quoted)
{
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
    save_name = quoted;
    __asm
        ld      de, (_save_name)
        jp      0x0C92
    __endasm;
}

static void setup(void)
{
    fw_prog_base = &fw_ram_end;
    fw_mem_limit = (uint8_t *)(uint16_t)(fw_stack_top - 1536);
    fw_two_backspaces = *(volatile uint8_t *)0x203C == 0xD3;
}

void fw_start(void)
{
    const char *model = "Lynx 96K";
    setup();
    if (fw_stack_top == 0xA000)
        model = "Lynx 48K";
    else if (*(volatile uint8_t *)0x0C92 == 0xC3)
        model = "Lynx 128K";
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
