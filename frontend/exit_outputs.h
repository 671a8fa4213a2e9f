// The files a run writes when it ends (--snapshot-on-exit, --dump-ram,
// --tape-out, --screenshot), in one table: each is checked before anything runs and
// written once the run is over, however it ended.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frontend/options.h"

struct ExitOutput {
    const char* option;         // the option that names the file, for messages
    std::string Options::*path; // empty: not asked for
    // Writes the file; false on failure, with the reason in `why` (empty
    // when the writer has reported it itself).
    bool (*write)(const std::string& path, std::string& why);
    // A second file written with it, named by the path and this ending; the
    // writer's reason then names the file that failed.
    const char* beside = nullptr;
};

// Every kind of output, in the order they are written.
std::span<const ExitOutput> exit_outputs();

// The files a run reads, by the option that names them: one row each, read
// by the check that outputs spare them, by -C (paths written relative to
// where vorn started), and by --mcp (which takes some as start's defaults).
struct RunInput {
    const char* option;
    std::string Options::*path = nullptr;               // one file,
    std::vector<std::string> Options::*paths = nullptr; // or several
    bool start_default = false;                         // MCP's start takes it from the command line
};
std::span<const RunInput> run_input_files();
// Every path a row names in `o`, for reading or rewriting.
std::vector<std::string*> input_paths(const RunInput& row, Options& o);
std::vector<const std::string*> input_paths(const RunInput& row, const Options& o);

// Before the run: every output asked for names a file that can be written (a
// folder that exists and takes new files; not a folder itself; an existing
// file that may be overwritten). Prints the option, the path and the reason
// for each that cannot; false when any cannot.
bool check_exit_outputs(const Options& o);

// Before the run: no output (those above and --audio-out) names a file the
// run reads, also through a link. Prints each such pair; false when any.
bool check_outputs_spare_inputs(const Options& o);

// After the run: writes every output asked for. Prints the option, the path
// and the system's reason for each that fails; false when any failed.
// `written` gets the option and path of each file written.
bool write_exit_outputs(const Options& o, std::vector<std::pair<std::string, std::string>>& written);
