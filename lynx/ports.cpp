// The Lynx port map and the serial console. The core's port hooks end here.
#include "lynx/ports.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "report/hooks.h"
#include "lynx/cassette.h"
#include "lynx/keyboard.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/models.h"

byte speaker_enable = 0;
byte sound_port = 0;
int SoundEnable = 0;

namespace {

// What the console shows for each Lynx character code: a byte to write,
// nothing, or the unknown-character line.
constexpr int SILENT = -1;
constexpr int UNKNOWN = -2;

constexpr std::array<int, 256> make_console_table()
{
    std::array<int, 256> t{};
    for (int& e : t) e = UNKNOWN;
    for (int v = 33; v <= 128; ++v) t[v] = v;
    t[10] = 13; // the Lynx's line feed returns the carriage
    t[13] = 10;
    t[19] = 10;
    t[31] = 10;
    t[22] = 8;
    t[32] = ' ';
    t[239] = 0xDB;
    t[243] = 'L';
    t[244] = 'Y';
    t[245] = 'N';
    t[246] = 'X';
    t[248] = 0xC9;
    t[249] = 0xCA;
    for (int v : {4, 7, 14, 15, 20, 21, 24, 25, 30, 247}) t[v] = SILENT;
    return t;
}

constexpr std::array<int, 256> console_table = make_console_table();

// The console's current line, kept as it is written (no allocation).
struct ConsoleLine {
    std::array<char, 255> text{};
    std::size_t length = 0;
    void put(int c)
    {
        if (c == '\n' || c == '\r') length = 0;
        else if (c == '\b') length -= length > 0 ? 1 : 0;
        else if (length < text.size()) text[length++] = static_cast<char>(c);
    }
};
ConsoleLine line_now;

// Fixed room: nothing is allocated while the machine prints.
std::array<console_observer_fn, 8> console_observers{};
bool console_echo = true;
console_writer_fn console_writer = nullptr;
int watched_port = -1;
port_watch_fn port_watch = nullptr;
port_access_fn port_access = nullptr;

void serial_console(byte value)
{
    const int out = console_table[value];
    if (out >= 0) {
        console_put(out);
        for (const console_observer_fn fn : console_observers) {
            if (fn == nullptr) break;
            fn(out);
        }
    } else if (out == UNKNOWN) {
        char line[40];
        const int n = std::snprintf(line, sizeof line, "Unknown Character code %d\n", value);
        for (int k = 0; k < n; ++k) console_put(static_cast<unsigned char>(line[k]));
    }
}

} // namespace

void set_console_writer(console_writer_fn fn)
{
    console_writer = fn;
}

void console_put(int c)
{
    line_now.put(c);
    if (!console_echo) return;
    if (console_writer != nullptr) console_writer(c);
    else std::putchar(c);
}

void reset_ports()
{
    speaker_enable = 0;
    sound_port = 0;
    SoundEnable = 0;
    line_now = ConsoleLine{};
    console_observers.fill(nullptr);
    console_echo = true;
    console_writer = nullptr;
    watched_port = -1;
    port_watch = nullptr;
    port_access = nullptr;
}

void set_port_access_hook(port_access_fn fn)
{
    port_access = fn;
}

void set_port_watch(int port, port_watch_fn fn)
{
    watched_port = fn != nullptr ? port : -1;
    port_watch = fn;
}

bool lynx_out_port_used(byte port)
{
    const LynxModel& m = lynx_model();
    if (m.outp != nullptr && (port == m.bank_latch_port || port == m.video_latch_port)) return true;
    if (m.outp != nullptr && m.bank_latch_mask != 0 && (port & m.bank_latch_mask) == m.bank_latch_mask) return true;
    return port == 0x80 || port == 0x84 || port == 0x93 || port == 0x94;
}

bool console_add_observer(console_observer_fn fn)
{
    for (console_observer_fn& slot : console_observers) {
        if (slot == fn) return true;
        if (slot != nullptr) continue;
        slot = fn;
        return true;
    }
    return false;
}

void console_remove_observer(console_observer_fn fn)
{
    const auto end = std::remove(console_observers.begin(), console_observers.end(), fn);
    std::fill(end, console_observers.end(), nullptr);
}

void set_console_echo(bool on)
{
    console_echo = on;
}

std::string console_line()
{
    return {line_now.text.data(), line_now.length};
}


// Cassette, sound, tape trap and serial console are common to all models;
// the model gets the port first for its latches.
void outp(word port, byte value)
{
    const LynxModel& m = lynx_model();
    if (m.outp != nullptr) m.outp(port, value);
    switch (port & 0xFF) {
    case 0x80: // xxxxxxx1: speaker enabled, cassette input blocked
        speaker_enable = value & 1;
        // The speaker sounds the level of port 0x84 only while enabled.
        if (SoundEnable != 0) update_sound();
        break;
    case 0x84: // sound and cassette output level
        sound_port = value;
        if (SoundEnable != 0) update_sound();
        if (raw_motor == 1 && tape_operation == TapeOperation::Idle) cassette_start_record();
        if (tape_operation == TapeOperation::Recording) cassette_step();
        break;
    case 0x93: // the patched ROM save routine ends here
        cassette_save_trap();
        break;
    case 0x94: // the patched ROM character output
        serial_console(value);
        break;
    default:
        break;
    }
    if ((port & 0xFF) == watched_port) [[unlikely]]
        port_watch(value);
}

byte inp(word port)
{
    // Only bit 13 widens the decode: 0010xxxx xxxxxxxx keeps the full address,
    // otherwise bits 12, 14 and 15 are not wired.
    const word p = (port & 0x2000) ? port : static_cast<word>(port & 0x0FFF);
    if ((p & 0xFF) == 0x80 && raw_motor == 1 && speaker_enable == 0) {
        if (tape_operation == TapeOperation::Idle) cassette_start_play();
        cassette_step();
        update_sound();
        bit(&z80ports_in[0x0080], 0, tape_level <= raw_threshold ? 1 : 0);
    }
    if (tape_forced_running()) {
        cassette_step();
        update_sound();
    }
    if (keyboard_watching_rows && (p & 0xFF) == 0x80) keyboard_row_read(p >> 8);
    return z80ports_in[p];
}

void clearports()
{
    z80ports_in.fill(0xFF);
    z80ports_out.fill(0);
    video_latch = 0;
    bank_latch = 0;
}

void update_vid_bank_latches()
{
    const LynxModel& m = lynx_model();
    if (m.bank_latch == nullptr) return;
    m.bank_latch(bank_latch);
    m.vid_latch(video_latch);
}

void bit(byte* vari, byte posit, byte valu)
{
    const byte mask = static_cast<byte>(1u << (posit & 7));
    if (valu == 0) *vari = static_cast<byte>(*vari & ~mask);
    else *vari = static_cast<byte>(*vari | mask);
}

// ---- the core's hooks ---------------------------------------------------------

byte Z80_In(dword port)
{
    const byte value = inp(static_cast<word>(port & 0xFFFF));
    if (port_access != nullptr) [[unlikely]]
        port_access(static_cast<word>(port & 0xFFFF), value, false);
    return value;
}

// OUT hands the port map only the low byte of the address.
void Z80_Out(dword port, byte value)
{
    outp(static_cast<word>(port & 0xFF), value);
    if (port_access != nullptr) [[unlikely]]
        port_access(static_cast<word>(port & 0xFFFF), value, true);
}

void Z80_Patch(Z80_Regs*) {}

int Z80_Interrupt()
{
    return Z80_INT_NONE;
}

std::size_t console_observer_count()
{
    return static_cast<std::size_t>(
        std::count_if(console_observers.begin(), console_observers.end(), [](console_observer_fn fn) { return fn != nullptr; }));
}
