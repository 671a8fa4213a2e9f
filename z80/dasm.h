// Single-instruction disassembler: turns the bytes of one Z80 instruction into
// lower-case assembler text with `$` hex numbers.
#pragma once

#include <cstddef>

// Room `dest` needs: the longest text is "ld     (ix+$00),$00" plus its end.
constexpr std::size_t Z80_DASM_TEXT_SIZE = 20;

// Writes the text of the instruction at `buffer` into `dest` (at least
// Z80_DASM_TEXT_SIZE chars) and returns the number of bytes it consumed.
// Reads only the bytes the instruction needs, never more than buffer[0..3], so
// a caller that hands over four bytes is always safe. `PC` is the
// instruction's own address, used only for relative jump targets.
int Z80_Dasm(const unsigned char* buffer, char* dest, unsigned int PC);
