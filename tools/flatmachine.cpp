// The flat machine's hooks. Memory accesses stay one array access (plus the
// logging test) so that the core's speed is measured, not the machine's.
#include "tools/flatmachine.h"

std::array<byte, 0x10000> flat_memory{};

static byte default_in(dword port) { return static_cast<byte>(port >> 8); }
static void default_out(dword, byte) {}
static void default_patch(Z80_Regs*) {}
static int default_interrupt() { return Z80_INT_NONE; }

byte (*flat_in)(dword) = default_in;
void (*flat_out)(dword, byte) = default_out;
void (*flat_patch)(Z80_Regs*) = default_patch;
int (*flat_interrupt)() = default_interrupt;

bool flat_logging = false;
std::array<FlatAccess, 64> flat_log{};
std::size_t flat_log_count = 0;

// Kept out of line so that the hooks stay small enough to inline into every
// opcode handler; logging is for tests, not for speed.
[[gnu::noinline, gnu::cold]] void flat_record(FlatAccess::Kind kind, dword address, byte value) {
    if (flat_log_count < flat_log.size()) flat_log[flat_log_count] = {kind, address, value};
    ++flat_log_count;
}

void flat_log_clear() { flat_log_count = 0; }

void flat_reset() {
    flat_memory.fill(0);
    flat_in = default_in;
    flat_out = default_out;
    flat_patch = default_patch;
    flat_interrupt = default_interrupt;
    flat_logging = false;
    flat_log_clear();
}

// Addresses arrive below 0x10000; the mask keeps a broken caller inside the
// array all the same.
dword Z80_RDMEM(dword address) { return flat_read(address); }

void Z80_WRMEM(dword address, byte value) { flat_write(address, value); }

byte Z80_In(dword port) {
    const byte v = flat_in(port);
    if (flat_logging) flat_record(FlatAccess::In, port, v);
    return v;
}

void Z80_Out(dword port, byte value) {
    if (flat_logging) flat_record(FlatAccess::Out, port, value);
    flat_out(port, value);
}

void Z80_Patch(Z80_Regs* regs) { flat_patch(regs); }

int Z80_Interrupt() { return flat_interrupt(); }
