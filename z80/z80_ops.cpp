// The named opcode handlers of the dispatch tables. They work on the register
// file R itself: PC, the cycle count and the refresh counter are R.PC,
// Z80_ICount and R.R, so a hook sees them as they are.
#include "z80/z80_ops.h"

#include <utility>

#include "z80/z80_alu.h"
#include "z80/z80_bus.h"
#include "z80/z80_run.h"
#include "z80/z80_tables.h"

#define PC_ R.PC.D
#define ICOUNT_ Z80_ICount
#define RCOUNT_ R.R
#define SET_RCOUNT(v) (R.R = (v))
#define BEFORE_HOOK()
#define AFTER_HOOK()
#define END_RUN()                        \
    {                                    \
        if (Z80_ICount > 0) Z80_ICount = 0; \
    }
#define Z80_BODY
#define Z80_HELPER static inline
#define CALLS_KEPT z80_call_state.on

#include "z80/z80_handlers.inc"
