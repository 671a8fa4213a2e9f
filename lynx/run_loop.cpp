// The core's run loop on the Lynx's memory, with the decode inline; the
// latches are looked at when a run starts and after each port or trap hook.
// Only the decode and the core are included: the loop is one very large
// function, and nothing else should make it compile again.
#include "lynx/decode.h"

#define Z80_MACHINE_READ lynx_run_read
#define Z80_MACHINE_WRITE lynx_run_write
#define Z80_MACHINE_SYNC() lynx_decode_resync()
#include "z80/z80_threaded.inc"
