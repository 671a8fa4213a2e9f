// Both runners lay out memory as cpmrun does: the warm-boot trap at 0000h, a
// JP at 0005h to the BDOS stub at FF00h (also the top of the stack), the
// program at 0100h. This core traps through ED FE; z80ex, which treats ED FE
// as a plain two-byte no-op, is trapped by its opcode fetch at the same
// addresses instead.
#include "bench/cpm_runner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <time.h>

#include <z80ex/z80ex.h>

#include "bench/z80emu_cpm.h"
#include "tools/flatmachine.h"
#include "z80/z80.h"

namespace {

constexpr std::uint16_t kLoad = 0x0100;
constexpr std::uint16_t kBdos = 0xFF00;
constexpr std::size_t kMaxProgram = kBdos - kLoad;

using Memory = std::array<std::uint8_t, 0x10000>;

bool prepare(Memory& m, std::span<const std::uint8_t> program, unsigned reps)
{
    m.fill(0);
    if (program.empty() || program.size() > kMaxProgram) return false;
    std::copy(program.begin(), program.end(), m.begin() + kLoad);
    if (reps != 0 && program.size() >= kRepsAddress + 2u - kLoad) {
        m[kRepsAddress] = static_cast<std::uint8_t>(reps);
        m[kRepsAddress + 1] = static_cast<std::uint8_t>(reps >> 8);
    }
    const std::uint8_t warm_boot[] = {0xED, 0xFE, 0x76};
    std::copy(std::begin(warm_boot), std::end(warm_boot), m.begin());
    const std::uint8_t bdos_jump[] = {0xC3, kBdos & 0xFF, kBdos >> 8};
    std::copy(std::begin(bdos_jump), std::end(bdos_jump), m.begin() + 5);
    const std::uint8_t bdos_stub[] = {0xED, 0xFE, 0xC9};
    std::copy(std::begin(bdos_stub), std::end(bdos_stub), m.begin() + kBdos);
    return true;
}

// BDOS functions 2 (character in E) and 9 (text at DE up to '$'; one pass
// over memory at most).
void bdos(unsigned function, unsigned de, const std::uint8_t* m, std::string& out)
{
    if (function == 2) {
        out.push_back(static_cast<char>(de & 0xFF));
    } else if (function == 9) {
        unsigned at = de & 0xFFFF;
        for (int n = 0; n < 0x10000 && m[at] != '$'; ++n, at = (at + 1) & 0xFFFF)
            out.push_back(static_cast<char>(m[at]));
    }
}

// Host time is the thread's processor time: the build machine is shared, and
// wall time would charge the emulators for other programs' turns.
double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ---- this core ---------------------------------------------------------------
struct VornState {
    CpmRun* run = nullptr;
    std::uint64_t done = 0;  // T-states of the completed core runs
    int entry_count = 0;     // Z80_ICount when the current run began
};
VornState vorn;

void vorn_trap(Z80_Regs* regs)
{
    if (regs->PC.W.l == 0x0002) {
        vorn.run->finished = true;
        vorn.run->tstates = vorn.done + static_cast<std::uint64_t>(vorn.entry_count - Z80_ICount);
        Z80_ICount = 0; // end the current run here
        return;
    }
    bdos(regs->BC.B.l, regs->DE.W.l, flat_memory.data(), vorn.run->output);
}

// ---- z80ex -------------------------------------------------------------------------
struct Z80exState {
    Memory memory{};
    CpmRun* run = nullptr;
};

Z80EX_BYTE ex_mread(Z80EX_CONTEXT* cpu, Z80EX_WORD addr, int m1, void* data)
{
    auto* s = static_cast<Z80exState*>(data);
    if (m1 && (addr == kBdos || addr == 0x0000)) {
        if (addr == 0x0000) s->run->finished = true;
        else bdos(z80ex_get_reg(cpu, regBC) & 0xFF, z80ex_get_reg(cpu, regDE), s->memory.data(), s->run->output);
    }
    return s->memory[addr];
}

void ex_mwrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* data)
{
    static_cast<Z80exState*>(data)->memory[addr] = value;
}

Z80EX_BYTE ex_pread(Z80EX_CONTEXT*, Z80EX_WORD port, void*) { return static_cast<Z80EX_BYTE>(port >> 8); }
void ex_pwrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE ex_intread(Z80EX_CONTEXT*, void*) { return 0xFF; }

} // namespace

std::vector<std::uint8_t> load_com(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || program.size() > kMaxProgram) return {};
    return program;
}

CpmRun run_on_vorn(std::span<const std::uint8_t> program, unsigned reps, std::uint64_t max_tstates)
{
    CpmRun run;
    flat_reset();
    if (!prepare(flat_memory, program, reps)) return run;
    flat_patch = vorn_trap;
    vorn = VornState{&run, 0, 0};

    constexpr int kBudget = 1'000'000;
    z80_reset();
    z80_set_reg(Z80_REG_PC, kLoad);
    z80_set_reg(Z80_REG_SP, kBdos);
    Z80_ICount = kBudget;
    const double start = cpu_seconds();
    while (!run.finished && vorn.done < max_tstates) {
        vorn.entry_count = Z80_ICount;
        z80_emulate(kBudget);
        vorn.done += static_cast<std::uint64_t>(vorn.entry_count - (Z80_ICount - kBudget));
    }
    run.seconds = cpu_seconds() - start;
    if (!run.finished) run.tstates = vorn.done;
    flat_reset();
    return run;
}

CpmRun run_on_z80ex(std::span<const std::uint8_t> program, unsigned reps, std::uint64_t max_tstates)
{
    CpmRun run;
    auto state = std::make_unique<Z80exState>();
    state->run = &run;
    if (!prepare(state->memory, program, reps)) return run;
    Z80EX_CONTEXT* cpu = z80ex_create(ex_mread, state.get(), ex_mwrite, state.get(), ex_pread, nullptr,
                                      ex_pwrite, nullptr, ex_intread, nullptr);
    if (cpu == nullptr) return run;
    z80ex_reset(cpu);
    z80ex_set_reg(cpu, regPC, kLoad);
    z80ex_set_reg(cpu, regSP, kBdos);
    std::uint64_t t = 0;
    const double start = cpu_seconds();
    // The warm-boot fetch is part of the step that made it; its T-states are
    // not counted, as on this core the trap ends the run before its own.
    while (t < max_tstates) {
        const int step = z80ex_step(cpu);
        if (run.finished) break;
        t += static_cast<std::uint64_t>(step);
    }
    run.seconds = cpu_seconds() - start;
    run.tstates = t;
    z80ex_destroy(cpu);
    return run;
}

#ifdef VORN_BENCH_Z80EMU
bool z80emu_available() { return true; }

CpmRun run_on_z80emu(std::span<const std::uint8_t> program, unsigned reps, std::uint64_t max_tstates)
{
    CpmRun run;
    auto image = std::make_unique<Memory>();
    if (!prepare(*image, program, reps)) return run;
    std::copy(image->begin(), image->end(), z80emu_memory());
    z80emu_start(kLoad, kBdos);
    std::uint64_t t = 0;
    const double start = cpu_seconds();
    // A trapped fetch ends the call after that instruction: the BDOS call
    // (the JP at 0005h) leaves C and E as the program set them.
    while (t < max_tstates) {
        int trap = 0;
        t += static_cast<std::uint64_t>(z80emu_run(1'000'000, &trap));
        if (trap & 1) {
            run.finished = true;
            break;
        }
        if (trap & 2) bdos(z80emu_bc() & 0xFF, z80emu_de(), z80emu_memory(), run.output);
    }
    run.seconds = cpu_seconds() - start;
    run.tstates = t;
    return run;
}
#else
bool z80emu_available() { return false; }

CpmRun run_on_z80emu(std::span<const std::uint8_t>, unsigned, std::uint64_t) { return {}; }
#endif
