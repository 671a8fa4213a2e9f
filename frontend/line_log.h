// --lines: the console written as a terminal would show it, one finished
// line at a time. The Lynx's line editor redraws its line at every key
// (carriage returns, backspaces, the line again); a terminal shows only the
// result, and so does a log written this way.
#pragma once

// Puts the line writer in place of standard output for the console's bytes.
void line_log_start();
// Writes the line not yet finished, if it holds anything; called when the
// run ends.
void line_log_finish();
// The same while the run goes on: what vorn writes next starts a line.
void line_log_break();
