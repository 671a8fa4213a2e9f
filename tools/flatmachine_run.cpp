// The core's run loop on the flat machine, with its memory inline; the
// checked build is in flatmachine_checked.cpp. Apart from the hooks in
// flatmachine.cpp, so that a change to those does not compile the loop again.
#include "tools/flatmachine.h"

#define Z80_MACHINE_READ flat_read
#define Z80_MACHINE_WRITE flat_write
#include "z80/z80_threaded.inc"
