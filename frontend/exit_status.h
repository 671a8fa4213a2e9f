// The exit statuses of vorn, in one place: the README and the man page show
// the same table.
#pragma once

constexpr int EXIT_DONE = 0;        // the run ended normally (--until-text matched, end of input, exit)
constexpr int EXIT_FAILED = 1;      // the working ROM could not be built, a medium was refused, F12,
                                    // an output file could not be written
constexpr int EXIT_USAGE = 2;       // bad command line or unreadable file; nothing ran
constexpr int EXIT_LIMIT = 3;       // --limit-frames or --limit-cycles was reached first
constexpr int EXIT_ASSERT = 4;      // a monitor assertion failed
constexpr int EXIT_QUIT_KEY = 255;  // upper-case O typed on the console
// 128 + N: the run was ended by signal N (SIGINT, SIGTERM, SIGHUP), or by
// its standard output closing (SIGPIPE's number), its outputs written.
constexpr int EXIT_SIGNAL_BASE = 128;
