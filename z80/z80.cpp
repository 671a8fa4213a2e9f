// Placeholder bodies so that callers link while the engine is written.
#include "z80/z80.h"

Z80_Regs R;
int Z80_IPeriod = 0;
int Z80_ICount = 0;
int Z80_Running = 1;
dword cycl_d = 0;
int InitTables_virgin = 1;

dword Z80_Execute() { return R.PC.D; }
void Z80_Reset() {}
void Z80_SetRegs(Z80_Regs* regs) { R = *regs; }
void Z80_GetRegs(Z80_Regs* regs) { *regs = R; }
dword Z80_GetPC() { return R.PC.D; }
void Interrupt(int) {}
void Z80_RegisterDump() {}
void Z80_RegisterDump_String(byte*, byte*) {}
void Z80_SetWaitStates(int) {}
void s_step(dword) {}

int z80_emulate(int cycles) { return cycles; }
void z80_raise_IRQ(byte) {}
void z80_lower_IRQ() {}
void z80_reset() {}
word z80_get_reg(z80_register) { return 0; }
void z80_set_reg(z80_register, word) {}
void z80_stop_emulating() {}
int z80_get_cycles_elapsed() { return 0; }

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
void set_sound_running(int) {}
int get_sound_running() { return 0; }
void set_blank_mono(char) {}
void get_regs(Z80_Regs* r) { *r = R; }
void set_regs(Z80_Regs r) { R = r; }
