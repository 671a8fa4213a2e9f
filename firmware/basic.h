/* vorn free firmware: a small line-numbered integer BASIC.
 *
 * The interpreter is portable C: the ROM build compiles it with SDCC for the
 * Z80, the unit tests compile it with the host compiler. Everything that
 * touches the machine goes through the plat_* calls below. */
#ifndef VORN_FW_BASIC_H
#define VORN_FW_BASIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Addresses in the Lynx's RAM. On the Z80 they are plain pointers; the host
 * build maps them into an array so that the tests can see the same layout. */
#ifdef __SDCC
#define FW_PTR(a) ((uint8_t *)(uint16_t)(a))
#define FW_ADDR(p) ((uint16_t)(p))
#else
extern uint8_t host_ram[65536];
#define FW_PTR(a) (host_ram + (uint16_t)(a))
#define FW_ADDR(p) ((uint16_t)((p) - host_ram))
#endif

/* The two system variables the tape code uses: address of the program's
 * first byte and of its last byte (start - 1 when there is no program). */
#define SYS_PROG_START 0x61FA
#define SYS_PROG_END 0x61FC

/* Console codes: the character output routine takes these. */
#define CH_NEWLINE 13
#define CH_CR 10     /* back to the start of the line */
#define CH_BACK 22   /* cursor one column left */

/* Key codes the keyboard scan returns. */
#define KEY_DELETE 8
#define KEY_RETURN 13
#define KEY_ESC 27
/* The cursor keys: the line editor moves by Left and Right, INKEY gives all four. */
#define KEY_LEFT 28
#define KEY_RIGHT 29
#define KEY_UP 30
#define KEY_DOWN 31

/* ---- supplied by the platform ---------------------------------------- */
void plat_putc(uint8_t c);
/* The key pressed since the last call, or 0; never waits. */
uint8_t plat_key(void);
/* The key held now, or 0: its character as plat_key gives it, or for the
 * cursor keys KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN. Never waits. */
uint8_t plat_key_held(void);
/* SAVE: the name at `quoted` starts and ends with a double quote. */
void plat_save(uint8_t *quoted);
/* LOAD, MLOAD: hands over to the tape loader with the quoted name (0 when
 * none was given); does not come back on the Lynx. */
void plat_load(uint8_t *quoted);
/* SOUND: a square wave of `hz` Hz (20-10000) for `fiftieths` frames. */
void plat_sound(uint16_t hz, uint16_t fiftieths);

/* OUT: writes `value` to the output port `port` (0-255). */
void plat_out(uint8_t port, uint8_t value);

/* The screen: colours 0-7 (blue + 2 red + 4 green), x from the left, y
 * from the top. plat_cls fills it with one colour, plat_plot sets one pixel;
 * both take coordinates already checked against plat_screen_width and
 * SCREEN_HEIGHT. */
#define SCREEN_HEIGHT 248
uint16_t plat_screen_width(void);
/* plat_cls also puts the text printed next at the top left. */
void plat_cls(uint8_t colour);
void plat_plot(uint16_t x, uint8_t y, uint8_t colour);
/* PAPER and INK: the colours of CLS, of drawing and of the text printed. */
extern uint8_t fw_paper, fw_ink;

/* Frame interrupts counted by the platform; the line editor redraws its line
 * after the first frame that follows a key press, so that whatever the
 * emulator wrote after the key is painted over. */
extern volatile uint8_t fw_ticks;
/* 1 when the emulator writes two backspaces after each key it types. */
extern uint8_t fw_two_backspaces;
/* 1 while the line editor waits for keys, 0 while a program runs. */
extern uint8_t fw_editing;

/* ---- the interpreter --------------------------------------------------- */
/* Program memory: [prog_base, mem_limit). Set before basic_cold. */
extern uint8_t *fw_prog_base;
extern uint8_t *fw_mem_limit;

void basic_cold(const char *model);   /* banner, empty program, prompt */
void basic_loaded(void);              /* a program was loaded behind our back */
void basic_autorun(uint16_t line);    /* loaded, then RUN from `line` */

#ifdef __cplusplus
}
#endif

#endif
