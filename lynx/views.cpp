/*
 * Builds the read-only views of the processor for a person: a disassembly window, the register and
 * stack status lines, and a register trace file. disassemble reads a bank directly and walks 64
 * instructions from a start near PC, then keeps only the four lines before PC and what follows.
 * get_statusregs makes the line that tracedump also writes for each traced instruction. The trace
 * shares file-scope state: the open stream, a byte count checked against tracedump_limit, an
 * optional namer, and an arming flag set when PC reaches 0xE000. start_tracedump opens the stream,
 * tracedump appends to it, and stop_tracedump or reset_tracedump closes it.
 */
#include "lynx/views.h"

#include <array>
#include <cstring>
#include <string>

#include "lynx/memory.h"
#include "report/file.h"
#include "z80/dasm.h"

int disassemble(char* destin, unsigned int jogval, int bank)
{
    // Banks are read directly, not through the decode, so the listing
    // cannot trigger anything a processor read would.
    const Bank* mem = bank_by_number(bank);
    if (mem == nullptr) return 0;

    const unsigned pc = z80_get_reg(Z80_REG_PC);
    // Wraps to 16 bits: PC 0x0005 with jogval 0 starts at 0xFFE5. Instructions differ in length,
    // so the walk can step over PC without landing on it; then no marker is set.
    unsigned a = (pc + jogval - 0x20) & 0xFFFF;
    std::string listing;
    listing.reserve(DISASSEMBLE_SIZE);
    std::size_t marker = std::string::npos;

    for (int line = 0; line < 64; ++line) {
        if (a == pc) {
            // Recorded before the address is added, so it points at the "->" at the start of PC's
            // line.
            marker = listing.size();
            listing += "->";
        }
        char address[16];
        std::snprintf(address, sizeof address, "%4X\t", a);
        listing += address;

        std::array<unsigned char, 4> bytes;
        // Reads wrap at 0xFFFF, so an instruction near the top of memory takes its later bytes
        // from 0x0000.
        for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = (*mem)[(a + i) & 0xFFFF];
        char text[Z80_DASM_TEXT_SIZE];
        const int length = Z80_Dasm(bytes.data(), text, a);
        listing += text;
        listing += '\n';
        a = (a + static_cast<unsigned>(length)) & 0xFFFF;
    }

    if (marker == std::string::npos || marker == 0) return 0;
    // Keep four lines of context: start after the fifth line end before the marker.
    std::size_t from = marker;
    for (int ends = 0; ends < 5; ++ends) {
        const std::size_t nl = from == 0 ? std::string::npos : listing.rfind('\n', from - 1);
        if (nl == std::string::npos) return 0;
        from = nl;
    }
    const std::size_t n = listing.size() - (from + 1);
    std::memcpy(destin, listing.data() + from + 1, n);
    destin[n] = '\0';
    return 1;
}

void get_statusregs(char* lbl)
{
    std::snprintf(lbl, STATUSREGS_SIZE, "PC:%04X IR: %02X AF:%04X HL:%04X DE:%04X BC:%04X SP:%04X IX:%04X IY:%04X",
                  unsigned{z80_get_reg(Z80_REG_PC)}, unsigned{z80_get_reg(Z80_REG_IR)},
                  unsigned{z80_get_reg(Z80_REG_AF)}, unsigned{z80_get_reg(Z80_REG_HL)},
                  unsigned{z80_get_reg(Z80_REG_DE)}, unsigned{z80_get_reg(Z80_REG_BC)},
                  unsigned{z80_get_reg(Z80_REG_SP)}, unsigned{z80_get_reg(Z80_REG_IX)},
                  unsigned{z80_get_reg(Z80_REG_IY)});
}

void get_statusstack(char* lbl)
{
    const unsigned sp = z80_get_reg(Z80_REG_SP);
    std::size_t len = 0;
    lbl[len++] = ' ';
    for (unsigned k = 0; k < 10; ++k) {
        // Reads bank1 directly with wrap: with SP at 0xFFFF, the first word's high byte comes from
        // 0x0000.
        const unsigned at = sp + 2 * k;
        std::snprintf(lbl + len, STATUSSTACK_SIZE - len, "%02X%02X ", unsigned{bank1[(at + 1) & 0xFFFF]},
                      unsigned{bank1[at & 0xFFFF]});
        // Each entry is exactly four hex digits and a blank, so one blank plus ten entries makes
        // 51 characters.
        len += 5;
    }
}

std::FILE* tracedump_file = nullptr;
// 1 << 30 bytes, that is 1 GiB, by default.
std::uint64_t tracedump_limit = std::uint64_t{1} << 30;

namespace {
// Bytes written since the last start; the limit is checked against it.
std::uint64_t tracedump_written = 0;
trace_namer_fn trace_namer = nullptr;
}

void set_tracedump_namer(trace_namer_fn fn)
{
    trace_namer = fn;
}

void start_tracedump()
{
    // A second start would otherwise leak the first stream.
    stop_tracedump();
    // A FIFO that nothing reads is refused, never waited for.
    std::string why;
    File file = open_to_write_in_place("TRACEDUMP.TXT", why);
    // The stream is owned from here on, and stop_tracedump closes it. A failed open leaves it
    // null, so tracedump writes nothing.
    tracedump_file = file.release();
    tracedump_written = 0;
    if (tracedump_file == nullptr) {
        std::printf("Cannot open VORN TraceDUMP File for writing\n%s\n", why.c_str());
        std::fflush(stdout);
    }
}

void stop_tracedump()
{
    if (tracedump_file != nullptr) {
        std::fclose(tracedump_file);
        tracedump_file = nullptr;
    }
}

namespace {
// Armed for good by the first visit to 0xE000, so a trace follows the
// program from that point on whatever it does afterwards.
int trace_armed = 0;
} // namespace

bool tracedump_armed()
{
    // Only tracedump sets the flag and only reset_tracedump clears it; stop_tracedump leaves it
    // set, so a restarted trace writes at once.
    return trace_armed == 1;
}

void reset_tracedump()
{
    stop_tracedump();
    trace_armed = 0;
}

void tracedump(word /*pc*/)
{
    const word p = z80_get_reg(Z80_REG_PC);
    // The call that arms the trace also writes the 0xE000 line.
    if (p == 0xE000) trace_armed = 1;
    if (trace_armed == 1 && tracedump_file != nullptr) {
        char line[200];
        get_statusregs(line);
        if (trace_namer != nullptr) {
            const std::size_t n = std::strlen(line);
            // A blank is put after the registers for the namer to write after. When it writes
            // nothing, the blank is removed again. The status line takes at most 72 of the 200
            // bytes.
            line[n] = ' ';
            line[n + 1] = '\0';
            trace_namer(p, line + n + 1, sizeof line - n - 1);
            if (line[n + 1] == '\0') line[n] = '\0';
        }
        std::fputs(line, tracedump_file);
        std::fputs("\n", tracedump_file);
        tracedump_written += std::strlen(line) + 1;
        // Checked after the write, so the file can pass the limit by one line plus this last
        // notice.
        if (tracedump_limit != 0 && tracedump_written >= tracedump_limit) {
            std::fprintf(tracedump_file, "trace stopped: TRACEDUMP.TXT reached its limit of %llu bytes\n",
                         static_cast<unsigned long long>(tracedump_limit));
            stop_tracedump();
        }
    }
}
