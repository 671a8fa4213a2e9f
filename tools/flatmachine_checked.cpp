// The checked build of the core's run loop on the flat machine; the plain one
// is in flatmachine_run.cpp.
#include "tools/flatmachine.h"

#define Z80_MACHINE_READ flat_read
#define Z80_MACHINE_WRITE flat_write
#define Z80_RUN_LOOP_CHECKED
#include "z80/z80_threaded.inc"
