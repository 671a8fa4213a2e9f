// The Z80 processor core: register file, engine, call interface and the hooks
// through which it reaches the machine that links it.
//
// The core knows nothing of the machine around it. Whoever links this library
// defines the six hooks declared at the end of this header: the Lynx in the
// emulator, a flat 64 KiB machine in the core's tests and tools.
#pragma once

#include <cstdint>
#include <string_view>

using byte = std::uint8_t;
using word = std::uint16_t;
using dword = std::uint32_t;
using offset = std::int8_t;
using opcode_fn = void (*)();

// One register pair, readable as bytes, words or one dword. The upper word is
// always zero: the engine hands the whole dword of PC and SP to the memory
// hooks as an address.
union pair {
    struct Bytes { byte l, h, h2, h3; } B;
    struct Words { word l, h; } W;
    dword D;
};
static_assert(sizeof(pair) == 4, "a register pair is 32 bits wide");

struct Z80_Regs {
    pair AF, BC, DE, HL, IX, IY, PC, SP, AF2, BC2, DE2, HL2;
    dword IFF1, IFF2, HALT, IM, I, R, R2;
};

// Registers of the chip that the register file above leaves out: the
// processors keep them as they run, and only the exact one reads them.
// wz is the internal address register (MEMPTR) whose high byte BIT n,(HL)
// shows in F; q_end is where the last instruction that wrote F ended (SCF and
// CCF find in it whether the instruction just before them wrote F);
// ei_fetch is the fetch count at the last EI, after which no interrupt is
// taken until another instruction has run.
struct Z80Hidden {
    dword wz;
    dword q_end;
    dword ei_fetch;
    bool ei_blocks;
};
constexpr dword Z80_NO_Q = 0x10000; // no instruction ends there
extern Z80Hidden z80_hidden;

// ---- globals of the core ---------------------------------------------------
extern Z80_Regs R;
extern int Z80_IPeriod;       // budget of the current run, set by z80_emulate
extern int Z80_ICount;        // T-states left in the current run; may go negative
extern int Z80_Running;
extern dword cycl_d;          // instructions fetched by the main loop
extern int InitTables_virgin; // flag tables still to be built

constexpr int Z80_INT_NONE = -1;
constexpr int Z80_INT_NMI = -2;

enum z80_register {
    Z80_REG_AF = 0,
    Z80_REG_BC = 1,
    Z80_REG_DE = 2,
    Z80_REG_HL = 3,
    Z80_REG_IX = 4,
    Z80_REG_IY = 5,
    Z80_REG_PC = 6,
    Z80_REG_SP = 7,
    Z80_REG_AF2 = 8,
    Z80_REG_BC2 = 9,
    Z80_REG_DE2 = 10,
    Z80_REG_HL2 = 11,
    Z80_REG_IFF1 = 12,
    Z80_REG_IFF2 = 13,
    Z80_REG_IR = 14,
    Z80_REG_IM = 15,
    Z80_REG_IRQVector = 16,
    Z80_REG_IRQLine = 17,
};

// ---- engine layer ------------------------------------------------------------
dword Z80_Execute();
void Z80_Reset();
void Z80_SetRegs(Z80_Regs* regs);
void Z80_GetRegs(Z80_Regs* regs);
dword Z80_GetPC();
void Interrupt(int code);
void Z80_RegisterDump();
void Z80_RegisterDump_String(byte* emu_query1, byte* emu_query2);
// n more T-states on every entry of the main, CB, ED and DD/FD cycle tables;
// the total added must not be negative: an entry brought to 0 would make
// steps free that the run loop does not look at (may_be_free).
void Z80_SetWaitStates(int n);
void s_step(dword);

// ---- the processor ---------------------------------------------------------------
// Two processors run the same programs: lynx, the default, with the flags,
// timings and prefix rules of the Lynx's own documentation; and exact, a
// Zilog Z80 (NMOS) as the chip behaves, undocumented flags, MEMPTR, the flag
// latch, the DD CB / FD CB copy forms and all. Selecting one keeps the
// register file and the cycle count; nothing needs selecting for lynx. Select
// between runs, not from a hook inside one.
enum class Z80Processor : unsigned char { Lynx, Exact };
void z80_select_processor(Z80Processor processor);
Z80Processor z80_processor();
// "lynx" or "exact": the processor's name, as options and results write it.
const char* z80_processor_name();
const char* z80_processor_name(Z80Processor processor);
// The processor of that name; false for any other text.
bool z80_processor_from_name(std::string_view name, Z80Processor& processor);

// ---- call interface ------------------------------------------------------------
int z80_emulate(int cycles);
// The sum of every budget handed to z80_emulate since start: the processor
// cycles run, give or take the budget still pending.
extern std::uint64_t z80_cycles_handed;
// z80_emulate(budgets[0]), ..., z80_emulate(budgets[n - 1]) with nothing in
// between, in one call: the same runs, without returning between them. When
// given, on_run(k) is called once run k (k >= 1) is in force, before any
// hook of run k and before the call returns; a run that no hook sees may go
// untold when a later one is told.
using z80_run_hook = void (*)(int run);
int z80_emulate_runs(const int* budgets, int n, z80_run_hook on_run = nullptr);
void z80_raise_IRQ(byte vector);
void z80_lower_IRQ();
void z80_reset();
word z80_get_reg(z80_register reg);
void z80_set_reg(z80_register reg, word value);
// Where a pair lives in the register file R, for a reader that looks often
// between instructions; null for the registers that are no pair (IFF1,
// IFF2, IR, IM).
pair* z80_reg_pair(z80_register reg);
void z80_stop_emulating();
int z80_get_cycles_elapsed();
// The same reading under a name that says what it is: the budget of the run
// in force (or of the last run), not a count of cycles spent.
int z80_get_run_budget();

// ---- stepping and the checked run ------------------------------------------------
// One step of the run loop: one instruction (with EI, the one after it too),
// charged to the count that the core holds for the next run. Returns the
// T-states it took. The run's budget, Z80_IPeriod, stays as it is, and HALT
// and the free-step cut end nothing: a step stands outside any run.
int z80_step();

// A debugger's hold on the run loop. While a check function is installed,
// runs go through a checked build of the same loop, which calls it before
// each instruction whose address was named (z80_check_address), before every
// instruction (z80_check_every), and at the first instruction boundary after
// z80_check_soon, or at the end of the run if that comes first
// (before_instruction false). The function may look at and change anything,
// run the machine or step it; the run goes on from what it leaves. With no
// function installed, runs pay nothing for any of it.
using z80_check_fn = void (*)(bool before_instruction);
void z80_set_check(z80_check_fn fn);
void z80_check_address(word address, bool on);
void z80_check_no_addresses();
void z80_check_every(bool on);
// For a hook that sees something mid-instruction (a watched memory access).
void z80_check_soon();
// The address of the instruction under way in a checked run or a step, for a
// memory hook; Z80_CHECK_BETWEEN outside them (the frame interrupt's push).
constexpr int Z80_CHECK_BETWEEN = -1;
int z80_check_instruction();
// For a check function that ends the session: while set, a checked run
// returns as soon as the check function does, without another instruction,
// and the remaining runs of its call are left unrun.
void z80_check_end_runs(bool on);

// ---- the calls under way, for a debugger's stack view ---------------------------
// While kept, the checked run, steps and accepted interrupts keep a frame for
// every CALL, RST and interrupt, dropped by the return that takes its return
// address, or once the stack pointer has moved above it. The plain run keeps
// nothing: a debugger that wants the frames has the machine run checked.
struct Z80Call {
    word at;        // the CALL or RST; for an interrupt, the instruction it came before
    word target;    // where it went
    word sp;        // where its return address is
    bool interrupt;
};
constexpr int Z80_CALLS_KEPT = 256; // the innermost; older ones are let go
// On: starts with none kept.
void z80_calls_keep(bool on);
bool z80_calls_kept();
// The frames, outermost first; those whose return address the stack pointer
// has passed are dropped first.
int z80_calls(const Z80Call** frames);

// Memory-map registration: kept for callers written against a core that holds
// its own map. This core holds none, so they do nothing.
void z80_init_memmap();
void z80_map_fetch(word start, word end, byte* memory);
void z80_map_read(word start, word end, byte* memory);
void z80_map_write(word start, word end, byte* memory);
void z80_add_read(word start, word end, int method, void* data);
void z80_add_write(word start, word end, int method, void* data);
void z80_set_in(byte (*handler)(word));
void z80_set_out(void (*handler)(word, byte));
void z80_set_reti(void (*handler)());
void z80_set_fetch_callback(void (*handler)(word));
void z80_end_memmap();

// ---- accessors for a front end -----------------------------------------------
void set_pc(dword v);
dword get_pc();
void set_hl(dword v);
void set_de(dword v);
dword get_ix();
dword get_de();
void set_IPeriod(int v);
int get_IPeriod();
void set_ICount(int v);
int get_cycl_d();
void set_cycl_d(int v);
void set_sound_running(int);
int get_sound_running();
void set_blank_mono(char);
void get_regs(Z80_Regs*);
void set_regs(Z80_Regs);

// ---- hooks: defined by whoever links the core ----------------------------------
// During a run, R.PC, Z80_ICount, R.R and cycl_d are up to date when a port
// or trap hook is called, and what the hook changes in them is taken up; the
// run loop keeps them in host registers otherwise, so the memory hooks must
// not rely on them. Each machine also compiles the run loop itself (see
// z80/z80_threaded.inc), with its memory access inline.
dword Z80_RDMEM(dword address);           // address < 0x10000; returns 0..255
void Z80_WRMEM(dword address, byte value); // address < 0x10000
byte Z80_In(dword port);                  // all 16 bits of the port address
void Z80_Out(dword port, byte value);
void Z80_Patch(Z80_Regs* regs);           // the trap opcode ED FE
int Z80_Interrupt();                      // polled by EI after its next instruction
