// The Lynx port map: every IN and OUT of the processor ends here.
#pragma once

#include "z80/z80.h"

extern byte speaker_enable; // bit 0 of the last output to port 0x80
extern byte sound_port;     // last value output to port 0x84
extern int SoundEnable;

// The speaker and sound latches and the sound switch at 0, and nobody
// watching the console.
void reset_ports();

void outp(word port, byte value);
byte inp(word port);
void clearports();
void update_vid_bank_latches();
void bit(byte* vari, byte posit, byte valu);

// Called with each byte the serial console writes to standard output, for a
// front end that watches what the machine prints; null: nobody watches.
using console_observer_fn = void (*)(int c);
void set_console_observer(console_observer_fn fn);
// The observer in place, so that a second watcher can chain to it.
console_observer_fn get_console_observer();
