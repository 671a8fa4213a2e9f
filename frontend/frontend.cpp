#include "frontend/frontend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "debug/profile.h"
#include "debug/symbols.h"
#include "frontend/dap.h"
#include "frontend/develop.h"
#include "frontend/disk_command.h"
#include "frontend/gdb.h"
#include "frontend/goal.h"
#include "frontend/keys_record.h"
#include "frontend/line_log.h"
#include "frontend/pacing.h"
#include "frontend/run_control.h"
#include "frontend/screen.h"
#include "frontend/exit_outputs.h"
#include "frontend/exit_status.h"
#include "frontend/mcp.h"
#include "frontend/media.h"
#include "frontend/options.h"
#include "frontend/session.h"
#include "frontend/window_keys.h"
#include "frame/frame.h"
#include "frontend/monitor.h"
#include "lynx/views.h"
#include "report/hooks.h"
#include "rom/rom.h"
#include "tape/tap.h"
#include "tape/tapedeck.h"
#include "sound/sound.h"
#include "z80/z80.h"

#ifndef VORN_DATA_DIR
#define VORN_DATA_DIR ""
#endif

namespace {

// Paths on the command line are the user's, relative to where vorn was
// started, not to --dir.
void make_absolute(std::string& path)
{
    if (path.empty()) return;
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (!ec) path = abs.string();
}

// The free firmware installed with vorn: the folder VORN_DATA_DIR names in
// the environment (empty: none); else share/vorn beside the installed
// program, wherever the installation was moved; else, for a vorn in its
// build tree, the firmware folder beside it; else the folder configured at
// build time.
std::string data_dir()
{
    std::error_code ec;
    if (const char* env = std::getenv("VORN_DATA_DIR"))
        return *env != '\0' && std::filesystem::is_directory(env, ec) ? env : std::string();
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = exe.parent_path().parent_path() / "share" / "vorn";
        if (std::filesystem::is_directory(beside, ec)) return beside.string();
        // A vorn in its build tree: the firmware the same build made.
        const auto built = exe.parent_path() / "firmware";
        if (std::filesystem::is_regular_file(built / "vorn-firmware.noi", ec)) return built.string();
    }
    const std::string configured = VORN_DATA_DIR;
    if (!configured.empty() && std::filesystem::is_directory(configured, ec)) return configured;
    return {};
}

// An ImageDisk image: its comment starts "IMD ", or its name ends .imd.
bool is_disk_image(const std::string& path)
{
    const FileBytes& head = peek_input(path, MEDIUM_LIMIT);
    if (head.bytes.size() >= 4 && std::memcmp(head.bytes.data(), "IMD ", 4) == 0) return true;
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext == ".imd" || ext == ".IMD";
}

} // namespace

void reset_program()
{
    reset_machine_layers();
    z80_select_processor(Z80Processor{});
    reset_tracedump();
    reset_sound();
    reset_symbols();
    profile_clear();
    reset_monitor();
    reset_gdb();
    reset_goal();
    reset_loads();
    reset_key_recording();
    reset_screen();
    reset_pacing();
    reset_window_keys();
    reset_line_log();
    reset_inputs();
    reset_result();
    reset_session();
    set_error_writer(nullptr);
}

bool session_start(const Options& o, void (*connect)(), bool& built, std::string& why)
{
    built = false;
    // A recording under way is completed before the machine goes.
    if (std::string failed; !sound_end(failed)) std::fprintf(stderr, "vorn: audio: could not write %s\n", failed.c_str());
    const std::string firmware = rom_fallback_dir;
    reset_program();
    rom_fallback_dir = firmware;
    connect();
    for (const std::string& path : o.symbols) {
        SymbolLoad report;
        if (!symbols_load_file(path, report, why)) {
            why = "symbols: " + why;
            return false;
        }
    }
    if (!loads_parse(o.loads, why)) {
        why = "load: " + why;
        return false;
    }
    for (const std::uint16_t b : o.breaks) control_add_break(b);
    why.clear();
    if (session_prepare(o) >= 0) return false;
    built = true;
    // Two emulated seconds: the ROM reaches its prompt.
    for (int f = 0; f < BOOT_FRAMES && frame_run() != 0; ++f) sound_frame_end();
    for (const std::string& t : o.tapes) tape_deck_queue(t, take_input(t, TAP_FILE_LIMIT));
    return session_load_media(o) < 0;
}

int frontend_main(int argc, char** argv)
{
    // A tool of its own, not a run of the machine.
    if (argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "disk") == 0) return disk_main(argc - 1, argv + 1);
    Options opt;
    if (const int status = parse_options(argc, argv, opt); status >= 0) return status;
    // tools/run.sh names itself: the user ran it, not the program it starts.
    if (const char* as = std::getenv("VORN_COMMAND"); as != nullptr && *as != '\0') opt.command = as;
    else if (argc > 0 && argv[0] != nullptr) opt.command = argv[0];

    // A bare FILE goes where its kind belongs: snapshots and sample files
    // load as their options do, TAP files once the machine has booted.
    if (!opt.file.empty()) {
        const MediumKind kind = classify_file(opt.file);
        if (kind == MediumKind::Unknown) {
            if (is_disk_image(opt.file)) {
                std::fprintf(stderr, "vorn: %s: an IMD disk image, which the Lynx here has no drive for; vorn disk "
                                     "info %s shows it (vorn disk --help)\n",
                             opt.file.c_str(), opt.file.c_str());
                return EXIT_USAGE;
            }
            std::fprintf(stderr, "vorn: %s: not a TAP, LSF, WAV or RAW file (told by contents or extension); see vorn --help\n",
                         opt.file.c_str());
            return EXIT_USAGE;
        }
        const Medium& m = medium(kind);
        std::string* slot = m.slot != nullptr ? &(opt.*m.slot) : nullptr;
        if (slot != nullptr) {
            if (!slot->empty()) {
                std::fprintf(stderr, "vorn: %s: a %s, but %s already names one\n", opt.file.c_str(), m.name, m.option);
                return EXIT_USAGE;
            }
            *slot = opt.file;
            opt.file.clear();
        }
    }
    for (const RunInput& row : run_input_files())
        for (std::string* p : input_paths(row, opt)) make_absolute(*p);
    make_absolute(opt.audio_out);
    if (opt.result != "-") make_absolute(opt.result);
    for (const ExitOutput& out : exit_outputs()) make_absolute(opt.*out.path);

    if (!opt.dir.empty() && chdir(opt.dir.c_str()) != 0) {
        std::fprintf(stderr, "vorn: --dir: cannot enter %s: %s\n", opt.dir.c_str(), std::strerror(errno));
        return EXIT_USAGE;
    }
    if (opt.resume) {
        std::error_code ec;
        if (!opt.snapshot.empty()) {
            std::fprintf(stderr, "vorn: --resume: %s is a snapshot too; give one or the other\n",
                         opt.snapshot.c_str());
            return EXIT_USAGE;
        }
        if (!std::filesystem::is_regular_file(RESUME_FILE, ec)) {
            std::fprintf(stderr, "vorn: --resume: no %s in %s (an interactive session keeps it when it ends)\n",
                         RESUME_FILE, std::filesystem::current_path(ec).c_str());
            return EXIT_USAGE;
        }
        opt.snapshot = RESUME_FILE;
    }
    rom_fallback_dir = data_dir();
    if (opt.mcp) return mcp_serve(opt);
    if (opt.dap) {
        if (opt.gdb) {
            std::fprintf(stderr, "vorn: --dap and --gdb: one debugger at a time\n");
            return EXIT_USAGE;
        }
        return dap_serve(opt);
    }
    return run_session(opt);
}
