/* Expressions, statements and the command loop. */
#include "bint.h"

#include <setjmp.h>
#include <string.h>

/* At most 16 GOSUBs may be pending; one more reports "Nested too deeply" rather than overwriting
   the stack. */
#define GOSUB_MAX 16
/* At most 8 FOR loops may be open at once; st_for reports "Nested too deeply" on a ninth unless it
   restarts an open loop. */
#define FOR_MAX 8
#define DEPTH_MAX 12    /* nested parentheses and IFs: bounds the Z80 stack */

/* Start of the program area; basic_cold reports fw_mem_limit minus this as the free bytes. */
uint8_t *fw_prog_base;
uint8_t *fw_mem_limit;

/* error() jumps here from any depth, so main_loop resets the interpreter state and prompts again. */
static jmp_buf top_level;
/* One value per variable A to Z, indexed by letter minus 'A'; cleared to 0 by clear_run_state. */
static num vars[26];
static uint8_t *cur;            /* line being run, 0 in a typed command */
static uint8_t *txt;            /* next token */
static uint8_t jumped;          /* txt is at the start of a statement */
/* Set by END, by NEW and by run_from on an empty program; execute returns as soon as it is set. */
static uint8_t stopped;
/* Counts open parentheses and IF bodies; main_loop resets it, because error() leaves through
   longjmp without unwinding the decrements. */
static uint8_t depth;
static uint8_t tbuf[LINE_MAX + 2];
static uint16_t autorun;        /* line to run once the loop starts, 0 = none */
static uint8_t autorun_set;

/* A resume point: the record being run and the token within it, saved by GOSUB and FOR. */
struct pos {
    uint8_t *line, *txt;
};
static struct pos gosubs[GOSUB_MAX];
static uint8_t gosub_n;

struct loop {
    struct pos at;
    num limit, step;
    uint8_t var;
};
static struct loop loops[FOR_MAX];
static uint8_t loop_n;

/* Indexed directly by the E_ codes, so the order of these strings must follow the values of those
   codes. */
static const char *const messages[] = {
    "Syntax error", "No such line", "RETURN without GOSUB",
    "NEXT without FOR", "Division by zero", "Overflow", "Out of memory",
    "Nested too deeply", "Break", "Stopped", "Bad program",
    "Bad line number", "Bad name", "Out of range",
    "No tape deck (--tape-out/--realtape)",
    "Line too long",
};

/* Reports error e, adding the line number when a stored line was running, and never returns: the
   longjmp abandons every caller. */
void error(uint8_t e)
{
    if (col)
        newline();
    out_str(messages[e]);
    if (cur) {
        out_str(" in ");
        print_num((num)LINE_NO(cur));
    }
    newline();
    longjmp(top_level, 1);
}

static uint8_t skipsp(void)
{
    while (*txt == ' ')
        txt++;
    return *txt;
}

static void expect(uint8_t c)
{
    if (skipsp() != c)
        error(E_SYNTAX);
    txt++;
}

static uint8_t is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

static uint8_t var_index(void)
{
    uint8_t c = skipsp();
    if (c < 'A' || c > 'Z')
        error(E_SYNTAX);
    txt++;
    return (uint8_t)(c - 'A');
}

/* Arithmetic is done in 32 bits and narrowed here; for example -(-32768) is 32768 and reports
   Overflow instead of wrapping. */
static num checked(int32_t v)
{
    if (v > 32767 || v < -32768)
        error(E_OVERFLOW);
    return (num)v;
}

static num expr(void);

static num primary(void)
{
    uint8_t c = skipsp();
    num v;
    /* A literal stops at 32767, so "32768" fails and -32768 can only come from arithmetic. */
    if (is_digit(c)) {
        int32_t n = 0;
        while (is_digit(*txt)) {
            n = n * 10 + (*txt++ - '0');
            if (n > 32767)
                error(E_OVERFLOW);
        }
        return (num)n;
    }
    /* INKEY is a value with no argument list. */
    if (c == T_INKEY) {
        txt++;
        return inkey();
    }
    if (c == '(') {
        txt++;
        if (++depth > DEPTH_MAX)
            error(E_NEST);
        v = expr();
        depth--;
        expect(')');
        return v;
    }
    /* Anything that is not a number, INKEY or a parenthesis must be a variable letter, or
       var_index reports a syntax error. */
    return vars[var_index()];
}

static num unary(void)
{
    uint8_t c = skipsp();
    if (c == '-') {
        txt++;
        return checked(-(int32_t)unary());
    }
    if (c == '+') {
        txt++;
        return unary();
    }
    return primary();
}

static num term(void)
{
    num a = unary(), b;
    uint8_t op;
    for (;;) {
        op = skipsp();
        if (op != '*' && op != '/' && op != T_MOD)
            return a;
        txt++;
        b = unary();
        if (op == '*') {
            a = checked((int32_t)a * b);
        } else {
            if (!b)
                error(E_DIV0);
            /* Dividing by -1 is done as a checked negation, so -32768/-1 reports Overflow instead
               of overflowing the division. */
            if (b == -1)
                a = checked(-(int32_t)a);
            else
                a = op == '/' ? a / b : a % b;
        }
    }
}

static num sum(void)
{
    num a = term();
    uint8_t op;
    for (;;) {
        op = skipsp();
        if (op != '+' && op != '-')
            return a;
        txt++;
        a = checked(op == '+' ? (int32_t)a + term() : (int32_t)a - term());
    }
}

/* Comparisons give 1 for true and 0 for false. */
static num relation(void)
{
    num a = sum(), b;
    uint8_t c, rel;
    for (;;) {
        c = skipsp();
        if (c != '=' && c != '<' && c != '>')
            return a;
        txt++;
        /* The operator becomes a mask of the outcomes that make it true: "<=" is 1|2 = 3, so with
           a=2 and b=5, a<b selects bit 1 and the result is 1; "<>" is 5 and ">=" is 6. */
        rel = c == '=' ? 2 : c == '<' ? 1 : 4;     /* bits: < = > */
        c = skipsp();
        if ((c == '=' || c == '>') && rel == 1) {
            rel |= c == '=' ? 2 : 4;
            txt++;
        } else if (c == '=' && rel == 4) {
            rel |= 2;
            txt++;
        }
        b = sum();
        /* Comparisons chain left to right: A<B<C compares the 0 or 1 from A<B with C. */
        a = (rel & (a < b ? 1 : a == b ? 2 : 4)) ? 1 : 0;
    }
}

static num expr(void)
{
    num a = relation(), b;
    uint8_t op;
    for (;;) {
        op = skipsp();
        if (op != T_AND && op != T_OR)
            return a;
        txt++;
        /* Both sides are always evaluated; AND and OR give 0 or 1, never the operand values. */
        b = relation();
        a = op == T_AND ? (a && b) : (a || b);
    }
}

static uint16_t line_number(void)
{
    num n = expr();
    if (n < 1)
        error(E_LINENO);
    return (uint16_t)n;
}

static void go_line(uint16_t n)
{
    uint8_t *p = find_line(n);
    /* The record find_line gives is accepted only when it lies below prog_top() and carries
       exactly number n. */
    if (p >= prog_top() || LINE_NO(p) != n)
        error(E_NOLINE);
    cur = p;
    txt = p + REC_HEAD;
    /* Tells execute that txt already points at a fresh statement, so it must not look for ':' or
       step to the next record. */
    jumped = 1;
}

static void to_end_of_line(void)
{
    while (*txt)
        txt++;
}

static void clear_run_state(void)
{
    memset(vars, 0, sizeof vars);
    gosub_n = 0;
    loop_n = 0;
}

static void run_from(uint8_t *p)
{
    clear_run_state();
    stopped = 0;
    /* An empty program, or a start at the end, leaves stopped set so callers skip execute. */
    if (p >= prog_top()) {
        stopped = 1;
        return;
    }
    cur = p;
    txt = p + REC_HEAD;
    jumped = 1;
}

static void st_print(void)
{
    uint8_t c, nl = 1;
    for (;;) {
        c = skipsp();
        if (c == 0 || c == ':')
            break;
        if (c == ';') {
            txt++;
            nl = 0;
            continue;
        }
        if (c == ',') {
            txt++;
            nl = 0;
            /* Pads with spaces until col is a multiple of 8 and always writes at least one, so at
               column 8 it moves on to 16. */
            do
                out(' ');
            while (col & 7);
            continue;
        }
        if (c == '"') {
            txt++;
            while (*txt && *txt != '"')
                out(*txt++);
            expect('"');
        } else {
            print_num(expr());
        }
        nl = 1;
    }
    /* A trailing ';' or ',' leaves nl clear, so the next PRINT continues on the same line. */
    if (nl)
        newline();
}

/* One number typed at INPUT: optional sign, digits. */
static uint8_t read_number(const char **s, num *v)
{
    const char *p = *s;
    int32_t n = 0;
    uint8_t neg = 0, any = 0;
    while (*p == ' ')
        p++;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        /* 32768 is let through the loop so "-32768" can be read; a positive 32768 is refused
           below. */
        if (n > 32768)
            return 0;
        any = 1;
    }
    if (neg)
        n = -n;
    if (!any || n > 32767)
        return 0;
    while (*p == ' ')
        p++;
    *s = p;
    *v = (num)n;
    return 1;
}

static void st_input(void)
{
    uint8_t *start, vi, ok;
    const char *s;
    num v;
    if (skipsp() == '"') {
        txt++;
        while (*txt && *txt != '"')
            out(*txt++);
        expect('"');
        /* One separator after the prompt string is skipped, either ';' or ','. */
        if (skipsp() == ';' || *txt == ',')
            txt++;
    }
    /* Each retry re-parses the variable list from here; values stored before a failed item remain
       set. */
    start = txt;
    for (;;) {
        out('?');
        out(' ');
        if (!get_line())
            error(E_BREAK);
        s = lbuf;
        txt = start;
        ok = 1;
        for (;;) {
            vi = var_index();
            if (!read_number(&s, &v)) {
                ok = 0;
                break;
            }
            vars[vi] = v;
            if (skipsp() != ',')
                break;
            txt++;
            if (*s != ',') {
                ok = 0;
                break;
            }
            s++;
        }
        if (ok && *s == 0)
            return;
        out_str("Type a number");
        newline();
    }
}

static void st_for(void)
{
    uint8_t vi = var_index(), i;
    struct loop *l;
    expect('=');
    vars[vi] = expr();
    expect(T_TO);
    /* Restarting a loop drops it and everything opened inside it. */
    for (i = 0; i < loop_n; i++)
        if (loops[i].var == vi) {
            /* Truncating at the matching entry drops that loop and every loop opened after it. */
            loop_n = i;
            break;
        }
    if (loop_n == FOR_MAX)
        error(E_NEST);
    l = &loops[loop_n];
    l->var = vi;
    /* The limit and step are evaluated once, here; later changes to their expressions do not
       affect the running loop. */
    l->limit = expr();
    l->step = 1;
    if (skipsp() == T_STEP) {
        txt++;
        l->step = expr();
    }
    l->at.line = cur;
    /* The resume point is just after the FOR header, so each pass restarts with the statement
       after it. */
    l->at.txt = txt;
    loop_n++;
}

static void st_next(void)
{
    uint8_t c = skipsp(), vi;
    struct loop *l;
    int32_t v;
    if (!loop_n)
        error(E_NEXT);
    if (c >= 'A' && c <= 'Z') {
        vi = var_index();
        /* NEXT with a variable closes inner loops until it finds that one; running out of loops is
           "NEXT without FOR". */
        while (loops[loop_n - 1].var != vi) {
            if (--loop_n == 0)
                error(E_NEXT);
        }
    }
    l = &loops[loop_n - 1];
    /* The sum is taken in 32 bits, so with limit 32767 and step 1 the value 32768 ends the loop
       instead of wrapping round. */
    v = (int32_t)vars[l->var] + l->step;
    if (l->step >= 0 ? v > l->limit : v < l->limit) {
        loop_n--;
        return;
    }
    vars[l->var] = (num)v;
    cur = l->at.line;
    txt = l->at.txt;
}

/* Plain digits: in "LIST 10-20" the minus is not a subtraction. */
static uint16_t digits(void)
{
    int32_t n = 0;
    skipsp();
    while (is_digit(*txt)) {
        n = n * 10 + (*txt++ - '0');
        if (n > 32767)
            error(E_LINENO);
    }
    return (uint16_t)n;
}

static void st_list(void)
{
    /* "LIST 10" shows 10 only, "LIST 10-" shows 10 to 32767 and "LIST -20" shows 1 to 20. */
    uint16_t from = 1, to = 32767;
    if (is_digit(skipsp()))
        from = to = digits();
    if (skipsp() == '-') {
        txt++;
        to = 32767;
        if (is_digit(skipsp()))
            to = digits();
    }
    list_lines(from, to);
}

/* The quoted name behind SAVE or LOAD, checked; txt moves past it. */
static uint8_t *quoted_name(void)
{
    uint8_t *name, *p;
    if (skipsp() != '"')
        error(E_SYNTAX);
    name = txt;
    for (p = name + 1; *p && *p != '"'; p++)
        if (*p == '/' || *p == '\\' || p - name > 32)
            error(E_NAME);
    if (*p != '"')
        error(E_SYNTAX);
    txt = p + 1;
    /* The returned address is the opening quote, so the name runs up to the next quote rather than
       to a zero byte. */
    return name;
}

static void st_save(void)
{
    plat_save(quoted_name());
}

/* LOAD and MLOAD, each with or without a name: the emulator's tape deck
 * reads the name, so an empty one means "whatever comes next". */
static void st_load(void)
{
    uint8_t *name = 0;
    uint8_t c = skipsp();
    if (c == '"')
        name = quoted_name();
    else if (c && c != ':')
        error(E_SYNTAX);
    plat_load(name);
}

/* SOUND f,t: f Hz for t fiftieths of a second. */
static void st_sound(void)
{
    num f = expr(), t;
    expect(',');
    t = expr();
    if (f < 20 || f > 10000 || t < 0)
        error(E_RANGE);
    plat_sound((uint16_t)f, (uint16_t)t);
}

/* OUT p,v: v to output port p, both 0-255. */
static void st_out(void)
{
    num p = expr(), v;
    expect(',');
    v = expr();
    if (p < 0 || p > 255 || v < 0 || v > 255)
        error(E_RANGE);
    plat_out((uint8_t)p, (uint8_t)v);
}

/* ---- the screen --------------------------------------------------------- */

uint8_t fw_paper, fw_ink;

static num arg_in(num limit)
{
    num v = expr();
    if (v < 0 || v >= limit)
        error(E_RANGE);
    return v;
}

/* x1,y1,x2,y2 (LINE) or x,y (PLOT): every argument is checked before
 * anything is drawn. */
static void st_draw(uint8_t is_line)
{
    num c[4];
    uint8_t i, n = is_line ? 4 : 2;
    for (i = 0; i < n; i++) {
        if (i)
            expect(',');
        /* Odd positions are y and are checked against SCREEN_HEIGHT; even positions are x and are
           checked against the platform's width. */
        c[i] = arg_in((i & 1) ? SCREEN_HEIGHT : (num)plat_screen_width());
    }
    if (!is_line) {
        plat_plot((uint16_t)c[0], (uint8_t)c[1], fw_ink);
        return;
    }
    {
        /* Bresenham: every step moves one pixel along the longer axis. */
        num x = c[0], y = c[1];
        num dx = c[2] - x, dy = c[3] - y, sx = 1, sy = 1, err;
        if (dx < 0) { dx = -dx; sx = -1; }
        if (dy < 0) { dy = -dy; sy = -1; }
        /* For (0,0) to (3,1): dx=3, dy=1, err=2, and the plotted points are (0,0), (1,0), (2,1)
           and (3,1). */
        err = dx - dy;
        for (;;) {
            num e2;
            plat_plot((uint16_t)x, (uint8_t)y, fw_ink);
            if (x == c[2] && y == c[3])
                break;
            e2 = 2 * err;
            if (e2 > -dy) { err -= dy; x += sx; }
            if (e2 < dx) { err += dx; y += sy; }
        }
    }
}

static void statement(void);

static void st_if(void)
{
    num c = expr();
    expect(T_THEN);
    if (!c) {
        /* A false condition skips the rest of the line, including statements after a ':'. */
        to_end_of_line();
        return;
    }
    /* "THEN 100" is a GOTO; anything else runs as a statement, and depth bounds chains such as
       IF..THEN IF. */
    if (is_digit(skipsp())) {
        go_line(line_number());
        return;
    }
    if (++depth > DEPTH_MAX)
        error(E_NEST);
    statement();
    depth--;
}

static void statement(void)
{
    uint8_t c = skipsp(), vi;
    /* A letter at the start means assignment without LET, so every keyword must reach here as a
       token byte. */
    if (c >= 'A' && c <= 'Z') {
        vi = var_index();
        expect('=');
        vars[vi] = expr();
        return;
    }
    if (c == 0 || c == ':')
        return;
    txt++;
    switch (c) {
    case T_PRINT: st_print(); break;
    case T_LET:
        vi = var_index();
        expect('=');
        vars[vi] = expr();
        break;
    case T_IF: st_if(); break;
    case T_GOTO: go_line(line_number()); break;
    case T_GOSUB: {
        uint16_t n = line_number();
        if (gosub_n == GOSUB_MAX)
            error(E_NEST);
        /* Saving txt after the line number lets RETURN continue with whatever follows the GOSUB on
           its line; cur is 0 for a typed command. */
        gosubs[gosub_n].line = cur;
        gosubs[gosub_n].txt = txt;
        gosub_n++;
        go_line(n);
        break;
    }
    case T_RETURN:
        if (!gosub_n)
            error(E_RETURN);
        gosub_n--;
        cur = gosubs[gosub_n].line;
        txt = gosubs[gosub_n].txt;
        break;
    case T_FOR: st_for(); break;
    case T_NEXT: st_next(); break;
    case T_INPUT: st_input(); break;
    case T_REM: to_end_of_line(); break;
    case T_END: stopped = 1; break;
    case T_STOP: error(E_STOP); break;
    case T_LIST: st_list(); break;
    case T_RUN:
        if (is_digit(skipsp())) {
            uint16_t n = line_number();
            run_from(find_line(n));
            /* run_from leaves cur on the record find_line returned, so a number that does not
               match exactly reports "No such line". */
            if (!stopped && LINE_NO(cur) != n)
                error(E_NOLINE);
        } else {
            run_from(prog_start());
        }
        break;
    case T_NEW:
        prog_new();
        clear_run_state();
        /* Stopping keeps execute from stepping through records of a program that no longer exists. */
        stopped = 1;
        break;
    case T_SAVE: st_save(); break;
    case T_LOAD:
    case T_MLOAD: st_load(); break;
    case T_SOUND: st_sound(); break;
    case T_PAPER: fw_paper = (uint8_t)arg_in(8); break;
    case T_INK: fw_ink = (uint8_t)arg_in(8); break;
    case T_CLS:
        plat_cls(fw_paper);
        break;
    case T_PLOT: st_draw(0); break;
    case T_LINE: st_draw(1); break;
    case T_OUT: st_out(); break;
    default: error(E_SYNTAX);
    }
}

static void execute(void)
{
    uint8_t c;
    stopped = 0;
    for (;;) {
        /* Called before every statement, including each pass of a loop. */
        poll_run();
        jumped = 0;
        statement();
        if (stopped)
            return;
        if (jumped)
            continue;
        c = skipsp();
        if (c == ':') {
            txt++;
            continue;
        }
        /* After a statement, only ':' or the end of the text may follow; anything else is a syntax
           error. */
        if (c)
            error(E_SYNTAX);
        /* A typed command runs only its own line. */
        if (!cur)
            return;
        /* The byte at offset 2 of a record is its length; adding it steps to the next record. */
        cur += cur[2];
        if (cur >= prog_top())
            return;
        txt = cur + REC_HEAD;
    }
}

/* A typed line: a number in front stores it, otherwise it runs at once. */
static void enter_line(void)
{
    uint8_t *p = tbuf;
    int32_t n = 0;
    tokenise(lbuf, tbuf);
    while (*p == ' ')
        p++;
    if (!*p)
        return;
    if (is_digit(*p)) {
        while (is_digit(*p)) {
            n = n * 10 + (*p++ - '0');
            if (n > 32767)
                error(E_LINENO);
        }
        if (n < 1)
            error(E_LINENO);
        while (*p == ' ')
            p++;
        /* The GOSUB and FOR stacks hold pointers into program text, so they are dropped whenever
           that text is edited. */
        gosub_n = 0;
        loop_n = 0;
        store_line((uint16_t)n, p, (uint8_t)strlen((const char *)p));
        return;
    }
    cur = 0;
    txt = p;
    execute();
}

void main_loop(void)
{
    /* Both the first call and every error() land here; the return value is not needed because each
       pass resets the same state. */
    setjmp(top_level);
    for (;;) {
        cur = 0;
        depth = 0;
        fw_editing = 0;
        if (autorun_set) {
            /* Cleared before running, so an error during the autorun line does not start it again. */
            autorun_set = 0;
            run_from(find_line(autorun));
            if (!stopped)
                execute();
            continue;
        }
        if (col)
            newline();
        out('>');
        out(' ');
        if (get_line())
            enter_line();
    }
}

void basic_cold(const char *model)
{
    col = 0;
    prog_new();
    clear_run_state();
    fw_paper = 0;
    fw_ink = 7;
    plat_cls(fw_paper);
    out_str("vorn free firmware - integer BASIC");
    newline();
    out_str(model);
    out_str(", ");
    /* The free space is the distance from the program base to the memory limit. */
    print_u((uint16_t)(FW_ADDR(fw_mem_limit) - FW_ADDR(fw_prog_base)));
    out_str(" bytes free");
    newline();
    main_loop();
}

void basic_loaded(void)
{
    /* A loaded program that fails prog_valid is replaced by an empty one, with "Bad program"
       shown. */
    if (!prog_valid()) {
        prog_new();
        out_str(messages[E_BADPROG]);
        newline();
    }
    main_loop();
}

void basic_autorun(uint16_t line)
{
    /* Autorun is armed only for a valid program; otherwise basic_loaded clears it and prompts. */
    if (prog_valid()) {
        autorun = line;
        autorun_set = 1;
    }
    basic_loaded();
}
