// --lines: the console written as a terminal would show it, one finished
// line at a time. The Lynx's line editor redraws its line at every key
// (carriage returns, backspaces, the line again); a terminal shows only the
// result, and so does a log written this way.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// One line as a terminal holds it: characters at columns, a cursor that
// carriage return and backspace move. Wider lines keep their first columns.
class TerminalLine {
public:
    // One byte; true when it was a line feed, which ends the line: text()
    // gives it, and clear() starts the next.
    bool put(char c);
    // The line, without the blanks at its end (those that erased characters).
    std::string_view text() const;
    bool empty() const { return length_ == 0; }
    void clear() { length_ = cursor_ = 0; }

private:
    std::array<char, 1024> line_{};
    std::size_t length_ = 0;
    std::size_t cursor_ = 0;
};

// What a terminal shows for `raw`: each line as its last redraw left it, a
// line feed after each finished line; an unfinished last line too.
std::string terminal_view(std::string_view raw);

// Puts the line writer in place of standard output for the console's bytes.
void line_log_start();
// Writes the line not yet finished, if it holds anything; called when the
// run ends.
void line_log_finish();
// The same while the run goes on: what vorn writes next starts a line.
void line_log_break();
// Nothing kept, not started: as the program starts.
void reset_line_log();
