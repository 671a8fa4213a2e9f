#include "frontend/exit_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include <unistd.h>

#include "debug/coverage.h"
#include "debug/profile.h"
#include "frontend/media.h"
#include "frontend/screen.h"
#include "lynx/memory.h"
#include "report/file.h"
#include "tape/lsf.h"

namespace {

bool write_snapshot(const std::string& path, std::string& why)
{
    why = write_file_atomic(path, lsf_encode());
    return why.empty();
}

// The RAM banks 1 to 3, one after the other.
bool write_ram(const std::string& path, std::string& why)
{
    std::vector<std::uint8_t> ram;
    ram.reserve(3 * BANK_SIZE);
    for (const Bank* b : {&bank1, &bank2, &bank3}) ram.insert(ram.end(), b->begin(), b->end());
    why = write_file_atomic(path, ram);
    return why.empty();
}

// The sample writers report their own failures.
bool write_tape(const std::string& path, std::string& why)
{
    why.clear();
    return save_sample_file(path);
}

bool write_screenshot(const std::string& path, std::string& why)
{
    return screen_save(path, why);
}

// To add an output: its option in Options, and one line here.
constexpr ExitOutput outputs[] = {
    {"--snapshot-on-exit", &Options::snapshot_on_exit, write_snapshot},
    {"--dump-ram", &Options::dump_ram, write_ram},
    {"--tape-out", &Options::tape_out, write_tape},
    {"--screenshot", &Options::screenshot, write_screenshot},
    {"--profile", &Options::profile, profile_write},
    {"--coverage", &Options::coverage, coverage_write},
};

// Why `path` cannot be written, or empty when it can.
std::string unwritable(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::is_directory(st)) return std::strerror(EISDIR);
    if (fs::exists(st)) return access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) return std::strerror(ENOTDIR);
    if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

} // namespace

std::span<const ExitOutput> exit_outputs()
{
    return outputs;
}

bool check_exit_outputs(const Options& o)
{
    bool ok = true;
    for (const ExitOutput& out : outputs) {
        const std::string& path = o.*out.path;
        if (path.empty()) continue;
        const std::string why = unwritable(path);
        if (why.empty()) continue;
        std::fprintf(stderr, "vorn: %s: cannot write %s: %s\n", out.option, path.c_str(), why.c_str());
        ok = false;
    }
    return ok;
}

bool write_exit_outputs(const Options& o)
{
    std::fflush(stdout);
    bool ok = true;
    for (const ExitOutput& out : outputs) {
        const std::string& path = o.*out.path;
        if (path.empty()) continue;
        std::string why;
        if (out.write(path, why)) continue;
        std::fflush(stdout);
        if (!why.empty()) std::fprintf(stderr, "vorn: %s: could not write %s: %s\n", out.option, path.c_str(), why.c_str());
        else std::fprintf(stderr, "vorn: %s: could not write %s\n", out.option, path.c_str());
        ok = false;
    }
    std::fflush(stdout);
    return ok;
}
