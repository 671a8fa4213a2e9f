/* Internals shared by the two halves of the interpreter: the console and
 * program store (bprog.c) and the statement executor (basic.c). */
#ifndef VORN_FW_BINT_H
#define VORN_FW_BINT_H

#include "basic.h"

typedef int16_t num;

/* Keyword tokens, stored as one byte each in program lines. */
enum {
    T_PRINT = 0x80, T_LET, T_IF, T_THEN, T_GOTO, T_GOSUB, T_RETURN, T_FOR,
    T_TO, T_STEP, T_NEXT, T_INPUT, T_REM, T_END, T_STOP, T_LIST, T_RUN,
    T_NEW, T_SAVE, T_MLOAD, T_AND, T_OR, T_MOD, T_LOAD, T_SOUND,
    T_PAPER, T_INK, T_CLS, T_PLOT, T_LINE, T_OUT, T_INKEY,
    T_LAST
};

enum {
    E_SYNTAX, E_NOLINE, E_RETURN, E_NEXT, E_DIV0, E_OVERFLOW, E_MEMORY,
    E_NEST, E_BREAK, E_STOP, E_BADPROG, E_LINENO, E_NAME, E_RANGE, E_NOTAPE,
    E_LONG
};

#define LINE_MAX 72     /* typed characters per line; more are refused */
#define SHADOW 80       /* columns of the current output line we remember */
#define TYPEAHEAD 16

/* A stored line: number (2 bytes, little-endian), record length (1 byte),
 * tokenised text, a zero byte. No absolute addresses, so a program works
 * wherever it is loaded. */
#define REC_HEAD 3

/* ---- bprog.c: console ------------------------------------------------ */
extern uint16_t col;
extern char lbuf[LINE_MAX + 1];
void out(uint8_t c);
void newline(void);
void out_str(const char *s);
void print_num(num v);
void print_u(uint16_t u);
uint8_t get_line(void);          /* 1 = Return, 0 = ESC */
void poll_run(void);             /* between statements: ESC, type-ahead */
num inkey(void);                 /* INKEY: the key held now, or 0 */

/* ---- bprog.c: program store ------------------------------------------ */
uint8_t *prog_start(void);
uint8_t *prog_top(void);         /* one past the last byte */
void prog_set_top(uint8_t *top);
uint8_t tokenise(const char *src, uint8_t *dst);
void store_line(uint16_t n, const uint8_t *body, uint8_t len);
uint8_t *find_line(uint16_t n);  /* first line numbered >= n, or top */
void list_lines(uint16_t from, uint16_t to);
uint8_t prog_valid(void);
void prog_new(void);

#define LINE_NO(p) ((uint16_t)((p)[0] | ((p)[1] << 8)))

/* ---- basic.c ---------------------------------------------------------- */
void error(uint8_t e);
void main_loop(void);

#endif
