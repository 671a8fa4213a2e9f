#include "lynx/machine.h"

#include "z80/z80.h"

int emu_speed = 2;
std::int32_t emu_cycles = 13000;
int debug = 0;

static reinitialise_fn reinitialise_hook = nullptr;

void set_reinitialise_hook(reinitialise_fn fn)
{
    reinitialise_hook = fn;
}

void lynx_reinitialise()
{
    if (reinitialise_hook != nullptr) reinitialise_hook();
}
