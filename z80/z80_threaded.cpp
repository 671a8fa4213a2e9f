// The run loop: the same steps as Z80_ExecuteTables, with every handler body
// inlined into one function and the dispatch a computed goto at the end of
// each, so the host predicts each opcode's successor from where it is.
//
// PC, the cycle count, the refresh counter and the fetch count live in host
// registers for the whole run. They are written back to R, Z80_ICount and
// cycl_d before any port or trap hook and at the end of the run, and read
// again after a hook, so whatever a hook reads or changes is as it would be
// with the table handlers. The memory hooks do not get this: they are the
// machine's memory and must not look at the processor's registers.
//
// The slots of the seven dispatch tables are matched to the inlined bodies by
// handler, once, on the first run: the tables stay the one place that says
// which handler stands where.
#include "z80/z80.h"

#include <cstdlib>
#include <utility>

#include "z80/z80_alu.h"
#include "z80/z80_bus.h"
#include "z80/z80_ops.h"
#include "z80/z80_tables.h"

namespace {

struct Threaded {
    dword pc;
    int icount;
    dword rcount;
    dword fetches;

    void save() {
        R.PC.D = pc;
        Z80_ICount = icount;
        R.R = rcount;
        cycl_d = fetches;
    }
    void load() {
        pc = R.PC.D;
        icount = Z80_ICount;
        rcount = R.R;
        fetches = cycl_d;
    }

#define PC_ pc
#define ICOUNT_ icount
#define RCOUNT_ rcount
#define BEFORE_HOOK() save()
#define AFTER_HOOK() load()
#define Z80_BODY [[gnu::always_inline]]
#define Z80_HELPER [[gnu::always_inline]]
#include "z80/z80_handlers.inc"
};

using Labels = const void* [256];

struct Slot {
    opcode_fn handler;
    const void* label;
};

// Every table slot must name a handler the engine has a body for.
void map_page(const opcode_fn* table, Labels& labels, const Slot* slots, std::size_t n) {
    for (int op = 0; op < 256; ++op) {
        labels[op] = nullptr;
        for (std::size_t i = 0; i < n; ++i)
            if (slots[i].handler == table[op]) labels[op] = slots[i].label;
        if (labels[op] == nullptr) std::abort();
    }
}

} // namespace

dword Z80_Execute() {
    Z80_Running = 1;
    if (InitTables_virgin) {
        InitTables_virgin = 0;
        InitTables();
    }

    static Labels page_main, page_cb, page_dd, page_ed, page_fd, page_dd_cb, page_fd_cb;
    static bool mapped = false;
    if (!mapped) [[unlikely]] {
#define Z80_SLOT(name) {&::name, &&do_##name},
        static const Slot slots[] = {
            Z80_HANDLERS(Z80_SLOT) Z80_INDEXED_CB_HANDLERS(Z80_SLOT)
            {&::cb, &&do_cb}, {&::dd, &&do_dd}, {&::ed, &&do_ed}, {&::fd, &&do_fd},
            {&::dd_cb, &&do_dd_cb}, {&::fd_cb, &&do_fd_cb}, {&::ei, &&do_ei},
        };
#undef Z80_SLOT
        constexpr std::size_t n = sizeof slots / sizeof slots[0];
        map_page(opcode_main, page_main, slots, n);
        map_page(opcode_cb, page_cb, slots, n);
        map_page(opcode_dd, page_dd, slots, n);
        map_page(opcode_ed, page_ed, slots, n);
        map_page(opcode_fd, page_fd, slots, n);
        map_page(opcode_dd_cb, page_dd_cb, slots, n);
        map_page(opcode_fd_cb, page_fd_cb, slots, n);
        mapped = true;
    }

    Threaded cpu;
    cpu.load();
    int free = free_steps;
    unsigned int step_cost = 0; // what the main table charged the step
    int step_start = 0;         // Z80_ICount after that charge
    dword op = 0;

    // The end of every step, replicated into each handler. A step is free
    // when the main table charged nothing and nothing was charged after.
#define Z80_NEXT()                                                                \
    {                                                                             \
        if ((step_cost | static_cast<unsigned>(cpu.icount ^ step_start)) != 0) {  \
            free = 0;                                                             \
        } else if (++free >= FREE_STEP_LIMIT) [[unlikely]] {                      \
            free = 0;                                                             \
            if (cpu.icount > 0) cpu.icount = 0;                                   \
        }                                                                         \
        if (cpu.icount <= 0) [[unlikely]] goto done;                              \
        Z80_FETCH();                                                              \
    }
#define Z80_FETCH()                                     \
    {                                                   \
        ++cpu.rcount;                                   \
        ++cpu.fetches;                                  \
        op = Z80_RDMEM(cpu.pc);                         \
        step_cost = cycles_main[op];                    \
        cpu.icount -= step_cost;                        \
        step_start = cpu.icount;                        \
        advance(cpu.pc, 1);                             \
        goto* page_main[op];                            \
    }
// The second opcode byte, as the prefix dispatchers take it.
#define Z80_PREFIX(cycles, page)                        \
    {                                                   \
        ++cpu.rcount;                                   \
        op = Z80_RDMEM(cpu.pc);                         \
        advance(cpu.pc, 1);                             \
        cpu.icount -= cycles[op];                       \
        goto* page[op];                                 \
    }
// DD CB d op / FD CB d op: PC stays on the displacement for the handler.
#define Z80_INDEXED_CB(page)                            \
    {                                                   \
        op = Z80_RDMEM((cpu.pc + 1) & 0xFFFF);          \
        cpu.icount -= cycles_xx_cb[op];                 \
        goto* page[op];                                 \
    }

    Z80_FETCH();

#define Z80_RUN(name)   \
    do_##name:          \
    cpu.name();         \
    Z80_NEXT();
    Z80_HANDLERS(Z80_RUN)
#undef Z80_RUN
#define Z80_RUN_INDEXED_CB(name) \
    do_##name:                   \
    cpu.name();                  \
    advance(cpu.pc, 1);          \
    Z80_NEXT();
    Z80_INDEXED_CB_HANDLERS(Z80_RUN_INDEXED_CB)
#undef Z80_RUN_INDEXED_CB

do_cb:
    Z80_PREFIX(cycles_cb, page_cb);
do_dd:
    Z80_PREFIX(cycles_xx, page_dd);
do_ed:
    Z80_PREFIX(cycles_ed, page_ed);
do_fd:
    Z80_PREFIX(cycles_xx, page_fd);
do_dd_cb:
    Z80_INDEXED_CB(page_dd_cb);
do_fd_cb:
    Z80_INDEXED_CB(page_fd_cb);
// EI runs the instruction after it, and polls the interrupt source, through
// the tables.
do_ei:
    cpu.save();
    ::ei();
    cpu.load();
    Z80_NEXT();

done:
    cpu.save();
    free_steps = free;
    Z80_ICount += Z80_IPeriod;
    return Z80_Running;
}
