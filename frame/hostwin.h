// The host side of the front-end seam: the host window (none on this host),
// setting the program counter, and the revision number.
#pragma once

extern void* g_hwnd;

int init_win32_window(void* hInst, int width, int height);
void setpc();
float get_vorn_rev();
