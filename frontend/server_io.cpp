/*
 * Takes standard input and output for a protocol server and decides whether the command line holds
 * only options such a server accepts as its machine's defaults.
 */
#include "frontend/server_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "frontend/exit_outputs.h"

bool server_take_stdio(int& in, int& out, std::string& why)
{
    // Flushed before the swap, so text already buffered reaches the old standard output rather
    // than standard error.
    std::fflush(stdout);
    in = dup(STDIN_FILENO);
    out = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    // After these dup2 calls, descriptor 1 writes to standard error, so stray prints cannot
    // corrupt the protocol stream.
    if (in < 0 || out < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        why = std::strerror(errno);
        return false;
    }
    close(null);
    return true;
}

bool server_options_only(const Options& o, const char* builds, std::string& why)
{
    // Every accepted option is reset to its default on a copy; any field still differing from a
    // default Options is one the server refuses.
    Options rest = o;
    rest.mcp = false;
    rest.dap = false;
    rest.command = Options{}.command;
    for (const RunInput& row : run_input_files()) {
        if (!row.start_default) continue;
        if (row.path != nullptr) rest.*row.path = Options{}.*row.path;
        if (row.paths != nullptr) (rest.*row.paths).clear();
    }
    rest.dir = Options{}.dir;
    rest.z80 = Options{}.z80;
    rest.machine.reset();
    rest.speed.reset();
    rest.breaks.clear();
    rest.pc.reset();
    if (rest == Options{}) return true;
    why = std::string("only -m, -s, -C, --z80, --symbols, --break, --load, --pc, --snapshot, --tape, --realtape, "
                      "--level9 and FILE apply (they are the defaults of ") +
          builds + "); the others are set through the protocol";
    return false;
}
