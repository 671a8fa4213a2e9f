/*
 * Keeps two tables, the files written when a run ends and the files a run reads, and the code that
 * walks them. Each output row holds an option name, a member pointer into Options and a writer,
 * and the row order is the order of writing. Before the run, check_exit_outputs tests that each
 * output can be written, and check_outputs_spare_inputs compares every output, plus --audio-out
 * and --result, against every input by device and inode. After the run, write_exit_outputs calls
 * each writer in turn. Input rows name either one path or a list, and input_paths turns both into
 * one list of pointers.
 */
#include "frontend/exit_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "frontend/keys_record.h"
#include "debug/coverage.h"
#include "debug/profile.h"
#include "frontend/media.h"
#include "frontend/screen.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/ports.h"
#include "report/file.h"
#include "tape/lsf.h"
#include "tape/rawfiles.h"

namespace {

bool write_snapshot(const std::string& path, std::string& why)
{
    // The snapshot's bytes are replaced in one step; an empty reason means success.
    why = write_file_atomic(path, session_snapshot());
    return why.empty();
}

// The RAM banks 1 to 3, one after the other.
bool write_ram(const std::string& path, std::string& why)
{
    // The banks are appended in the order 1, 2, 3, each BANK_SIZE bytes, so the file is 3 *
    // BANK_SIZE bytes long.
    std::vector<std::uint8_t> ram;
    ram.reserve(3 * BANK_SIZE);
    for (const Bank* b : {&bank1, &bank2, &bank3}) ram.insert(ram.end(), b->begin(), b->end());
    why = write_file_atomic(path, ram);
    return why.empty();
}

// The sample writers report their own failures. A run that recorded
// nothing leaves an older file as it was, and says so.
bool write_tape(const std::string& path, std::string& why)
{
    // Left empty so that a failure from save_sample_file, which prints its own reason, gets the
    // plain message from write_exit_outputs.
    why.clear();
    if (samples_before_head() == 0) {
        std::error_code ec;
        // The error_code form does not throw; if exists fails, the path counts as absent.
        const bool old = std::filesystem::exists(path, ec);
        std::fprintf(stderr, "vorn: --tape-out: nothing was recorded: %s\n",
                     old ? (path + " is left as it was").c_str() : (path + " is not written").c_str());
        // True: recording nothing is not a failed output.
        return true;
    }
    return save_sample_file(path);
}

bool write_screenshot(const std::string& path, std::string& why)
{
    return screen_save(path, why);
}

bool write_key_recording(const std::string& path, std::string& why)
{
    return key_recording_write(path, why);
}

// To add an output: its option in Options, and one line here.
constexpr ExitOutput outputs[] = {
    {"--snapshot-on-exit", &Options::snapshot_on_exit, write_snapshot},
    {"--dump-ram", &Options::dump_ram, write_ram},
    {"--tape-out", &Options::tape_out, write_tape},
    {"--screenshot", &Options::screenshot, write_screenshot},
    {"--record-keys", &Options::record_keys, write_key_recording},
    {"--profile", &Options::profile, profile_write, PROFILE_TABLE_ENDING},
    {"--coverage", &Options::coverage, coverage_write},
};

// An option name, for messages, and a file it names.
struct NamedPath {
    const char* option;
    std::string path;
};

// A new input: its option in Options, and one line here.
const RunInput inputs[] = {
    {"FILE", &Options::file, nullptr, true},
    {"--snapshot", &Options::snapshot, nullptr, true},
    {"--level9", &Options::level9, nullptr, true},
    {"--realtape", &Options::realtape, nullptr, true},
    {"--tape", nullptr, &Options::tapes, true},
    {"--symbols", nullptr, &Options::symbols, true},
    {"--load", nullptr, &Options::loads, true}, // FILE@ADDR: see run_inputs
    {"--script", &Options::script},
    {"--until-screen", &Options::until_screen},
    {"--type-file", nullptr, &Options::type_files},
    {"--play-keys", &Options::play_keys},
};

// The files the run reads, by the option that names them.
std::vector<NamedPath> run_inputs(const Options& o)
{
    // Lists every input path in table order, with the option that named it.
    std::vector<NamedPath> in;
    for (const RunInput& row : inputs)
        for (const std::string* path : input_paths(row, o)) {
            // For --load both "prog.bin@8000" and "prog.bin" are listed, so an output cannot
            // overwrite either spelling; at > 0 skips a text that starts with '@', which has no
            // name before it.
            in.push_back({row.option, *path});
            // FILE@ADDR names FILE (unless a file has the whole name).
            if (row.paths == &Options::loads)
                if (const std::size_t at = path->rfind('@'); at != std::string::npos && at > 0)
                    in.push_back({row.option, path->substr(0, at)});
        }
    return in;
}

// The same regular file, also through links or another spelling.
bool same_file(const std::string& a, const std::string& b)
{
    // Two empty or missing paths never match, so an option left unset never clashes with anything;
    // only the first path's type is checked, since the same device and inode is the same file.
    struct stat sa{}, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The files an output writes: its path, and the one beside it.
std::vector<std::string> paths_of(const ExitOutput& out, const Options& o)
{
    // With a companion ending, the output writes two files: the path, and the path with that
    // ending added.
    const std::string& path = o.*out.path;
    if (out.beside == nullptr) return {path};
    return {path, path + out.beside};
}

} // namespace

std::span<const ExitOutput> exit_outputs()
{
    // The table converts to a span over all seven rows.
    return outputs;
}

std::span<const RunInput> run_input_files()
{
    return inputs;
}

std::vector<const std::string*> input_paths(const RunInput& row, const Options& o)
{
    // A row uses either its single-path member or its list member; the pointers point into `o` and
    // stay valid only while the list is not changed.
    std::vector<const std::string*> out;
    if (row.path != nullptr) out.push_back(&(o.*row.path));
    if (row.paths != nullptr)
        for (const std::string& p : o.*row.paths) out.push_back(&p);
    return out;
}

std::vector<std::string*> input_paths(const RunInput& row, Options& o)
{
    std::vector<std::string*> out;
    // The const overload does the work, and the cast only gives back the constness that `o`
    // already lacks.
    for (const std::string* p : input_paths(row, std::as_const(o))) out.push_back(const_cast<std::string*>(p));
    return out;
}

bool check_exit_outputs(const Options& o)
{
    // Every problem is printed before returning, so one run reports all bad outputs at once.
    bool ok = true;
    // The result is written last, once the status is known, but checked with the rest.
    if (!o.result.empty() && o.result != "-") {
        if (const std::string why = check_writable(o.result); !why.empty()) {
            std::fprintf(stderr, "vorn: --result: cannot write %s: %s\n", o.result.c_str(), why.c_str());
            ok = false;
        }
    }
    for (const ExitOutput& out : outputs) {
        // An empty path means the output was not asked for.
        if ((o.*out.path).empty()) continue;
        for (const std::string& path : paths_of(out, o)) {
            std::string why = check_writable(path);
            // Written with its companion, it is replaced, never written through.
            struct stat st{};
            if (why.empty() && out.beside != nullptr && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                !S_ISCHR(st.st_mode))
                why = "Not a regular file: this output needs one";
            if (why.empty()) continue;
            std::fprintf(stderr, "vorn: %s: cannot write %s: %s\n", out.option, path.c_str(), why.c_str());
            ok = false;
        }
    }
    return ok;
}

bool check_outputs_spare_inputs(const Options& o)
{
    // Companion files count as outputs too; --audio-out and --result are added even when empty,
    // because same_file never matches an empty path.
    std::vector<NamedPath> out;
    for (const ExitOutput& e : outputs)
        if (!(o.*e.path).empty())
            for (const std::string& path : paths_of(e, o)) out.push_back({e.option, path});
    out.push_back({"--audio-out", o.audio_out});
    out.push_back({"--result", o.result});
    bool ok = true;
    for (const NamedPath& w : out)
        for (const NamedPath& r : run_inputs(o)) {
            if (!same_file(w.path, r.path)) continue;
            std::fprintf(stderr, "vorn: %s: %s is an input of this run (%s); name another file, so that it is not overwritten\n",
                         w.option, w.path.c_str(), r.option);
            ok = false;
            // One message per output is enough, even if it matches several inputs.
            break;
        }
    return ok;
}

bool write_exit_outputs(const Options& o, std::vector<std::pair<std::string, std::string>>& written)
{
    // Flushed so that text printed earlier on standard output appears before any error message on
    // standard error.
    std::fflush(stdout);
    bool ok = true;
    for (const ExitOutput& out : outputs) {
        const std::string& path = o.*out.path;
        if (path.empty()) continue;
        std::string why;
        if (out.write(path, why)) {
            // Only the main path is recorded, not a companion file.
            written.emplace_back(out.option, path);
            continue;
        }
        std::fflush(stdout);
        // With a companion, the writer's reason already names the file that failed, so the path is
        // not printed again; otherwise an empty reason means the writer has spoken and only the
        // path is printed.
        if (out.beside != nullptr) std::fprintf(stderr, "vorn: %s: could not write %s\n", out.option, why.c_str());
        else if (!why.empty()) std::fprintf(stderr, "vorn: %s: could not write %s: %s\n", out.option, path.c_str(), why.c_str());
        else std::fprintf(stderr, "vorn: %s: could not write %s\n", out.option, path.c_str());
        // One failure does not stop the remaining outputs from being written.
        ok = false;
    }
    std::fflush(stdout);
    return ok;
}
