// The 48K, 96K and 128K models. What a latch does to memory accesses is the
// decode in memory.h; here the latches are stored and the display, cassette
// and line-blanking state that goes with them is kept.
//
// The models still make the page registrations of a core that holds its own
// memory map (z80_map_fetch and the rest). This core holds none: the calls do
// nothing, and they are no guide to memory either, as they differ from the
// decode (the 48K's ROM is registered to 0x3FFF, the decode shows it to
// 0x5FFF). What a latch exposes is the decode in memory.h alone.
#include "lynx/models.h"

#include <cstdio>

#include "lynx/cassette.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/ports.h"

byte show_bank2 = 0;
byte show_bank3 = 0;
byte show_alt_green = 0;
byte show_allbanks = 0;
byte Line_Blank = 0;

namespace model48k { unsigned new_keyval = 0; }
namespace model96k { unsigned new_keyval = 0; }
namespace model128k { unsigned new_keyval = 0; }

void reset_models()
{
    show_bank2 = show_bank3 = show_alt_green = show_allbanks = 0;
    Line_Blank = 0;
    model48k::new_keyval = model96k::new_keyval = model128k::new_keyval = 0;
}

namespace {

void* handler_ptr(void (*fn)(word, byte))
{
    return reinterpret_cast<void*>(fn);
}

void map_fetch_read(word start, word end, byte* memory)
{
    z80_map_fetch(start, end, memory);
    z80_map_read(start, end, memory);
}

void trying_to_out(word port, byte value)
{
    if (debug == 1) std::printf("Trying to out to port %02X (%02X)\n", port & 0xFF, value);
}

void bank_switch_message(byte value)
{
    if (debug == 1) std::printf("Bank Switch %2x", value);
}

// Bit 6 of the video latch: a line-blanking request, noted once per scanline
// (the frame clears Line_Blank before each). The stop it asks of the core
// does nothing in this core: the scanline's runs go on to their budgets.
void line_blank_request(byte value)
{
    if ((value & 0x40) && Line_Blank == 0) {
        Line_Blank = 1;
        z80_stop_emulating();
    }
}

// A model's own ports: its bank latch (with the aliases of its mask) and its
// video latch.
void model_outp(const LynxModel& m, word port, byte value)
{
    const byte low = port & 0xFF;
    if (low == m.bank_latch_port || (m.bank_latch_mask != 0 && (port & m.bank_latch_mask) == m.bank_latch_mask))
        m.bank_latch(value);
    else if (low == m.video_latch_port) m.vid_latch(value);
    else trying_to_out(port, value);
}

// The video latch: xxx1xxxx alternative green block on every model; then
//   48K/96K: xxxxx0xx bank 2 shown, xxxx0xxx bank 3 shown;
//   128K:    xx0xxxxx the video memory shown at all;
//   96K:     xxxxxx1x the cassette motor relay;
//   all:     x1xxxxxx a line-blanking request.
void model_vid_latch(const LynxModel& m, byte value)
{
    video_latch = value;
    show_alt_green = (value & 0x10) ? 1 : 0;
    if (m.video_flags == VideoFlags::Planes) {
        show_bank2 = (value & 0x04) ? 0 : 1;
        show_bank3 = (value & 0x08) ? 0 : 1;
    } else {
        show_allbanks = (value & 0x20) ? 0 : 1;
    }
    if (m.cassette_motor) {
        if (value & 0x02) {
            raw_motor = 1;
        } else {
            raw_motor = 0;
            cassette_stop();
        }
    }
    if (m.video_flags == VideoFlags::Planes) update_vid_maps96k();
    line_blank_request(value);
}

byte plane_bit(byte plane, byte bit)
{
    return (plane >> (bit & 7)) & 1;
}

} // namespace

// ---- memory initialisation --------------------------------------------------

void initmem()
{
    if (lynx_model().initmem != nullptr) lynx_model().initmem();
}

void initmem48k()
{
    z80_init_memmap();
    map_fetch_read(0x0000, 0xFFFF, bank0.data());
    z80_add_write(0x0000, 0xFFFF, 0, handler_ptr(Write_Mem48));
    z80_set_in(inp);
    z80_set_out(outp);
    z80_end_memmap();
}

void initmem96k()
{
    z80_init_memmap();
    for (unsigned page = 0; page < 8; ++page) {
        const word start = static_cast<word>(page * 0x2000);
        map_fetch_read(start, static_cast<word>(start + 0x1FFF), bank0.data() + start);
    }
    z80_add_write(0x0000, 0xFFFF, 0, handler_ptr(Write_Mem96));
    z80_set_in(inp);
    z80_set_out(outp);
    z80_end_memmap();
}

void initmem128k()
{
    z80_init_memmap();
    map_fetch_read(0x0000, 0x5FFF, bank0.data());
    map_fetch_read(0x6000, 0xFFFF, bank1.data() + 0x6000);
    z80_map_write(0x0000, 0xFFFF, bank1.data());
    z80_set_in(inp);
    z80_set_out(outp);
    z80_end_memmap();
}

// ---- model port handlers ----------------------------------------------------

void outp_48(word port, byte value) { model_outp(lynx_model(HwType::Lynx48), port, value); }
void outp_96(word port, byte value) { model_outp(lynx_model(HwType::Lynx96), port, value); }
void outp_128(word port, byte value) { model_outp(lynx_model(HwType::Lynx128), port, value); }

// ---- bank latch -------------------------------------------------------------
// 48K/96K: bits 0-2 steer writes, 4-6 reads (decode in memory.h).

void bank_latch48k(byte value)
{
    bank_latch = value;
    bank_switch_message(value);
    if (value & 0x40) update_vid_maps48k();
    if (!(value & 0x20)) map_fetch_read(0x6000, 0x9FFF, bank1.data() + 0x6000);
    if (!(value & 0x10)) map_fetch_read(0x0000, 0x3FFF, bank0.data());
}

void bank_latch96k(byte value)
{
    bank_latch = value;
    bank_switch_message(value);
    if (value & 0x40) update_vid_maps96k();
    if (!(value & 0x20)) map_fetch_read(0x0000, 0xFFFF, bank1.data());
    if (!(value & 0x10)) map_fetch_read(0x0000, 0x5FFF, bank0.data());
}

// 128K: xxxx1xxx hides the ROM, xxxxxx1x reads bank 2, 1xxxxxxx / x1xxxxxx
// steer writes away from bank 1 / into bank 2.
void bank_latch128k(byte value)
{
    bank_latch = value;
    bank_switch_message(value);
    map_fetch_read(0x0000, 0xFFFF, (value & 0x02) ? bank2.data() : bank1.data());
    if (!(value & 0x08)) map_fetch_read(0x0000, 0x5FFF, bank0.data());
    if (!(value & 0x80)) z80_map_write(0x0000, 0xFFFF, bank1.data());
    if (value & 0x40) z80_map_write(0x0000, 0xFFFF, bank2.data());
}

// ---- video latch ------------------------------------------------------------

void vid_latch48k(byte value) { model_vid_latch(lynx_model(HwType::Lynx48), value); }
void vid_latch96k(byte value) { model_vid_latch(lynx_model(HwType::Lynx96), value); }
void vid_latch128k(byte value) { model_vid_latch(lynx_model(HwType::Lynx128), value); }

void update_vid_maps48k()
{
    update_vid_maps96k();
}

void update_vid_maps96k()
{
    if (!(bank_latch & 0x40)) return;
    // Each 8 KiB half of a video block appears at four places (memory.h).
    for (unsigned page = 0; page < 8; ++page) {
        const word start = static_cast<word>(page * 0x2000);
        const dword off = video_offset(start);
        if (!(video_latch & 0x04)) z80_map_read(start, static_cast<word>(start + 0x1FFF), bank2.data() + off);
    }
    for (unsigned page = 0; page < 8; ++page) {
        const word start = static_cast<word>(page * 0x2000);
        const dword off = video_offset(start);
        if (!(video_latch & 0x08)) z80_map_read(start, static_cast<word>(start + 0x1FFF), bank3.data() + off);
    }
}

// ---- pixel decodes ----------------------------------------------------------

byte getpixel_96(word byte_offset, byte bit)
{
    const unsigned o = byte_offset & 0x1FFF;
    const byte c0 = show_bank2 ? bank2[0xA000 + o] : 0;
    const byte c1 = show_bank2 ? bank2[0xC000 + o] : 0;
    const byte c2 = show_bank3 ? (show_alt_green ? bank3[0xA000 + o] : bank3[0xC000 + o]) : 0;
    return static_cast<byte>(plane_bit(c0, bit) + 2 * plane_bit(c1, bit) + 4 * plane_bit(c2, bit));
}

byte getpixel_48(word byte_offset, byte bit)
{
    return getpixel_96(byte_offset, bit);
}

byte getpixel_128(word byte_offset, byte bit)
{
    if (!show_allbanks) return 0;
    const unsigned o = byte_offset & 0x3FFF;
    const byte c0 = bank2[o];
    const byte c1 = bank2[0x4000 + o];
    const byte c2 = show_alt_green ? bank2[0xC000 + o] : bank2[0x8000 + o];
    return static_cast<byte>(plane_bit(c0, bit) + 2 * plane_bit(c1, bit) + 4 * plane_bit(c2, bit));
}

// ---- key rate -----------------------------------------------------------------
// The Lynx's key-repeat variable at 0x6233 (little-endian) counts processor
// time; scaled with the speed setting so typing feels the same at any speed.

namespace {

unsigned keyrate_value(unsigned base)
{
    return emu_speed <= 2 ? base : static_cast<unsigned>(emu_speed - 1) * base;
}

void model_update_keyrate(const LynxModel& m)
{
    if (m.keyrate_waits_for_bank2 && bank2[0] == 0) return;
    *m.new_keyval = keyrate_value(m.keyrate_base);
    bank1[0x6233] = 0;
    bank1[0x6234] = static_cast<byte>((*m.new_keyval >> 8) & 0xFF);
}

} // namespace

void update_keyrate48K() { model_update_keyrate(lynx_model(HwType::Lynx48)); }
void update_keyrate96K() { model_update_keyrate(lynx_model(HwType::Lynx96)); }
void update_keyrate128K() { model_update_keyrate(lynx_model(HwType::Lynx128)); }

// ---- handlers for a core with its own memory map ------------------------------
// Registered with the memory-map interface, which does nothing here: nothing
// calls them. The live decode, with the 48K's own folding, is in memory.h.

void Write_Mem96(word A, byte V)
{
    const byte L = bank_latch;
    const byte W = video_latch;
    if (!(L & 0x01)) bank1[A] = V;
    if ((L & 0x02) && !(W & 0x04)) bank2[video_offset(A)] = V;
    if ((L & 0x04) && !(W & 0x08)) bank3[video_offset(A)] = V;
}

void Write_Mem48(word A, byte V)
{
    Write_Mem96(A, V);
}

byte Read_Mem96(word A)
{
    const byte L = bank_latch;
    const byte W = video_latch;
    if (!(L & 0x10) && A <= 0x5FFF) return bank0[A];
    if (!(L & 0x20)) return bank1[A];
    if (!(L & 0x40)) return 0xFF;
    if (!(W & 0x04)) return bank2[video_offset(A)];
    if (!(W & 0x08)) return bank3[video_offset(A)];
    return 0xFF;
}
