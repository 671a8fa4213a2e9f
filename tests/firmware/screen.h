// What a terminal shows after a stream of console output: newline, carriage
// return and backspace move the cursor, everything else is written over
// whatever stood there. The firmware repaints its input line, so tests
// compare the screen rather than the raw bytes.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> screen_lines(const std::string& raw)
{
    std::vector<std::string> lines(1);
    std::size_t x = 0;
    for (char c : raw) {
        if (c == '\n') {
            lines.emplace_back();
            x = 0;
        } else if (c == '\r') {
            x = 0;
        } else if (c == '\b') {
            if (x > 0) --x;
        } else {
            std::string& l = lines.back();
            if (l.size() <= x) l.resize(x + 1, ' ');
            l[x++] = c;
        }
    }
    for (std::string& l : lines) {
        const auto end = l.find_last_not_of(' ');
        l.erase(end == std::string::npos ? 0 : end + 1);
    }
    return lines;
}

// The screen from the first line that starts with `from` on, one string.
inline std::string screen_from(const std::string& raw, const std::string& from)
{
    std::string s;
    bool on = false;
    for (const std::string& l : screen_lines(raw)) {
        if (!on && l.rfind(from, 0) == 0) on = true;
        if (on) s += l + "\n";
    }
    return s;
}
