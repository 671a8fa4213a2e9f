/* z80emu compiled into this file with the flat-machine host interface that
 * sits beside it (flat_z80user.h: plain RAM, trap on fetches at 0000h and
 * 0005h). That header carries z80emu's own include guard for z80user.h, so
 * z80emu.c's include of its stock host interface is skipped. */
#include "bench/z80emu_cpm.h"

static unsigned char mem[0x10000];
static int z80emu_trap;

#include "flat_z80user.h"
#include "z80emu.c"

static Z80_STATE cpu;

unsigned char* z80emu_memory(void) { return mem; }

void z80emu_start(unsigned pc, unsigned sp)
{
        Z80Reset(&cpu);
        cpu.pc = (int)pc;
        cpu.registers.word[Z80_SP] = (unsigned short)sp;
}

int z80emu_run(int cycles, int* trap)
{
        int spent;
        z80emu_trap = 0;
        spent = Z80Emulate(&cpu, cycles, 0);
        *trap = z80emu_trap;
        return spent;
}

unsigned z80emu_bc(void) { return cpu.registers.word[Z80_BC]; }
unsigned z80emu_de(void) { return cpu.registers.word[Z80_DE]; }
