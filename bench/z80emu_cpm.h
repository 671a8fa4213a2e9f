/* z80emu, a generic Z80 core kept beside the repository (not in it), on the
 * same flat CP/M machine as the other benchmark cores. Compiled only when its
 * sources are found; VORN_BENCH_Z80EMU tells whether they were. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The 64 KiB of memory the core runs in. */
unsigned char* z80emu_memory(void);
/* Reset with PC and SP set. */
void z80emu_start(unsigned pc, unsigned sp);
/* Runs at least `cycles` T-states, or stops after an instruction fetched at
 * 0000h (warm boot, bit 0 of *trap) or 0005h (BDOS, bit 1). Returns the
 * T-states spent. */
int z80emu_run(int cycles, int* trap);
/* BC and DE, for the BDOS stub. */
unsigned z80emu_bc(void);
unsigned z80emu_de(void);

#ifdef __cplusplus
}
#endif
