// The host side of the front-end seam: the host window (none on this host),
// setting the program counter, and the revision number.
#pragma once

#include <string>

extern void* g_hwnd;

int init_win32_window(void* hInst, int width, int height);
void setpc();
float get_vorn_rev();
// The revision as vorn writes it: "1.33".
std::string vorn_version_text();
