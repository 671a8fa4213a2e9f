// The Lynx port map: every IN and OUT of the processor ends here.
#pragma once

#include <cstddef>
#include <string>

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

// Where the console's bytes go: standard output, unless a front end puts a
// writer of its own in its place (null puts standard output back). The
// frame's echo characters go the same way.
using console_writer_fn = void (*)(int c);
void set_console_writer(console_writer_fn fn);
// Writes one byte of console output through the writer in place.
void console_put(int c);
// The line the console is on: what it wrote since its last line end (at most
// the last 255 bytes), whether echoed or not.
std::string console_line();

// Watchers of what the machine prints (a goal, the result, the monitor, the
// terminal view): each is called with every byte the serial console writes,
// in the order they were added. A few at most; adding one that is there
// already, or one too many, changes nothing (false for the latter).
using console_observer_fn = void (*)(int c);
bool console_add_observer(console_observer_fn fn);
void console_remove_observer(console_observer_fn fn);
std::size_t console_observer_count();
// Whether printed text goes to standard output (default); a front end that
// shows it its own way turns this off and watches it instead.
void set_console_echo(bool on);

// One output port a front end watches (a program's own verdict): `fn` gets
// each value written to `port`, after the port map has handled it. A port
// below 0 or a null function: none watched.
using port_watch_fn = void (*)(byte value);
void set_port_watch(int port, port_watch_fn fn);
// Every IN and OUT the processor makes, with the port's full address and the
// byte read or written, for the debugger's port watchpoints; null: none.
using port_access_fn = void (*)(word port, byte value, bool out);
void set_port_access_hook(port_access_fn fn);
// OUT to this port (its low byte, all OUT passes on) does something on the
// machine as it is now built: the selected model's latches, or the shared
// speaker, sound, tape-trap and console ports.
bool lynx_out_port_used(byte port);
