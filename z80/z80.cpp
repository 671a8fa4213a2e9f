// Execution engine and call interface of the processor core: the run loop,
// the prefix dispatchers, interrupt acceptance, EI's delay, reset, register
// dumps and the z80_ layer over them.
#include "z80/z80.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "z80/z80_bus.h"
#include "z80/z80_ops.h"
#include "z80/z80_run.h"
#include "z80/z80_tables.h"

Z80_Regs R{};
Z80Hidden z80_hidden{0, Z80_NO_Q, 0, false};
int Z80_IPeriod = 50000;
int Z80_ICount = 50000;
int Z80_Running = 0;
dword cycl_d = 0;
int InitTables_virgin = 1;

// ---- run loop through the tables -------------------------------------------------
// The rules of a run are those of z80_run.h; Z80_Execute (z80_threaded.inc,
// compiled by each machine) is the same loop with the handlers inlined.
int free_steps = 0;

namespace {

// One step: the refresh counter, the opcode fetch, its charge, its handler.
void table_step(FreeSteps& free)
{
    ++R.R;
    ++cycl_d;
    const dword op = Z80_RDMEM(R.PC.D);
    const unsigned int cost = cycles_main[op];
    Z80_ICount -= cost;
    advance(R.PC, 1);
    const int before = Z80_ICount;
    opcode_main[op]();
    // A prefix carries no time of its own: the byte after it may carry none.
    if (cost == 0 && Z80_ICount == before && free.free_step(cycl_d)) Z80_ICount = cut_run(Z80_ICount);
}

// The exact processor halted: the whole run in NOPs of 4 T-states and one
// refresh each, at least one.
void halted_run()
{
    const int n = Z80_ICount > 0 ? (Z80_ICount + 3) / 4 : 1;
    Z80_ICount -= 4 * n;
    R.R += static_cast<dword>(n);
}

} // namespace

dword Z80_ExecuteTables() {
    Z80_Running = 1;
    if (InitTables_virgin) {
        InitTables_virgin = 0;
        InitTables();
    }
    FreeSteps free = FreeSteps::resume(cycl_d);
    if (R.HALT && z80_variant.exact) [[unlikely]]
        halted_run();
    else
        do table_step(free);
        while (Z80_ICount > 0);
    free.suspend(cycl_d);
    Z80_ICount = end_of_run(Z80_ICount, Z80_IPeriod);
    return Z80_Running;
}

// ---- the checked run -------------------------------------------------------------
CheckState z80_check{{}, 0, 0, Z80_CHECK_BETWEEN, nullptr, nullptr};

void z80_set_check(z80_check_fn fn) { z80_check.fn = fn; }

void z80_check_address(word address, bool on)
{
    byte& at = z80_check.at[address];
    at = static_cast<byte>(on ? at | CHECK_ADDRESS : at & ~CHECK_ADDRESS);
}

void z80_check_no_addresses()
{
    for (byte& at : z80_check.at) at &= static_cast<byte>(~CHECK_ADDRESS);
}

void z80_check_every(bool on)
{
    for (byte& at : z80_check.at) at = static_cast<byte>(on ? at | CHECK_EVERY : at & ~CHECK_EVERY);
}

void z80_check_profile(ProfileCounts* counts)
{
    z80_check.profile = counts;
    for (byte& at : z80_check.at)
        at = static_cast<byte>(counts != nullptr ? at | CHECK_PROFILE : at & ~CHECK_PROFILE);
}

void z80_check_soon() { z80_check.soon = 1; }

int z80_check_instruction() { return z80_check.instruction; }

void z80_check_end_runs(bool on) { z80_check.end = on ? 1 : 0; }

void z80_run_check(bool before_instruction)
{
    z80_check.soon = 0;
    if (z80_check.fn != nullptr) z80_check.fn(before_instruction);
}

// ---- the calls under way ---------------------------------------------------------
CallState z80_call_state{};

void z80_calls_keep(bool on)
{
    z80_call_state.on = on;
    z80_call_state.depth = 0;
}

bool z80_calls_kept() { return z80_call_state.on; }

namespace {

// Frames whose return address is below `sp` are over: a return or a pop
// took it, or the stack was set afresh.
void drop_below(dword sp)
{
    CallState& c = z80_call_state;
    while (c.depth > 0 && c.frames[static_cast<std::size_t>(c.depth - 1)].sp < sp) --c.depth;
}

} // namespace

void z80_call_pushed(dword at, dword target, bool interrupt)
{
    CallState& c = z80_call_state;
    const dword sp = R.SP.D;
    // A frame at or below the new return address is gone: it was overwritten.
    drop_below(sp + 1);
    if (c.depth == Z80_CALLS_KEPT) {
        std::copy(c.frames.begin() + 1, c.frames.end(), c.frames.begin());
        --c.depth;
    }
    c.frames[static_cast<std::size_t>(c.depth++)] =
        Z80Call{static_cast<word>(at & 0xFFFF), static_cast<word>(target & 0xFFFF), static_cast<word>(sp), interrupt};
}

void z80_call_returned() { drop_below(R.SP.D); }

void z80_call_stepped(dword pc, dword sp, byte op, byte op2)
{
    const dword now = R.SP.D;
    const bool call = op == 0xCD || (op & 0xC7) == 0xC4;
    const bool rst = (op & 0xC7) == 0xC7;
    const bool ret = op == 0xC9 || (op & 0xC7) == 0xC0 || (op == 0xED && (op2 & 0xC7) == 0x45);
    if ((call || rst) && now == ((sp - 2) & 0xFFFF)) z80_call_pushed(pc, R.PC.D, false);
    else if (ret && now == ((sp + 2) & 0xFFFF)) z80_call_returned();
}

int z80_calls(const Z80Call** frames)
{
    drop_below(R.SP.D);
    *frames = z80_call_state.frames.data();
    return z80_call_state.depth;
}

// ---- prefix dispatch -------------------------------------------------------------
// The second-level cycle entry holds the whole instruction's time.
static inline void dispatch(const unsigned int* cycles, const opcode_fn* table) {
    ++R.R;
    const dword op = Z80_RDMEM(R.PC.D);
    advance(R.PC, 1);
    Z80_ICount -= cycles[op];
    table[op]();
}

void cb() { dispatch(cycles_cb, opcode_cb); }
void dd() { dispatch(cycles_xx, opcode_dd); }
void ed() { dispatch(cycles_ed, opcode_ed); }
void fd() { dispatch(cycles_xx, opcode_fd); }

// PC is on the displacement; the operation byte follows it. The handler
// consumes the displacement, this skips the operation byte.
byte z80_xcb_op = 0;

static inline void dispatch_indexed_cb(const opcode_fn* table) {
    const dword op = Z80_RDMEM((R.PC.D + 1) & 0xFFFF);
    Z80_ICount -= cycles_xx_cb[op];
    z80_xcb_op = static_cast<byte>(op);
    table[op]();
    advance(R.PC, 1);
}

void dd_cb() { dispatch_indexed_cb(z80_variant.exact ? opcode_dd_cb_exact.data() : opcode_dd_cb); }
void fd_cb() { dispatch_indexed_cb(z80_variant.exact ? opcode_fd_cb_exact.data() : opcode_fd_cb); }

// An interrupt that called through an RST: the frame the RST kept is the
// interrupt's.
void call_was_interrupt(dword from)
{
    CallState& c = z80_call_state;
    if (!c.on || c.depth == 0) return;
    Z80Call& f = c.frames[static_cast<std::size_t>(c.depth - 1)];
    if (f.sp != R.SP.D) return;
    f.at = static_cast<word>(from);
    f.interrupt = true;
}

// ---- interrupts --------------------------------------------------------------------
// The exact processor takes no maskable interrupt straight after EI, counts
// the acknowledge cycle in R, and charges what the chip takes to accept one;
// lynx's HALT keeps PC on itself, the chip's has moved past it already.
void Interrupt(int code) {
    if (code == Z80_INT_NONE) return;
    const bool exact = z80_variant.exact;
    if (code != Z80_INT_NMI) {
        if (R.IFF1 == 0) return;
        if (exact && z80_hidden.ei_blocks && z80_hidden.ei_fetch == cycl_d) return;
    }
    R.IFF1 = 0;
    if (R.HALT) {
        R.HALT = 0;
        if (!exact) advance(R.PC, 1);
    }
    z80_hidden.q_end = Z80_NO_Q;
    if (exact) ++R.R;
    const dword from = R.PC.D; // where the interrupt returns to
    if (code == Z80_INT_NMI) {
        push16(R.PC.D);
        if (z80_call_state.on) z80_call_pushed(from, 0x0066, true);
        R.PC.D = 0x0066;
        if (exact) {
            Z80_ICount -= 11;
            z80_hidden.wz = R.PC.D;
        }
        return;
    }
    const auto data = static_cast<dword>(code);
    if (exact) Z80_ICount -= 2; // the acknowledge cycle's wait states
    if (R.IM == 2) {
        push16(R.PC.D);
        R.PC.D = read16(((R.I & 0xFF) << 8) | (data & 0xFF));
        if (z80_call_state.on) z80_call_pushed(from, R.PC.D, true);
        if (exact) {
            Z80_ICount -= 17;
            z80_hidden.wz = R.PC.D;
        }
    } else if (R.IM == 1) {
        Z80_ICount -= cycles_main[0xFF];
        opcode_main[0xFF]();
        call_was_interrupt(from);
    } else {
        const dword form = (data >> 16) & 0xFF;
        if (form == 0xC3) {
            R.PC.D = data & 0xFFFF;
        } else if (form == 0xCD) {
            push16(R.PC.D);
            R.PC.D = data & 0xFFFF;
            if (z80_call_state.on) z80_call_pushed(from, R.PC.D, true);
        } else {
            const dword op = data & 0xFF;
            Z80_ICount -= cycles_main[op];
            opcode_main[op]();
            call_was_interrupt(from);
        }
    }
}

// The instruction after EI always runs before an interrupt can be accepted:
// lynx runs it as part of EI; the exact processor, like the chip, refuses an
// interrupt until another instruction has been fetched.
void ei() {
    if (z80_variant.exact) {
        R.IFF1 = R.IFF2 = 1;
        z80_hidden.ei_fetch = cycl_d;
        z80_hidden.ei_blocks = true;
        return;
    }
    if (R.IFF1) {
        R.IFF2 = 1;
        return;
    }
    ++R.R;
    R.IFF1 = R.IFF2 = 1;
    const dword op = Z80_RDMEM(R.PC.D);
    advance(R.PC, 1);
    Z80_ICount -= cycles_main[op];
    opcode_main[op]();
    Interrupt(Z80_Interrupt());
}

// ---- engine layer ------------------------------------------------------------------
void Z80_Reset() {
    R = Z80_Regs{};
    z80_call_state.depth = 0;
    z80_hidden = Z80Hidden{0, Z80_NO_Q, 0, false};
    R.SP.D = 0xF000;
    R.R = static_cast<dword>(std::rand());
    Z80_ICount = Z80_IPeriod;
}

void Z80_SetRegs(Z80_Regs* regs) { R = *regs; }
void Z80_GetRegs(Z80_Regs* regs) { *regs = R; }
dword Z80_GetPC() { return R.PC.D; }

void Z80_SetWaitStates(int n) { add_wait_states(n); }

// ---- the processor ---------------------------------------------------------------
void z80_select_processor(Z80Processor processor) { select_tables(processor == Z80Processor::Exact); }

Z80Processor z80_processor() { return z80_variant.exact ? Z80Processor::Exact : Z80Processor::Lynx; }

const char* z80_processor_name(Z80Processor processor) {
    return processor == Z80Processor::Exact ? "exact" : "lynx";
}

const char* z80_processor_name() { return z80_processor_name(z80_processor()); }

bool z80_processor_from_name(std::string_view name, Z80Processor& processor) {
    for (const Z80Processor p : {Z80Processor::Lynx, Z80Processor::Exact})
        if (name == z80_processor_name(p)) {
            processor = p;
            return true;
        }
    return false;
}

void s_step(dword) {
    const int saved = Z80_IPeriod;
    Z80_IPeriod = 1;
    Z80_Execute();
    Z80_IPeriod = saved;
}

static dword stack_word(int k) { return read16((R.SP.D + 2 * k) & 0xFFFF); }

void Z80_RegisterDump() {
    std::printf("PC:%04X - AF:%04X HL:%04X DE:%04X BC:%04X SP:%04X IX:%04X IY:%04X\n",
                R.PC.W.l, R.AF.W.l, R.HL.W.l, R.DE.W.l, R.BC.W.l, R.SP.W.l, R.IX.W.l, R.IY.W.l);
    std::printf("STACK: ");
    for (int k = 0; k < 10; ++k) std::printf("%04X ", stack_word(k));
    std::printf("\n");
}

// The caller's buffers hold 71 and 51 bytes: every field printed is masked to
// its width, so the texts have fixed lengths.
void Z80_RegisterDump_String(byte* emu_query1, byte* emu_query2) {
    std::snprintf(reinterpret_cast<char*>(emu_query1), 71,
                  "PC:%04X I: %02X AF:%04X HL:%04X DE:%04X BC:%04X SP:%04X IX:%04X IY:%04X\n",
                  R.PC.W.l, R.I & 0xFF, R.AF.W.l, R.HL.W.l, R.DE.W.l, R.BC.W.l, R.SP.W.l,
                  R.IX.W.l, R.IY.W.l);
    char* out = reinterpret_cast<char*>(emu_query2);
    for (int k = 0; k < 10; ++k) std::snprintf(out + 5 * k, 6, "%04X ", stack_word(k));
}

// ---- call interface -------------------------------------------------------------------
std::uint64_t z80_cycles_handed = 0;

static void hand(int budget) { z80_cycles_handed += static_cast<std::uint64_t>(budget); }

int z80_emulate(int cycles) {
    hand(cycles);
    Z80_IPeriod = cycles;
    return static_cast<int>(Z80_Execute());
}

int z80_emulate_runs(const int* budgets, int n, z80_run_hook on_run) {
    if (n <= 0) return 0;
    for (int k = 0; k < n; ++k) hand(budgets[k]);
    return static_cast<int>(Z80_ExecuteRuns(budgets, n, on_run));
}

// The frame's interrupt is RST 38h in mode 0 and vector low byte 0xFF in mode 2.
void z80_raise_IRQ(byte) { Interrupt(0xFF); }
void z80_lower_IRQ() {}
void z80_reset() { Z80_Reset(); }
void z80_stop_emulating() {}
int z80_get_cycles_elapsed() { return Z80_IPeriod; }
int z80_get_run_budget() { return Z80_IPeriod; }

pair* z80_reg_pair(z80_register reg) {
    switch (reg) {
    case Z80_REG_AF: return &R.AF;
    case Z80_REG_BC: return &R.BC;
    case Z80_REG_DE: return &R.DE;
    case Z80_REG_HL: return &R.HL;
    case Z80_REG_IX: return &R.IX;
    case Z80_REG_IY: return &R.IY;
    case Z80_REG_PC: return &R.PC;
    case Z80_REG_SP: return &R.SP;
    case Z80_REG_AF2: return &R.AF2;
    case Z80_REG_BC2: return &R.BC2;
    case Z80_REG_DE2: return &R.DE2;
    case Z80_REG_HL2: return &R.HL2;
    default: return nullptr;
    }
}

word z80_get_reg(z80_register reg) {
    if (const pair* p = z80_reg_pair(reg)) return p->W.l;
    switch (reg) {
    case Z80_REG_IFF1: return static_cast<word>(R.IFF1);
    case Z80_REG_IFF2: return static_cast<word>(R.IFF2);
    case Z80_REG_IR: return static_cast<word>((R.I & 0xFF) << 8 | (R.R & 0x7F) | (R.R2 & 0x80));
    case Z80_REG_IM: return static_cast<word>(R.IM);
    default: return 0;
    }
}

void z80_set_reg(z80_register reg, word value) {
    if (pair* p = z80_reg_pair(reg)) {
        p->D = value;
        return;
    }
    switch (reg) {
    case Z80_REG_IFF1: R.IFF1 = value; break;
    case Z80_REG_IFF2: R.IFF2 = value; break;
    case Z80_REG_IR:
        R.I = value >> 8;
        R.R = R.R2 = value & 0xFF;
        break;
    case Z80_REG_IM: R.IM = value; break;
    default: break;
    }
}

// This core holds no memory map: every access goes through the hooks.
void z80_init_memmap() {}
void z80_map_fetch(word, word, byte*) {}
void z80_map_read(word, word, byte*) {}
void z80_map_write(word, word, byte*) {}
void z80_add_read(word, word, int, void*) {}
void z80_add_write(word, word, int, void*) {}
void z80_set_in(byte (*)(word)) {}
void z80_set_out(void (*)(word, byte)) {}
void z80_set_reti(void (*)()) {}
void z80_set_fetch_callback(void (*)(word)) {}
void z80_end_memmap() {}

// ---- accessors -------------------------------------------------------------------------
void set_pc(dword v) { R.PC.D = v & 0xFFFF; }
dword get_pc() { return R.PC.D; }
void set_hl(dword v) { R.HL.D = v & 0xFFFF; }
void set_de(dword v) { R.DE.D = v & 0xFFFF; }
dword get_ix() { return R.IX.D; }
dword get_de() { return R.DE.D; }
void set_IPeriod(int v) { Z80_IPeriod = v; }
int get_IPeriod() { return Z80_IPeriod; }
void set_ICount(int v) { Z80_ICount = v; }
int get_cycl_d() { return static_cast<int>(cycl_d); }
void set_cycl_d(int v) { cycl_d = static_cast<dword>(v); }

// Front-end hooks without a body in this edition.
void set_sound_running(int) {}
int get_sound_running() { return 0; }
void set_blank_mono(char) {}
void get_regs(Z80_Regs*) {}
void set_regs(Z80_Regs) {}
