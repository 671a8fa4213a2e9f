// The command line: what the user asked for, before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/parsers.h"

struct Options {
    std::optional<int> machine;       // ROM set 0..7
    std::optional<int> speed;         // 0..9
    std::string dir;                  // working directory
    std::string file;                 // bare FILE: kind told by contents, then extension
    std::vector<std::string> tapes;   // TAP files queued in the tape deck
    std::string snapshot;             // LSF to load
    std::string level9;               // Level 9 part file
    std::string realtape;             // RAW or WAV played by the raw tape engine
    std::string tape_out;             // RAW or WAV recorded by the raw tape engine
    std::string type_keys;            // keys typed after boot, escapes decoded, in command-line order
    bool realtime = false;            // pace to real time, also where it would not be
    bool flat_out = false;            // never pace, also on a terminal
    bool type_realtime = false;       // typed text goes in at the run's pace, not flat out
    std::optional<std::uint64_t> limit_frames;
    std::optional<std::uint64_t> limit_cycles;
    std::string until_text;           // RE2 pattern
    bool resume = false;              // start from the resume snapshot of the working directory
    bool lines = false;               // the console as finished lines, as a terminal shows it
    std::string snapshot_on_exit;
    std::string dump_ram;
    std::string audio_out;            // WAV file recording the machine's sound
    bool sound = false;               // play the sound live (SDL audio), at real time
    // The picture.
    std::string screenshot;           // PNG written when the run ends
    std::string until_screen;         // PNG: end the run with status 0 once the screen shows it
    bool display = false;             // the screen live on the terminal
    std::string display_mode = "auto"; // auto, truecolor, 256, 16, sixel, kitty
    bool window = false;              // the screen in a window of its own, its keys held on the Lynx
    int scale = 3;                    // the window's host pixels per Lynx pixel
    std::string keymap = "symbolic";  // the window's keys: symbolic or positional
    std::optional<double> eof_grace;  // emulated seconds, negative: never end; unset: see run_session
    std::uint64_t trace_limit_mib = 1024; // TRACEDUMP.TXT at most; 0: no limit
    // The monitor.
    bool debug = false;               // open the monitor before the first instruction
    std::string script;               // monitor commands run before the first instruction
    std::vector<std::uint16_t> breaks; // breakpoints set from the command line
    std::vector<std::string> type_files; // --type-file paths (already typed into type_keys)
    // Writing software: programs put into memory once the machine waits at
    // its prompt, in command-line order, then PC.
    std::vector<std::string> loads;   // FILE, FILE@ADDR, FILE@N:ADDR
    std::optional<std::uint16_t> pc;
    // For programs: the guest's verdict, the result, recorded keys, the MCP server.
    std::optional<int> exit_port;     // OUT to this port ends the run with the value as status
    std::string result;               // JSON result written when the run ends; "-": standard output
    std::optional<std::uint32_t> until_screen_hash; // end the run with status 0 once the screen has this hash
    std::string record_keys;          // every key the machine gets, with its frame and T-state
    std::string play_keys;            // keys fed from such a recording
    bool mcp = false;                 // a Model Context Protocol server on standard input and output
    bool dap = false;                 // a Debug Adapter on standard input and output
    std::optional<int> gdb;           // a GDB remote server on 127.0.0.1, this port (0: any free one)
    // The processor.
    std::string z80 = "lynx";         // lynx (the default) or exact
    std::vector<std::string> symbols; // label files, loaded as the command line is read
    std::string profile;              // written when the run ends: by symbol, and per address (.csv)
    std::string coverage;             // lcov tracefile of the .cdb source lines, written when the run ends
    // How the user started vorn, for hints that name the command again.
    std::string command = "vorn";

    bool operator==(const Options&) const = default;
};

// Parses the command line into `opt`. Returns -1 when the program should go
// on, otherwise the exit status to end with at once (0 after --help or
// --version, 2 after a bad command line; the message is already printed).
int parse_options(int argc, char** argv, Options& opt);

// The text of --help, as the man page must cover it.
std::string options_help();
