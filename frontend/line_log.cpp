/*
 * Turns console bytes into finished lines the way a terminal shows them: TerminalLine applies
 * carriage returns and backspaces to 1024 fixed columns, terminal_view runs a whole string through
 * one, and line_log_start installs put as the console writer so each line feed writes the line to
 * standard output. Until line_log_start sets active, line_log_break writes nothing.
 */
#include "frontend/line_log.h"

#include <cstdio>

#include "lynx/ports.h"

bool TerminalLine::put(char c)
{
    switch (c) {
    case '\n': return true;
    // length_ is kept, so a redraw overwrites old columns; "abc", then \r and "a  ", gives "a".
    case '\r': cursor_ = 0; return false;
    case '\b':
        if (cursor_ > 0) --cursor_;
        return false;
    default: break;
    }
    // Bytes past the last column are dropped, not wrapped.
    if (cursor_ >= line_.size()) return false;
    line_[cursor_++] = c;
    if (cursor_ > length_) length_ = cursor_;
    return false;
}

std::string_view TerminalLine::text() const
{
    std::size_t n = length_;
    while (n > 0 && line_[n - 1] == ' ') --n;
    return {line_.data(), n};
}

std::string terminal_view(std::string_view raw)
{
    std::string out;
    TerminalLine line;
    for (const char c : raw) {
        if (!line.put(c)) continue;
        out += line.text();
        out += '\n';
        line.clear();
    }
    if (!line.empty()) out += line.text();
    return out;
}

namespace {

TerminalLine line;
bool active = false;

void write_line()
{
    const std::string_view text = line.text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    line.clear();
}

void put(int c)
{
    if (line.put(static_cast<char>(c))) write_line();
}

} // namespace

void line_log_start()
{
    active = true;
    line.clear();
    set_console_writer(put);
}

void line_log_finish()
{
    line_log_break();
}

void line_log_break()
{
    if (!active) return;
    if (!line.empty()) write_line();
    std::fflush(stdout);
}

void reset_line_log()
{
    line.clear();
    active = false;
}
