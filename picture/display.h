// The live view: the picture on the terminal's alternate screen while the
// Lynx runs, scaled to the terminal, the last lines of printed text beneath.
#pragma once

#include "picture/terminal.h"

// Takes over the terminal's alternate screen (the console leaves it on every
// way out and comes back to it after Ctrl-Z/fg and the monitor) and catches
// what the machine prints. Nothing is drawn before the first display_tick.
void display_open(TerminalMode mode);
// At the end of a frame: draws when 1/25 s has passed since the last drawing
// and the picture changed, the terminal was resized, or the screen was lost
// (the monitor, a suspension). Cheap otherwise.
void display_tick();
void display_close();
bool display_is_open();
