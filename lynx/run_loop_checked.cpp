// The checked build of the core's run loop on the Lynx's memory, the build a
// debugger looks into; run_loop.cpp has the plain one. Apart, the two compile
// side by side.
#include "lynx/decode.h"

#define Z80_MACHINE_READ lynx_checked_read
#define Z80_MACHINE_WRITE lynx_checked_write
#define Z80_MACHINE_SYNC() lynx_decode_resync()
#define Z80_RUN_LOOP_CHECKED
#include "z80/z80_threaded.inc"
