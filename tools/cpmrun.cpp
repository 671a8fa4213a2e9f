// cpmrun [--quiet] [--exact] FILE.COM
//
// --exact runs the program on the exact processor instead of lynx.
// Runs a CP/M program on the flat machine, with just enough of CP/M for the
// instruction exercisers: console output through BDOS functions 2 and 9, and
// a warm boot (jump to 0x0000) that ends the run. Reports the emulated
// T-states and the emulated speed on standard error.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/flatmachine.h"
#include "z80/z80.h"

namespace {

constexpr dword kLoadAddress = 0x0100;
constexpr dword kBdosAddress = 0xFF00; // the stub; also the initial stack top
constexpr dword kMaxProgram = kBdosAddress - kLoadAddress;
constexpr int kBudget = 1'000'000; // T-states per run of the core

bool quiet = false;
bool finished = false;
std::uint64_t tstates_done = 0; // T-states of the runs completed so far
int run_entry_count = 0;        // Z80_ICount when the current run began
std::uint64_t tstates_at_exit = 0;

void put(byte c) {
    if (!quiet) std::putchar(c);
}

// Both traps use ED FE: at 0x0000 (warm boot) and at the BDOS entry. PC has
// already moved past the two trap bytes.
void trap(Z80_Regs* regs) {
    if (regs->PC.W.l == 0x0002) {
        finished = true;
        tstates_at_exit = tstates_done + static_cast<std::uint64_t>(run_entry_count - Z80_ICount);
        Z80_ICount = 0; // end the current run here
        return;
    }
    switch (regs->BC.B.l) {
    case 2:
        put(regs->DE.B.l);
        break;
    case 9: {
        // A string without its '$' stops after one pass over memory.
        dword at = regs->DE.W.l;
        for (int n = 0; n < 0x10000 && flat_memory[at] != '$'; ++n, at = (at + 1) & 0xFFFF)
            put(flat_memory[at]);
        break;
    }
    default:
        break;
    }
}

int usage() {
    std::fprintf(stderr, "usage: cpmrun [--quiet] [--exact] FILE.COM\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (std::strcmp(argv[i], "--exact") == 0)
            z80_select_processor(Z80Processor::Exact);
        else if (path == nullptr && argv[i][0] != '-')
            path = argv[i];
        else
            return usage();
    }
    if (path == nullptr) return usage();

    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cpmrun: cannot open %s\n", path);
        return 1;
    }
    std::vector<char> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        std::fprintf(stderr, "cpmrun: cannot read %s\n", path);
        return 1;
    }
    if (program.empty() || program.size() > kMaxProgram) {
        std::fprintf(stderr, "cpmrun: %s: a program must hold 1 to %u bytes, this one has %zu\n",
                     path, static_cast<unsigned>(kMaxProgram), program.size());
        return 1;
    }

    flat_reset();
    std::memcpy(&flat_memory[kLoadAddress], program.data(), program.size());
    // 0x0000: trap, then HALT should a run go on after the warm boot.
    const byte warm_boot[] = {0xED, 0xFE, 0x76};
    std::memcpy(&flat_memory[0x0000], warm_boot, sizeof warm_boot);
    // 0x0005: JP to the BDOS stub, whose address is also the top of the TPA.
    const byte bdos_jump[] = {0xC3, kBdosAddress & 0xFF, kBdosAddress >> 8};
    std::memcpy(&flat_memory[0x0005], bdos_jump, sizeof bdos_jump);
    const byte bdos_stub[] = {0xED, 0xFE, 0xC9}; // trap, RET
    std::memcpy(&flat_memory[kBdosAddress], bdos_stub, sizeof bdos_stub);
    flat_patch = trap;

    z80_reset();
    z80_set_reg(Z80_REG_PC, kLoadAddress);
    z80_set_reg(Z80_REG_SP, static_cast<word>(flat_memory[6] | flat_memory[7] << 8));
    Z80_ICount = kBudget;

    const auto start = std::chrono::steady_clock::now();
    while (!finished) {
        run_entry_count = Z80_ICount;
        z80_emulate(kBudget);
        tstates_done += static_cast<std::uint64_t>(run_entry_count - (Z80_ICount - kBudget));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    const double mhz = seconds > 0 ? static_cast<double>(tstates_at_exit) / (seconds * 1e6) : 0.0;
    std::fprintf(stderr, "T-states: %llu, seconds: %.3f, MHz: %.2f\n",
                 static_cast<unsigned long long>(tstates_at_exit), seconds, mhz);
    return 0;
}
