// The command line, parsed with CLI11: every option is defined once, and
// --help and the man page come from those definitions.
#include "frontend/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include <unistd.h>

#include "frame/frame.h"
#include "frame/hostwin.h"
#include "debug/symbols.h"
#include "frontend/media.h"
#include "picture/picture.h"
#include "frontend/keys_record.h"
#include "frontend/screen.h"
#include "picture/terminal.h"
#include "frontend/goal.h"
#include "tape/lsf.h"
#include "tape/tap.h"

namespace {

// Media and key files are read before anything runs, once and whole (a pipe
// gives its bytes only once), so a typo, a FIFO nobody writes to or an
// endless device ends the program with a message instead of a machine
// without its tape.
CLI::Validator readable_input(std::size_t limit)
{
    // Builds a check that reads the named file with peek_input, capped at `limit` bytes; CLI11
    // takes an empty returned string as a pass, and anything else as the message shown for this
    // option.
    return CLI::Validator(
        [limit](std::string& path) -> std::string {
            // When `f.ok()` is false, `f.why` holds the reason, which is reported after the path.
            const FileBytes& f = peek_input(path, limit);
            return f.ok() ? std::string() : path + ": " + f.why;
        },
        "", "readable file");
}
// The check for FILE and --realtape. The other inputs each get their own cap: TAP_FILE_LIMIT for
// -t, LSF_MAX_USEFUL for --snapshot, TEXT_INPUT_LIMIT for key, script and recording files,
// PNG_FILE_LIMIT for --until-screen.
const CLI::Validator readable_file = readable_input(MEDIUM_LIMIT);

// A Level 9 file only names its set: its parts are read when they load.
const CLI::Validator existing_file(
    [](std::string& path) -> std::string {
        // The error_code overloads make a filesystem failure return false instead of throwing, so
        // a path that cannot be examined ends as "does not exist".
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return path + ": " + std::strerror(EISDIR);
        if (!std::filesystem::exists(path, ec)) return path + ": " + std::strerror(ENOENT);
        return {};
    },
    "", "existing file");

// Counts are plain decimal digits: a sign or a fraction is refused, not
// wrapped round.
const CLI::Validator count_digits(
    [](std::string& s) -> std::string {
        // At most 19 digits: 9999999999999999999 is still below 2^64 (about 1.8e19), so the
        // conversion into a 64-bit count cannot overflow. Leading zeros pass here, and "0" passes
        // too; a zero limit is refused later in finish.
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
            return "must be a whole number, not '" + s + "'";
        return {};
    },
    "", "count");

// The value 0-15 of one hexadecimal digit of either case, or -1 for any other character; used by
// \xNN in decode_key_escapes.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Delegates to parse_speed_name, so -s and any other caller of that function accept exactly the
// same texts.
const CLI::Validator speed_setting(
    [](std::string& s) -> std::string {
        if (!parse_speed_name(s)) return "must be a speed setting 0-9, not '" + s + "'";
        return {};
    },
    "", "speed");

// Three outcomes: a directory passes, an existing non-directory is reported as such, and anything
// else is reported as missing.
const CLI::Validator existing_directory(
    [](std::string& path) -> std::string {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return {};
        if (std::filesystem::exists(path, ec)) return path + ": not a directory";
        return "no such directory: " + path;
    },
    "", "directory");

// The text CLI11 prints for -V and --version, which it reports through CallForVersion.
std::string version_text()
{
    return "vorn " + vorn_version_text();
}

// Holds the CLI11 application together with raw text for the options that need checks beyond
// CLI11's validators. The constructor binds options to members of the given Options, which CLI11
// fills during parse. finish then turns the raw texts into values. So the order is construct,
// parse, then finish, and the Options must outlive the parse.
struct Parser {
    CLI::App app{"vorn - an emulator of the Lynx for the terminal.\n"
                 "Runs the Lynx in the terminal: what it prints appears here, what you type is typed on\n"
                 "its keyboard. Upper-case O ends vorn. FILE is a TAP, LSF, WAV or RAW file, told by its\n"
                 "contents first and its extension second.",
                 "vorn"};
    std::string machine_text;
    std::string gdb_text;
    // Kept so finish can tell whether --gdb was given at all, since 0 is a valid value.
    CLI::Option* gdb_opt = nullptr;
    std::vector<std::string> type_texts;
    std::vector<std::string> type_files;
    // These two are compared against parse_order() in finish to interleave -k texts and
    // --type-file contents in the order they appeared.
    CLI::Option* type_opt = nullptr;
    CLI::Option* type_file_opt = nullptr;
    // Lets finish compile the pattern only when --until-text was actually given, even if its value
    // is empty.
    CLI::Option* until_text_opt = nullptr;
    // Kept as text so that 'never' can be accepted alongside numbers.
    std::string eof_grace_text;
    std::vector<std::string> break_texts;
    std::string pc_text;
    std::optional<std::string> exit_port_text; // also '' (an unset $PORT), which is refused
    std::string until_hash_text;

    // Every add_option and add_flag below binds to a member of `o` or of this Parser; nothing is
    // converted until parse and finish run.
    explicit Parser(Options& o)
    {
        app.set_version_flag("-V,--version", version_text(), "Print the version and exit");
        app.footer("IMD floppy images without running the Lynx: vorn disk info|create|read|write|dump|format ...\n"
                   "(vorn disk --help).");
        // The single positional argument; type_name("") keeps a type label out of the help line.
        app.add_option("FILE", o.file, "Medium to load once the machine has booted")->check(readable_file)->type_name("");
        // Checked in finish through parse_machine_name rather than by a CLI11 validator.
        app.add_option("-m,--machine", machine_text,
                       "Machine for this run: 48, 96, 128, or a ROM set 0-7 (VORNCONF.CFG is not changed)")
            ->type_name("MACHINE");
        app.add_option("-s,--speed", o.speed,
                       "Speed setting for this run, 0-9: higher is faster; 2 is the Lynx's own speed, 0 a quarter of "
                       "it, 9 320 times it (VORNCONF.CFG is not changed)")
            ->check(speed_setting)
            ->type_name("N");
        app.add_option("-C,--dir", o.dir, "Working directory: ROM part files, configuration, SAVEd TAP files")
            ->check(existing_directory)
            ->type_name("DIR");
        // take_last() sets a policy that the multi_option_policy(TakeAll) after it replaces, so
        // every -t given is kept, in order.
        app.add_option("-t,--tape", o.tapes, "Put a TAP file into the tape deck for the machine's own LOAD (repeatable)")
            ->check(readable_input(TAP_FILE_LIMIT))
            ->type_name("FILE")
            ->take_last()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        // The pointer is kept for excludes(): giving --resume together with --snapshot is a parse
        // error.
        auto* snapshot = app.add_option("--snapshot", o.snapshot, "Load an LSF snapshot")
                             ->check(readable_input(LSF_MAX_USEFUL))
                             ->type_name("FILE");
        app.add_flag("--resume", o.resume,
                     "Continue from VORNRESUME.LSF, kept when an interactive session ended")
            ->excludes(snapshot);
        app.add_option("--level9", o.level9, "Load parts 3-5 of a Level 9 game (any file of the set)")
            ->check(existing_file)
            ->type_name("FILE");
        app.add_option("--realtape", o.realtape, "Play a RAW or WAV file through the raw tape engine")
            ->check(readable_file)
            ->type_name("FILE");
        // An output path, so no readability check is made.
        app.add_option("--tape-out", o.tape_out, "Record the cassette output; saved on exit as WAV (.wav) or RAW")
            ->type_name("FILE");
        // allow_extra_args(false) makes each -k take exactly one value, so in `-k A B` the B is
        // left over and reported as a second FILE.
        type_opt = app.add_option("-k,--type", type_texts,
                                  "Type TEXT after boot (escapes \\n \\r \\t \\e \\\\ \\xNN; repeatable)")
                       ->type_name("TEXT")
                       ->allow_extra_args(false)
                       ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        type_file_opt = app.add_option("--type-file", type_files,
                                       "Type the contents of FILE after boot (repeatable; with -k in the order given)")
                            ->check(readable_input(TEXT_INPUT_LIMIT))
                            ->type_name("FILE")
                            ->allow_extra_args(false)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        app.add_flag("--type-realtime", o.type_realtime,
                     "Type -k, --type-file and the monitor's type at the run's pace: by default a paced run "
                     "goes flat out until the last typed key is taken");
        // The exclusion is checked during parse, before finish sets o.realtime for --display and
        // --window, so --flat-out with either of those passes here and still ends up paced.
        auto* realtime = app.add_flag("--realtime", o.realtime,
                                      "Pace the machine to real time (50 frames a second), also when piped or scripted");
        app.add_flag("--flat-out", o.flat_out, "Run as fast as the host can, also in an interactive terminal")
            ->excludes(realtime);
        // count_digits accepts 0; finish refuses a zero limit for both --limit-frames and
        // --limit-cycles.
        app.add_option("--limit-frames", o.limit_frames, "End the run after N frames (exit status 3)")
            ->check(count_digits)
            ->type_name("N");
        app.add_option("--limit-cycles", o.limit_cycles,
                       "End the run at the first frame end after N processor cycles (exit status 3)")
            ->check(count_digits)
            ->type_name("N");
        until_text_opt = app.add_option("--until-text", o.until_text,
                       "End the run with status 0 as soon as what the machine printed matches REGEX")
            ->type_name("REGEX");
        app.add_flag("--lines", o.lines,
                     "Write the console as a terminal shows it, one finished line at a time (for logs)");
        app.add_option("--snapshot-on-exit", o.snapshot_on_exit, "Write an LSF snapshot when the run ends")
            ->type_name("FILE");
        app.add_option("--dump-ram", o.dump_ram,
                       "Write the RAM banks 1-3 (3 x 64 KiB) to FILE when the run ends")
            ->type_name("FILE");
        app.add_option("--audio-out", o.audio_out,
                       "Record the machine's sound into a WAV file (16-bit mono, 44.1 kHz)")
            ->type_name("FILE");
        app.add_flag("--sound", o.sound, "Play the machine's sound live, at real time (SDL audio)");
        // The picture.
        app.add_option("--screenshot", o.screenshot, "Write the Lynx's screen as PNG to FILE when the run ends")
            ->type_name("FILE");
        app.add_option("--until-screen", o.until_screen,
                       "End the run with status 0 as soon as the screen shows the PNG REF (colours compared)")
            ->check(readable_input(PNG_FILE_LIMIT))
            ->type_name("REF");
        app.add_flag("--display", o.display,
                     "Show the screen live in the terminal, printed text beneath it (implies --realtime)");
        // The mode name is checked in finish by terminal_mode_from_text.
        app.add_option("--display-mode", o.display_mode,
                       "How the screen is drawn: auto, truecolor, 256, 16 (Unicode blocks), sixel or kitty")
            ->type_name("MODE");
        auto* window = app.add_flag("--window", o.window,
                                    "Show the screen in a window (SDL); keys held there are held on the Lynx. Its own keys: "
                                    "Pause, F8 warp, F2 screenshot, F5 quick save, F7 quick load, F9 rebuild, F11 reset, "
                                    "F12 ends with status 1, Alt+Enter full screen (implies --realtime)");
        app.add_option("--keymap", o.keymap,
                       "The keys of the window and of a kitty terminal: symbolic (default; a key types the character it "
                       "shows, SHIFT as the Lynx needs it) or positional (by the keys' places, as the README's map); "
                       "letters, space, the cursor keys, Return, Backspace and ESC go by place in both")
            ->check(CLI::IsMember({"symbolic", "positional"}))
            ->type_name("MAP");
        // needs(window): --scale without --window is refused; the range is inclusive, so 1 and 16
        // both pass.
        app.add_option("--scale", o.scale, "The window's scale: each Lynx pixel N x N host pixels (default 3)")
            ->check(CLI::Range(1, 16))
            ->needs(window)
            ->type_name("N");
        app.add_option("--eof-grace", eof_grace_text,
                       "Emulated seconds to run on after piped input ends (default 5; 'never' keeps running; "
                       "a run with an end of its own, --until-text, --limit-frames, --limit-cycles or -x: never, "
                       "or when given, ending it with status 3)")
            ->type_name("SECONDS");
        // The upper bound 1 << 20 is 1048576 MiB.
        app.add_option("--trace-limit", o.trace_limit_mib,
                       "Stop the monitor's trace when TRACEDUMP.TXT reaches N MiB (default 1024; 0: no limit)")
            ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{1} << 20))
            ->type_name("N");
        // The monitor.
        app.add_flag("-d,--debug", o.debug, "Open the monitor before the first instruction");
        app.add_option("-x,--script", o.script,
                       "Run monitor commands from FILE before the first instruction, then go on")
            ->check(readable_input(TEXT_INPUT_LIMIT))
            ->type_name("FILE");
        // Kept as text: addresses are resolved in finish, after --symbols has loaded, since they
        // may name a symbol.
        app.add_option("--break", break_texts, "Set a breakpoint at ADDR (hexadecimal; repeatable)")
            ->type_name("ADDR")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        // Writing software.
        app.add_option("--load", o.loads,
                       "Put FILE into memory once the machine waits at its prompt: Intel HEX at its own addresses, "
                       "a TAP through the tape loader, a raw binary at FILE@ADDR (or FILE@N:ADDR, bank N itself); "
                       "repeatable, in order")
            ->type_name("FILE[@ADDR]")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        // Resolved in finish like --break, so a symbol may be used here as well.
        app.add_option("--pc", pc_text, "After the --load files, continue the processor at ADDR")->type_name("ADDR");
        // For programs.
        app.add_option("--exit-port", exit_port_text,
                       "End the run when the program writes to output PORT (0-255, or 0xNN), with the value "
                       "written as the exit status; a port the machine uses is refused")
            ->type_name("PORT");
        app.add_option("--result", o.result,
                       "Write how the run ended as one JSON object to FILE ('-': standard output, which then "
                       "carries nothing else)")
            ->type_name("FILE");
        // Parsed in finish by screen_hash_parse.
        app.add_option("--until-screen-hash", until_hash_text,
                       "End the run with status 0 as soon as the screen hash (CRC-32 of the colour indices) is HEX")
            ->type_name("HEX");
        app.add_option("--record-keys", o.record_keys,
                       "Write every key the Lynx gets, with the frame and T-state it arrived at, to FILE")
            ->type_name("FILE");
        // Besides the size check here, the recording's contents are checked in finish by
        // key_recording_check.
        app.add_option("--play-keys", o.play_keys,
                       "Type the keys of a recording at exactly the frames they were recorded at (instead of "
                       "the console's)")
            ->check(readable_input(TEXT_INPUT_LIMIT))
            ->type_name("FILE");
        app.add_flag("--mcp", o.mcp,
                     "Serve the Model Context Protocol on standard input and output (JSON-RPC): tools to start, "
                     "run, type into and look at the machine, and the monitor's commands");
        app.add_flag("--dap", o.dap,
                     "Serve the Debug Adapter Protocol on standard input and output, as editors start an adapter "
                     "(VS Code, Neovim, Emacs); launch builds the machine");
        // Kept as text and checked in finish, where 0 stays distinct from "not given" through
        // gdb_opt.
        gdb_opt = app.add_option("--gdb", gdb_text,
                       "Serve GDB's remote protocol on 127.0.0.1:PORT (0: a free port, named on standard error) "
                       "for z88dk-gdb and DeZog; the machine waits for the debugger before its first instruction")
            ->type_name("PORT");
        // The processor.
        app.add_option("--z80", o.z80,
                       "The processor: lynx (the default, as the Lynx's documentation describes it) or exact "
                       "(a Zilog Z80 as the chip behaves)")
            ->check(CLI::IsMember({"lynx", "exact"}))
            ->type_name("KIND");
        // Loaded in finish, before anything that may name a symbol.
        app.add_option("--symbols", o.symbols,
                       "Names for addresses, wherever the monitor takes or shows one: SDCC .noi, .map or .cdb "
                       "(source lines), pasmo or z80asm symbols, NAME ADDR lines (repeatable)")
            ->type_name("FILE")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        app.add_option("--profile", o.profile,
                       "Count every instruction's runs and T-states; when the run ends write FILE, by symbol, and "
                       "FILE.csv, per address")
            ->type_name("FILE");
        app.add_option("--coverage", o.coverage,
                       "When the run ends, write an lcov tracefile of the C source lines of the --symbols .cdb "
                       "files, each with its hit count (genhtml renders it)")
            ->type_name("FILE.info");
    }

    // Runs only after a parse with no leftovers. Each refusal throws CLI::ValidationError, a
    // CLI::ParseError, which parse_options reports with exit status 2. The order of the steps
    // matters where one depends on another.
    void finish(Options& o)
    {
        if (exit_port_text) {
            unsigned v = 0;
            const std::string& t = *exit_port_text;
            // The 0x prefix counts only with at least one digit after it: "0x" alone is read as
            // decimal digits and fails.
            const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
            const std::string digits = hex ? t.substr(2) : t;
            // Three digits at most keeps stoul in range. Examples: "0x1F" gives 31, "255" gives
            // 255, "300" and "0xFFF" (4095) fail the 0xFF test, and an empty text fails here.
            const bool ok = !digits.empty() && digits.size() <= 3 &&
                            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                std::string::npos;
            if (ok) v = static_cast<unsigned>(std::stoul(digits, nullptr, hex ? 16 : 10));
            if (!ok || v > 0xFF)
                throw CLI::ValidationError("--exit-port", "must be a port 0-255 (or 0x00-0xFF), not '" + t + "'");
            o.exit_port = static_cast<int>(v);
        }
        if (!until_hash_text.empty()) {
            std::uint32_t hash = 0;
            if (!screen_hash_parse(until_hash_text, hash))
                throw CLI::ValidationError("--until-screen-hash",
                                           "must be eight hexadecimal digits, not '" + until_hash_text + "'");
            o.until_screen_hash = hash;
        }
        if (!o.play_keys.empty()) {
            std::string why;
            if (!key_recording_check(o.play_keys, why)) throw CLI::ValidationError("--play-keys", why);
        }
        if (gdb_opt->count() > 0) {
            unsigned port = 0;
            // Up to five decimal digits, then at most 65535: "65535" passes, "65536" and "123456"
            // are refused.
            const bool digits = gdb_text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || gdb_text.size() > 5 || (port = static_cast<unsigned>(std::stoul(gdb_text))) > 65535)
                throw CLI::ValidationError("--gdb", "must be a port 0-65535, not '" + gdb_text + "'");
            o.gdb = static_cast<int>(port);
        }
        if (!machine_text.empty()) {
            o.machine = parse_machine_name(machine_text);
            if (!o.machine)
                throw CLI::ValidationError("--machine",
                                           "must be 48, 96, 128 or a ROM set 0-7, not '" + machine_text + "'");
        }
        // One message buffer shared by the checks below that report through `why`.
        std::string why;
        // -k and --type-file are typed in the order they were given: a
        // program from a file, then the RUN that starts it.
        std::size_t next_text = 0;
        std::size_t next_file = 0;
        // parse_order() lists an option once for each time it was given, in command-line order.
        // For example, `--type-file prog.bas -k 'RUN\n'` appends the file's text and then RUN. The
        // index guards keep each list's cursor inside its values.
        for (const CLI::Option* given : app.parse_order()) {
            if (given == type_opt && next_text < type_texts.size()) {
                if (!decode_key_escapes(type_texts[next_text++], o.type_keys, why))
                    throw CLI::ValidationError("--type", why);
            } else if (given == type_file_opt && next_file < type_files.size()) {
                // The file already passed its readable_input check under the same
                // TEXT_INPUT_LIMIT.
                o.type_keys += take_input(type_files[next_file++], TEXT_INPUT_LIMIT).text();
            }
        }
        o.type_files = type_files;
        // An unset --eof-grace leaves o.eof_grace as it was; 'never' is stored as -1.0.
        if (!eof_grace_text.empty()) {
            if (eof_grace_text == "never") {
                o.eof_grace = -1.0;
            } else {
                std::size_t used = 0;
                double v = -1;
                try {
                    // `used` rejects trailing text: "5s" converts only one character of two and is
                    // refused.
                    v = std::stod(eof_grace_text, &used);
                } catch (const std::exception&) {
                    // stod throws when nothing converts or the value is out of range; used = 0
                    // then forces the refusal below.
                    used = 0;
                }
                // !(v >= 0) also catches NaN from "nan". "-1" and "1000001" are refused, while "0"
                // and "1e6" pass.
                if (used != eof_grace_text.size() || !(v >= 0) || v > 1e6)
                    throw CLI::ValidationError("--eof-grace",
                                               "must be seconds from 0 to 1000000 or 'never', not '" +
                                                   eof_grace_text + "'");
                o.eof_grace = v;
            }
        }
        if (until_text_opt->count() > 0) {
            // A pattern that matches no text at all would end the run with
            // status 0 before the machine printed anything.
            std::string why;
            if (!until_text_compile(o.until_text, why)) throw CLI::ValidationError("--until-text", why);
        }
        // The script is read now only so that an unreadable or faulty script stops the run before
        // it starts; the lines read here are not kept.
        if (!o.script.empty()) {
            std::vector<std::string> lines;
            std::string why;
            if (!monitor_read_script(o.script, lines, why)) throw CLI::ValidationError("--script", why);
        }
        // Symbols first: --break, --pc and --load may name them.
        for (const std::string& path : o.symbols) {
            SymbolLoad report;
            // Lines of a symbol file that could not be used are printed as warnings; only a
            // failure of the whole file ends the run.
            if (!symbols_load_file(path, report, why)) throw CLI::ValidationError("--symbols", why);
            for (const std::string& bad : report.bad) std::fprintf(stderr, "vorn: --symbols: %s\n", bad.c_str());
        }
        // Coverage is written from the source lines the .cdb files supply, so it needs at least
        // one of them loaded.
        if (!o.coverage.empty() && source_lines().empty())
            throw CLI::ValidationError("--coverage", "needs the source lines of an SDCC .cdb file: give it with --symbols");
        for (const std::string& b : break_texts) {
            unsigned v = 0;
            // monitor_address may resolve a symbol loaded above; the result is cut to 16 bits when
            // stored.
            if (!monitor_address(b, v, why)) throw CLI::ValidationError("--break", why);
            o.breaks.push_back(static_cast<std::uint16_t>(v));
        }
        // The --load entries are checked here as a whole; loads_parse's own message is reported as
        // the reason.
        if (std::string why; !loads_parse(o.loads, why)) throw CLI::ValidationError("--load", why);
        if (!pc_text.empty()) {
            unsigned v = 0;
            if (!monitor_address(pc_text, v, why)) throw CLI::ValidationError("--pc", why);
            o.pc = static_cast<std::uint16_t>(v);
        }
        // The mode is parsed only to validate the text; `mode` itself is not stored here.
        TerminalMode mode{};
        if (!terminal_mode_from_text(o.display_mode, mode))
            throw CLI::ValidationError("--display-mode", "must be auto, truecolor, 256, 16, sixel or kitty, not '" +
                                                             o.display_mode + "'");
        if (o.display) {
            // Checked after parse, so --display with standard output redirected is refused with
            // exit status 2.
            if (isatty(STDOUT_FILENO) != 1)
                throw CLI::ValidationError("--display", "needs a terminal on standard output");
            o.realtime = true;
        }
        if (o.window) o.realtime = true;
        // These options are optional counts: the test applies only when a limit was given.
        if (o.limit_frames && *o.limit_frames == 0)
            throw CLI::ValidationError("--limit-frames", "must be at least 1");
        if (o.limit_cycles && *o.limit_cycles == 0)
            throw CLI::ValidationError("--limit-cycles", "must be at least 1");
    }
};

} // namespace

std::optional<int> parse_speed_name(std::string_view s)
{
    // Exactly one character, whose digit value is below SPEED_SETTINGS. "12" is refused by length
    // and "/" by the '0' test.
    if (s.size() != 1 || s[0] < '0' || s[0] - '0' >= SPEED_SETTINGS) return std::nullopt;
    return s[0] - '0';
}

std::optional<int> parse_machine_name(std::string_view s)
{
    // The names 48, 96 and 128 map to 0, 1 and 2, the same values as the ROM-set digits, so "-m
    // 96" and "-m 1" give the same result.
    if (s == "48") return 0;
    if (s == "96") return 1;
    if (s == "128") return 2;
    if (s.size() == 1 && s[0] >= '0' && s[0] <= '7') return s[0] - '0';
    return std::nullopt;
}

// Appends to `out` and never clears it, so successive -k texts build up o.type_keys. On failure,
// `out` keeps what was appended before the faulty escape.
bool decode_key_escapes(const std::string& in, std::string& out, std::string& why)
{
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i == in.size()) {
            why = "a lone backslash ends the text";
            return false;
        }
        switch (in[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\x1b'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Bounds are checked before each digit is read, so "\x4" at the end of the text fails
            // instead of reading past it.
            const int hi = i + 1 < in.size() ? hex_digit(in[i + 1]) : -1;
            const int lo = i + 2 < in.size() ? hex_digit(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                why = "\\x needs two hexadecimal digits";
                return false;
            }
            // Two digits form one byte: \x1B gives 1*16 + 11 = 27.
            out += static_cast<char>(hi * 16 + lo);
            // This skips both digits; the loop's own ++i then moves past the second one.
            i += 2;
            break;
        }
        default:
            why = std::string("unknown escape \\") + in[i];
            return false;
        }
    }
    return true;
}

namespace {

// What went wrong, in vorn's words: one line naming the option. CLI11's own
// errors begin with the option's name, which is kept; its wording is not.
std::string usage_error(const CLI::ParseError& e)
{
    // Splits at the first ": " to recover the option name CLI11 puts first; a message without it
    // has no name and is passed on unchanged.
    const std::string text = e.what();
    const std::size_t colon = text.find(": ");
    const std::string name = colon == std::string::npos ? std::string() : text.substr(0, colon);
    // Only argument-count errors are reworded, by looking for CLI11's own phrases in the text;
    // every other error keeps CLI11's message.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && !name.empty()) {
        if (text.find(" missing") != std::string::npos) return name + " needs a value";
        if (text.find("At Most") != std::string::npos) return name + " is given more than once";
        return name + " has the wrong number of values";
    }
    return text;
}

} // namespace

// Returns 0 after printing help or the version, 2 after a usage error, and -1 when the run should
// go on with `opt` filled.
int parse_options(int argc, char** argv, Options& opt)
{
    Parser p(opt);
    try {
        // allow_extras collects unknown options and stray words instead of failing in CLI11, so
        // they can be reported in vorn's words below.
        p.app.allow_extras();
        p.app.parse(argc, argv);
        // Left over: an option vorn does not know, or a second FILE.
        const std::vector<std::string> extra = p.app.remaining();
        if (!extra.empty()) {
            const std::string& x = extra.front();
            // A single "-" is not taken as an option, so it is reported as a second FILE.
            if (x.size() > 1 && x[0] == '-')
                throw CLI::ParseError("unknown option " + x, CLI::ExitCodes::ExtrasError);
            throw CLI::ParseError("a second FILE, " + x + ": vorn loads one, and queues TAP files given with -t",
                                  CLI::ExitCodes::ExtrasError);
        }
        // Inside the try, so finish's ValidationErrors are reported the same way as CLI11's own
        // errors.
        p.finish(opt);
    } catch (const CLI::CallForHelp&) {
        std::fputs(p.app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        const std::string why = usage_error(e);
        // A file's own line is named already; --help says nothing about it.
        const bool script =
            why.starts_with("--script: ") || why.starts_with("--load: ") || why.starts_with("--play-keys: ");
        std::fprintf(stderr, "vorn: %s%s\n", why.c_str(), script ? "" : "; see vorn --help");
        return 2;
    }
    return -1;
}

// Builds a parser around a throwaway Options to get the help text without parsing any arguments.
std::string options_help()
{
    Options o;
    Parser p(o);
    return p.app.help();
}
