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
