// There is no hidden host window on this host: nothing draws into it and no
// front end sends it messages, so none is created and SDL_WINDOWID stays
// unset. The entry is kept so that start-up reads the same everywhere.
#include "frame/hostwin.h"

#include <cstdio>

#include "z80/z80.h"

void* g_hwnd = nullptr;

int init_win32_window(void*, int, int)
{
    return 0;
}

void setpc()
{
    z80_set_reg(Z80_REG_PC, 0xE000);
}

float get_vorn_rev()
{
    return VORN_VERSION_NUMBER;
}

std::string vorn_version_text()
{
    char v[32];
    std::snprintf(v, sizeof v, "%.2f", static_cast<double>(get_vorn_rev()));
    return v;
}
