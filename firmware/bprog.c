/* Console output, the line editor, the tokeniser and the program store. */
#include "bint.h"

#include <string.h>

uint16_t col;                   /* column of the next character printed */
static uint8_t shadow[SHADOW];  /* what the current output line holds */
char lbuf[LINE_MAX + 1];
static uint8_t llen;
static uint8_t lpos;            /* the cursor's place in lbuf */
uint8_t fw_editing;

static uint8_t ahead[TYPEAHEAD];
static uint8_t ahead_n;

/* The editor repaints its line once a frame has passed after a key: the
 * emulator writes its own echo characters after each key it types. */
static uint8_t dirty, dirty_tick;
static uint16_t ed_start;
static uint8_t ed_shown;

static const char *const keywords[T_LAST - T_PRINT] = {
    "PRINT", "LET", "IF", "THEN", "GOTO", "GOSUB", "RETURN", "FOR",
    "TO", "STEP", "NEXT", "INPUT", "REM", "END", "STOP", "LIST", "RUN",
    "NEW", "SAVE", "MLOAD", "AND", "OR", "MOD", "LOAD", "SOUND",
    "PAPER", "INK", "CLS", "PLOT", "LINE", "OUT", "INKEY",
};

void out(uint8_t c)
{
    if (c == CH_NEWLINE) {
        col = 0;
    } else {
        if (col < SHADOW)
            shadow[col] = c;
        col++;
    }
    plat_putc(c);
}

void newline(void)
{
    out(CH_NEWLINE);
}

void out_str(const char *s)
{
    while (*s)
        out((uint8_t)*s++);
}

void print_num(num v)
{
    uint16_t u = (uint16_t)v;
    if (v < 0) {
        out('-');
        u = (uint16_t)(0 - u);
    }
    print_u(u);
}

void print_u(uint16_t u)
{
    char b[6];
    uint8_t i = 0;
    do {
        b[i++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (i)
        out((uint8_t)b[--i]);
}

static void key_seen(void)
{
    dirty = 1;
    dirty_tick = fw_ticks;
}

/* The emulator writes its echo for a key after the processor has run on
 * for a while: by then a running program may have printed more. At the
 * first statement after the next frame the firmware puts back what that
 * echo moved over or blanked on the current line. */
static uint8_t repair_key, repair_tick;

static void repair(void)
{
    uint16_t i, n;
    if (fw_two_backspaces) {
        if (repair_key == KEY_RETURN)
            return;
        /* A key held in a window, rather than typed, comes with no echo:
         * the whole line from its start is right either way. */
        if (col < SHADOW) {
            plat_putc(CH_CR);
            for (i = 0; i < col; i++)
                plat_putc(shadow[i]);
            return;
        }
        n = col < 2 ? col : 2;
        for (i = (uint8_t)(col - n); i < col; i++)
            plat_putc(i < SHADOW ? shadow[i] : ' ');
    } else if (repair_key == KEY_DELETE) {
        plat_putc(CH_BACK);
        if (col)
            plat_putc(col - 1 < SHADOW ? shadow[col - 1] : ' ');
    }
}

/* The emulator writes its echo as the key goes up: the repair waits for a
 * frame after that. */
void poll_run(void)
{
    uint8_t k;
    if (repair_key) {
        if (plat_key_held()) {
            repair_tick = fw_ticks;
        } else if (fw_ticks != repair_tick) {
            repair();
            repair_key = 0;
        }
    }
    k = plat_key();
    if (!k)
        return;
    key_seen();
    if (k == KEY_ESC) {
        /* the prompt that follows is repainted by the line editor */
        ahead_n = 0;
        repair_key = 0;
        error(E_BREAK);
    }
    repair_key = k;
    repair_tick = fw_ticks;
    if (ahead_n < TYPEAHEAD)
        ahead[ahead_n++] = k;
}

static void back(uint8_t n)
{
    while (n--)
        plat_putc(CH_BACK);
}

/* The line from `from` to its end, `blank` spaces behind it, and the cursor
 * back to lpos. */
static void show_tail(uint8_t from, uint8_t blank)
{
    uint8_t i;
    for (i = from; i < llen; i++)
        plat_putc((uint8_t)lbuf[i]);
    for (i = 0; i < blank; i++)
        plat_putc(' ');
    back((uint8_t)(llen + blank - lpos));
}

/* A program that reads the keyboard itself has taken the keys pressed so
 * far: they are not typed at the prompt when it ends. */
num inkey(void)
{
    ahead_n = 0;
    return plat_key_held();
}

static void redraw(void)
{
    uint8_t i, n = ed_start < SHADOW ? (uint8_t)ed_start : SHADOW;
    plat_putc(CH_CR);
    for (i = 0; i < n; i++)
        plat_putc(shadow[i]);
    show_tail(0, ed_shown > llen ? (uint8_t)(ed_shown - llen) : 0);
    ed_shown = llen;
}

static uint8_t editor_key(void)
{
    uint8_t k;
    for (;;) {
        if (ahead_n) {
            k = ahead[0];
            ahead_n--;
            memmove(ahead, ahead + 1, ahead_n);
            return k;
        }
        if (dirty) {
            if (plat_key_held()) {
                dirty_tick = fw_ticks;
            } else if (fw_ticks != dirty_tick) {
                dirty = 0;
                redraw();
            }
        }
        k = plat_key();
        if (k)
            return k;
    }
}

/* 1 = Return, 0 = ESC. A line longer than LINE_MAX is refused whole when
 * Return is pressed, never cut. */
uint8_t get_line(void)
{
    uint8_t k, overlong = 0;
    llen = 0;
    lpos = 0;
    repair_key = 0;     /* the repaint below covers it */
    ed_start = col;
    ed_shown = 0;
    fw_editing = 1;
    for (;;) {
        k = editor_key();
        if (k == KEY_RETURN || k == KEY_ESC) {
            /* Keys typed without a frame in between (the tape loader types
             * whole commands) have not been repainted yet. */
            if (dirty)
                redraw();
            if (k == KEY_ESC)
                key_seen();
            else
                dirty = 0;
            break;
        }
        key_seen();
        if (k == KEY_DELETE) {
            if (lpos) {
                lpos--;
                memmove(lbuf + lpos, lbuf + lpos + 1, (size_t)(llen - lpos - 1));
                llen--;
                plat_putc(CH_BACK);
                show_tail(lpos, 1);
            }
        } else if (k == KEY_LEFT) {
            if (lpos) {
                lpos--;
                plat_putc(CH_BACK);
            }
        } else if (k == KEY_RIGHT) {
            if (lpos < llen)
                plat_putc((uint8_t)lbuf[lpos++]);
        } else if (k >= 32 && k < 127) {
            if (llen == LINE_MAX) {
                overlong = 1;
                continue;
            }
            memmove(lbuf + lpos + 1, lbuf + lpos, (size_t)(llen - lpos));
            lbuf[lpos++] = (char)k;
            llen++;
            plat_putc(k);
            show_tail(lpos, 0);
            if (llen > ed_shown)
                ed_shown = llen;
        }
    }
    fw_editing = 0;
    lbuf[llen] = 0;
    col = (uint16_t)(ed_start + llen);
    newline();
    if (overlong && k == KEY_RETURN)
        error(E_LONG);
    return k == KEY_RETURN;
}

/* ---- tokeniser ---------------------------------------------------------- */

static uint8_t upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c;
}

/* Keywords are recognised anywhere outside strings and REM text; variables
 * are single letters, so a keyword can never be part of a name. */
uint8_t tokenise(const char *src, uint8_t *dst)
{
    uint8_t n = 0, inq = 0, rem = 0, t, i;
    uint8_t c;
    const char *kw;
    while ((c = (uint8_t)*src) != 0) {
        if (inq || rem) {
            if (c == '"' && !rem)
                inq = 0;
            dst[n++] = c;
            src++;
            continue;
        }
        if (c == '"') {
            inq = 1;
            dst[n++] = c;
            src++;
            continue;
        }
        if (c == '?') {
            dst[n++] = T_PRINT;
            src++;
            continue;
        }
        c = upper(c);
        if (c >= 'A' && c <= 'Z') {
            /* The longest keyword wins: INKEY is not INK followed by EY. */
            uint8_t best = 0, best_len = 0;
            for (t = 0; t < T_LAST - T_PRINT; t++) {
                kw = keywords[t];
                for (i = 0; kw[i] && upper((uint8_t)src[i]) == (uint8_t)kw[i]; i++)
                    ;
                if (!kw[i] && i > best_len) {
                    best = (uint8_t)(T_PRINT + t);
                    best_len = i;
                }
            }
            if (best_len) {
                dst[n++] = best;
                src += best_len;
                if (best == T_REM)
                    rem = 1;
                continue;
            }
        }
        dst[n++] = c;
        src++;
    }
    dst[n] = 0;
    return n;
}

/* ---- program store ------------------------------------------------------ */

static uint16_t peek16(uint16_t a)
{
    uint8_t *p = FW_PTR(a);
    return (uint16_t)(p[0] | (p[1] << 8));
}

static void poke16(uint16_t a, uint16_t v)
{
    uint8_t *p = FW_PTR(a);
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

uint8_t *prog_start(void)
{
    return FW_PTR(peek16(SYS_PROG_START));
}

uint8_t *prog_top(void)
{
    return FW_PTR(peek16(SYS_PROG_END) + 1);
}

void prog_set_top(uint8_t *top)
{
    poke16(SYS_PROG_END, (uint16_t)(FW_ADDR(top) - 1));
}

void prog_new(void)
{
    poke16(SYS_PROG_START, FW_ADDR(fw_prog_base));
    prog_set_top(fw_prog_base);
}

uint8_t *find_line(uint16_t n)
{
    uint8_t *p = prog_start(), *top = prog_top();
    while (p < top && LINE_NO(p) < n)
        p += p[2];
    return p;
}

void store_line(uint16_t n, const uint8_t *body, uint8_t len)
{
    uint8_t *p = find_line(n), *top = prog_top();
    uint8_t rec = (uint8_t)(len + REC_HEAD + 1);
    if (p < top && LINE_NO(p) == n) {
        uint8_t old = p[2];
        memmove(p, p + old, (size_t)(top - p - old));
        top -= old;
        prog_set_top(top);
    }
    if (!len)
        return;
    if (top + rec > fw_mem_limit)
        error(E_MEMORY);
    memmove(p + rec, p, (size_t)(top - p));
    p[0] = (uint8_t)n;
    p[1] = (uint8_t)(n >> 8);
    p[2] = rec;
    memcpy(p + REC_HEAD, body, len);
    p[rec - 1] = 0;
    prog_set_top(top + rec);
}

/* A program that came from tape is only trusted after a walk through it. */
uint8_t prog_valid(void)
{
    uint8_t *p = prog_start(), *top = prog_top();
    uint16_t last = 0;
    if (p != fw_prog_base || top < p || top > fw_mem_limit)
        return 0;
    while (p < top) {
        uint16_t left = (uint16_t)(FW_ADDR(top) - FW_ADDR(p));
        if (left < REC_HEAD + 1 || p[2] < REC_HEAD + 1 || p[2] > left)
            return 0;
        if (LINE_NO(p) <= last || LINE_NO(p) > 32767 || p[p[2] - 1] != 0)
            return 0;
        last = LINE_NO(p);
        p += p[2];
    }
    return 1;
}

void list_lines(uint16_t from, uint16_t to)
{
    uint8_t *p = find_line(from), *top = prog_top();
    const uint8_t *t;
    const char *kw;
    while (p < top && LINE_NO(p) <= to) {
        poll_run();
        print_num((num)LINE_NO(p));
        out(' ');
        for (t = p + REC_HEAD; *t; t++) {
            if (*t >= T_PRINT && *t < T_LAST) {
                for (kw = keywords[*t - T_PRINT]; *kw; kw++)
                    out((uint8_t)*kw);
            } else {
                out(*t);
            }
        }
        newline();
        p += p[2];
    }
}
