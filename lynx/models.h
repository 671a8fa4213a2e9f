// The three Lynx models: latch writes, cassette motor, line blanking, display
// flags, pixel decodes and the per-frame key-rate update.
#pragma once

#include "z80/z80.h"

extern byte show_bank2;
extern byte show_bank3;
extern byte show_alt_green;
extern byte show_allbanks;
extern byte Line_Blank; // one line-blanking request per scanline

// The key-rate value each model wrote last.
namespace model48k { extern unsigned new_keyval; }
namespace model96k { extern unsigned new_keyval; }
namespace model128k { extern unsigned new_keyval; }

// The display flags, the line-blanking request and the key rates at 0.
void reset_models();

void initmem();
void initmem48k();
void initmem96k();
void initmem128k();

void outp_48(word port, byte value);
void outp_96(word port, byte value);
void outp_128(word port, byte value);

void bank_latch48k(byte value);
void bank_latch96k(byte value);
void bank_latch128k(byte value);

void vid_latch48k(byte value);
void vid_latch96k(byte value);
void vid_latch128k(byte value);

void update_vid_maps48k();
void update_vid_maps96k();

byte getpixel_48(word byte_offset, byte bit);
byte getpixel_96(word byte_offset, byte bit);
byte getpixel_128(word byte_offset, byte bit);

void update_keyrate48K();
void update_keyrate96K();
void update_keyrate128K();

void Write_Mem48(word A, byte V);
void Write_Mem96(word A, byte V);
byte Read_Mem96(word A);
