#include "frontend/line_log.h"

#include <array>
#include <cstdio>

#include "lynx/ports.h"

namespace {

// One line as a terminal holds it: characters at columns, a cursor that
// carriage return and backspace move. Wider lines keep their first columns.
std::array<char, 1024> line{};
std::size_t length = 0;
std::size_t cursor = 0;
bool active = false;

void write_line()
{
    std::size_t n = length;
    while (n > 0 && line[n - 1] == ' ') --n; // the blanks that erased characters
    std::fwrite(line.data(), 1, n, stdout);
    std::fputc('\n', stdout);
    length = cursor = 0;
}

void put(int c)
{
    switch (c) {
    case '\n': write_line(); return;
    case '\r': cursor = 0; return;
    case '\b':
        if (cursor > 0) --cursor;
        return;
    default: break;
    }
    if (cursor >= line.size()) return;
    line[cursor++] = static_cast<char>(c);
    if (cursor > length) length = cursor;
}

} // namespace

void line_log_start()
{
    active = true;
    length = cursor = 0;
    set_console_writer(put);
}

void line_log_finish()
{
    line_log_break();
}

void line_log_break()
{
    if (!active) return;
    if (length > 0) write_line();
    std::fflush(stdout);
}
