#include "frontend/mcp.h"

#include <cstdio>

int mcp_serve(const Options&)
{
    std::fprintf(stderr, "vorn: --mcp: not built in\n");
    return 2;
}
