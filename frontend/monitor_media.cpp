// The monitor's commands on files and media: snapshots, the tape, sound,
// the screen, programs and symbols, the profile's file and disk images. Each
// that could not do what it was asked fails (a script ends there).
#include "frontend/monitor_rows.h"

#include <array>
#include <cstdio>
#include <sstream>

#include "debug/profile.h"
#include "debug/symbols.h"
#include "disk/imd.h"
#include "frontend/develop.h"
#include "frontend/disk_command.h"
#include "frontend/exit_status.h"
#include "frontend/media.h"
#include "frontend/screen.h"
#include "lynx/views.h"
#include "report/file.h"
#include "report/hooks.h"
#include "sound/sound.h"
#include "tape/lsf.h"
#include "tape/rawtape.h"
#include "tape/tap.h"

namespace monitor_rows {
namespace {

// Writes memory banks 0 to 3 to the four mem files named in the message, and fails with the
// writer's reason if they could not be written.
MonitorResult run_dump(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    // The buffer is zero-filled, so it still ends in a NUL if the writer leaves the reason short
    // or blank.
    std::array<char, 512> why{};
    // save_memdump reports success as 0; any other value is a failure whose reason it has written
    // into why.
    if (save_memdump(why) == 0) {
        out += "banks 0-3 written to mem0.dmp, mem1.dmp, mem2.dmp and mem3.dmp\n";
        return stay();
    }
    // The reason is shown as printable text and cut at 400 characters; when cut, monitor_printable
    // adds the full byte count.
    return failed(out, "dump: could not write " + monitor_printable(why.data(), 400));
}

// Shared by both snap rows: save picks writing a session snapshot and loading does the reverse,
// and only success writes to out.
MonitorResult run_snap(const MonitorCommand& cmd, bool save, std::string& out)
{
    // Output already buffered goes out first, so it cannot land after anything the save or load
    // reports itself.
    std::fflush(stdout);
    // Saved as a session keeps the machine, so that loading it brings its
    // machine along (load_snapshot_file).
    bool ok = true;
    if (save) {
        // write_file_atomic returns an empty string on success and the reason otherwise.
        if (const std::string why = write_file_atomic(cmd.text, session_snapshot()); !why.empty()) {
            // This failure is reported through gui_error, not through out, so out gets nothing
            // when the write fails.
            gui_error((":( Couldn't write the LSF file\n" + why).c_str());
            ok = false;
        }
    } else {
        // load_snapshot_file reports its own failures; only its success flag comes back here.
        ok = load_snapshot_file(cmd.text);
    }
    if (ok) out += std::string(save ? "saved " : "loaded ") + cmd.text + "\n";
    // stay_if carries ok into the result, so a failed save or load fails the command and ends a
    // script.
    return stay_if(ok);
}

// Both row handlers only pick the direction for run_snap; the values are not used.
MonitorResult run_snap_save(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    return run_snap(cmd, true, out);
}

MonitorResult run_snap_load(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    return run_snap(cmd, false, out);
}

// The loader's description, a line per field, as one line: "Name: T, ID:42, ...".
std::string one_line(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    // Each line is trimmed, blank lines are dropped and the rest are joined with ", ". For example
    // "Name: T\n  ID:42\n\n" gives "Name: T, ID:42".
    for (std::string field; std::getline(in, field);) {
        field = trim(field);
        if (field.empty()) continue;
        if (!out.empty()) out += ", ";
        out += monitor_printable(field);
    }
    return out;
}

MonitorResult run_tape_load(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    // Flushed so earlier output comes before anything the loader prints while the machine runs.
    std::fflush(stdout);
    // The kind comes from classify_file, and the medium table says whether that kind can be loaded
    // as a tape.
    const MediumKind kind = classify_file(cmd.text);
    if (medium(kind).load_tape != nullptr) {
        std::string description;
        // Typing MLOAD runs the machine; no stop may open a monitor inside this one.
        control_set_inside(true);
        const bool ok = load_tape_file(cmd.text, kind, &description);
        // Cleared straight after the load, whether or not it succeeded, so that later stops open
        // the monitor again.
        control_set_inside(false);
        // load_tape_file reports its own reason, so nothing is added to out here.
        if (!ok) return stay_if(false);
        // A TAP load reports the file and the loader's description on one line. Other tape kinds
        // report how many samples are now in the raw buffer.
        if (medium_is_tap(kind)) out += "loaded " + monitor_printable(cmd.text) + " (" + one_line(description) + ")\n";
        else appendf(out, "tape buffer: %u samples\n", raw_samples);
        return stay();
    }
    // For a kind with no tape loader, the file is read (up to MEDIUM_LIMIT) only to choose the
    // message. If it reads, the kind is wrong; if not, the read's own reason is shown whole.
    const FileBytes file = take_input(cmd.text, MEDIUM_LIMIT);
    return failed(out, monitor_printable(cmd.text) + ": " +
                           (file.ok() ? std::string("not a TAP, WAV or RAW file")
                                      : monitor_printable(file.why, std::string::npos)));
}

MonitorResult run_tape_save(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    std::fflush(stdout);
    // save_sample_file reports its own failure; out gets the message only on success.
    if (!save_sample_file(cmd.text)) return stay_if(false);
    out += "tape written to " + cmd.text + "\n";
    return stay();
}

MonitorResult run_audio_record(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    // Checked first: the reason is then the system's, not the WAV library's.
    std::string why = check_writable(cmd.text);
    // Because of the ||, sound_record runs only after the check passes, and it fills why itself
    // when it fails.
    if (!why.empty() || !sound_record(cmd.text, why))
        return failed(out, "audio: cannot write " + monitor_printable(cmd.text) + ": " +
                               monitor_printable(why, std::string::npos));
    out += "recording sound into " + monitor_printable(cmd.text) + "\n";
    return stay();
}

MonitorResult run_audio_stop(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    std::string why;
    // Checked first, so stopping when nothing is being recorded is a failure of its own, not a
    // write error.
    if (!sound_recording()) return failed(out, "audio: nothing is being recorded");
    // The path is taken while the recording is still open, so the message can name the file just
    // completed.
    const std::string path = sound_record_path();
    // The stop is what completes the file, so a failure here means the WAV could not be finished.
    if (!sound_record_stop(why)) return failed(out, "audio: could not write " + monitor_printable(why, std::string::npos));
    out += "sound recorded into " + monitor_printable(path) + "\n";
    return stay();
}

// The raw tape engine runs only with the ROM's own tape routines.
MonitorResult run_tape_play(const MonitorCommand&, const MonitorValues&, std::string&)
{
    // Any tape mode up to 2 is moved to 3 before the raw engine is forced; a mode above 2 stays as
    // set.
    if (tape_mode <= 2) set_t_mode(3);
    force_raw_play();
    return stay();
}

MonitorResult run_tape_record(const MonitorCommand&, const MonitorValues&, std::string&)
{
    if (tape_mode <= 2) set_t_mode(3);
    // Same mode change as tape play, then the raw engine is forced to record instead.
    force_raw_rec();
    return stay();
}

MonitorResult run_tape_stop(const MonitorCommand&, const MonitorValues&, std::string&)
{
    // The forcing set by tape play or tape record is replaced before the tape stops.
    force_raw_auto();
    stop_tape();
    return stay();
}

MonitorResult run_tape_rewind(const MonitorCommand&, const MonitorValues&, std::string&)
{
    // Only the head moves; the tape mode and the buffer stay as they are.
    rewind_raw();
    return stay();
}

MonitorResult run_tape_status(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    // Indexed by tape_running(): 0 stopped, 1 playing, 2 recording.
    const char* what[] = {"stopped", "playing", "recording"};
    const auto op = static_cast<unsigned>(tape_running());
    // Guards a zero sample rate by showing 0.0 s. For example, 44100 samples at 22050 Hz show as
    // 2.0 s.
    const auto seconds = [](unsigned samples) {
        return raw_sample_rate == 0 ? 0.0 : static_cast<double>(samples) / raw_sample_rate;
    };
    char buf[200];
    // While recording, the head's position is also the length recorded so far, so only it is
    // shown. Otherwise the head is shown against the total loaded.
    if (op == 2)
        std::snprintf(buf, sizeof buf, "tape recording, head at sample %u (%.1f s recorded at %u Hz)", raw_position,
                      seconds(raw_position), raw_sample_rate);
    else
        std::snprintf(buf, sizeof buf, "tape %s, head at sample %u of %u loaded (%.1f s at %u Hz)", what[op],
                      raw_position, raw_samples, seconds(raw_samples), raw_sample_rate);
    out += buf;
    // Mode 0 is reported as trapped ROM routines; every other mode as the real routines.
    out += tape_mode == 0 ? ", ROM tape routines trapped (TAP)\n" : ", ROM tape routines real (raw)\n";
    return stay();
}

bool parse_assert_screen(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    // Needs "==" and at least one word after it.
    if (line.words.size() < 2 || line.words[0] != "==") {
        error = "assert screen: write assert screen == FILE";
        return false;
    }
    // The FILE is the rest of the line after "==" as written, so it may contain spaces: "== out/a
    // b.png" gives "out/a b.png".
    cmd.text = rest_after_words(line.rest, 1);
    return true;
}

MonitorResult run_screen(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    // The text drawing of the screen is appended as given.
    out += monitor_screen_text();
    return stay();
}

MonitorResult run_screen_save(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    std::string why;
    // monitor_screen_save fills why with the reason when the PNG cannot be written.
    if (!monitor_screen_save(cmd.text, why))
        return failed(out, "screen save: cannot write " + monitor_printable(cmd.text) + ": " +
                               monitor_printable(why, std::string::npos));
    out += "screen written to " + monitor_printable(cmd.text) + "\n";
    return stay();
}

MonitorResult run_assert_screen(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    std::string failure;
    // monitor_screen_matches fills failure with how the screen and the PNG differ.
    if (monitor_screen_matches(cmd.text, failure)) return stay();
    out += "assertion failed: screen == " + monitor_printable(cmd.text) + " (" + monitor_printable(failure, std::string::npos) + ")\n";
    // Built directly, not through failed(), so the result carries EXIT_ASSERT as its exit status.
    return MonitorResult{MonitorAction::Failed, EXIT_ASSERT};
}

bool parse_assert_screen_hash(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    std::uint32_t hash = 0;
    // Exactly "==" and one word, and the hex is checked now, so a malformed hash stops a script
    // before anything runs.
    if (line.words.size() != 2 || line.words[0] != "==" || !screen_hash_parse(line.words[1], hash)) {
        error = "assert screen hash: write assert screen hash == HEX (eight hexadecimal digits)";
        return false;
    }
    // Kept as text and parsed again when the command runs.
    cmd.text = line.words[1];
    return true;
}

MonitorResult run_screen_hash(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    // Printed in the same text form that assert screen hash accepts, so the output can be pasted
    // into a script.
    out += screen_hash_text(screen_hash()) + "\n";
    return stay();
}

MonitorResult run_assert_screen_hash(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    std::uint32_t want = 0;
    // The result is ignored because parse_assert_screen_hash already accepted this same text.
    screen_hash_parse(cmd.text, want);
    const std::uint32_t now = screen_hash();
    if (now == want) return stay();
    // Both hashes are shown in the same text form, the expected one first.
    out += "assertion failed: screen hash == " + screen_hash_text(want) + " (it is " + screen_hash_text(now) + ")\n";
    return MonitorResult{MonitorAction::Failed, EXIT_ASSERT};
}

// ---- disk images ------------------------------------------------------------------------
// IMAGE, then the operands the row takes (C H, or C H S), then a FILE or the
// word "anew" where the row has one. File names are single words here.
bool parse_disk(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    // The row's name chooses the tail. Read and dump may end in a FILE, write must, and format may
    // end in "anew". The operand count is the row's least.
    const std::vector<std::string>& w = line.words;
    const std::string name = cmd.def->name;
    const std::size_t operands = cmd.def->least;
    const bool tail_file = name == "disk read" || name == "disk write" || name == "disk dump";
    const bool tail_needed = name == "disk write";
    const bool tail_anew = name == "disk format";
    // Word counts this allows: disk read 4 or 5, disk write exactly 5, disk format 3 or 4, disk
    // dump 1 or 2.
    if (w.empty() || w.size() < 1 + operands + (tail_needed ? 1 : 0) ||
        w.size() > 1 + operands + (tail_file || tail_anew ? 1 : 0)) {
        error = name + ": write " + usage_of(*cmd.def);
        return false;
    }
    cmd.text = w[0];
    // Operands are parsed here; monitor_parse range-checks the numbers written against the row's
    // args (CYL, HEAD, SECTOR) once this returns.
    for (std::size_t i = 1; i <= operands; ++i) {
        MonitorOperand op;
        if (!parse_operand(w[i], op, error)) return false;
        cmd.args.push_back(op);
    }
    if (w.size() > 1 + operands) {
        // "anew" is matched without regard to case.
        if (tail_anew && lower(w.back()) != "anew") {
            error = name + ": " + w.back() + " is not anew; write " + usage_of(*cmd.def);
            return false;
        }
        // For format the tail sets only anew, and cmd.file stays empty. Without a tail, file is
        // empty and anew keeps its default.
        cmd.file = tail_file ? w.back() : std::string();
        cmd.anew = tail_anew;
    }
    return true;
}

// disk create IMAGE [COMMENT]: the comment is the rest of the line as written.
bool parse_disk_create(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    if (line.words.empty()) {
        error = "disk create needs an IMAGE";
        return false;
    }
    cmd.text = line.words[0];
    // line.rest begins with the IMAGE word, so the comment is everything after it, trimmed at the
    // ends with its inner spacing kept. "a.imd My  disk" gives "My  disk".
    const std::size_t after = line.rest.find(cmd.text) + cmd.text.size();
    cmd.file = trim(line.rest.substr(after));
    return true;
}

MonitorResult disk_result(const DiskAnswer& a, std::string& out)
{
    std::istringstream lines(a.text);
    // Each line of the answer goes out as printable text cut at 400 characters, prefixed "disk: "
    // only when the answer failed.
    for (std::string l; std::getline(lines, l);) out += (a.ok ? "" : "disk: ") + monitor_printable(l, 400) + "\n";
    return stay_if(a.ok);
}

MonitorResult run_disk_info(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    return disk_result(disk_info(cmd.text), out);
}

MonitorResult run_disk_create(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    // With no comment on the line, the image gets this default one.
    return disk_result(disk_create(cmd.text, cmd.file.empty() ? "Lynx disk made by vorn" : cmd.file), out);
}

MonitorResult run_disk_read(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    // v holds the values of the three operands in order: cylinder, head, sector.
    DiskAnswer a = disk_read(cmd.text, SectorPlace{v[0], v[1], v[2]});
    // disk_deliver decides the final outcome: a sector that was read but could not be delivered to
    // FILE fails the command.
    if (a.ok) a.ok = disk_deliver(a, cmd.file);
    return disk_result(a, out);
}

MonitorResult run_disk_write(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    std::vector<std::uint8_t> bytes;
    std::string why;
    // The sector's bytes come from FILE first; a failure there goes through disk_result, so it
    // gets the same "disk: " prefix as the image's own errors.
    if (!disk_sector_input(cmd.file, bytes, why)) return disk_result(DiskAnswer{false, why, {}}, out);
    return disk_result(disk_write(cmd.text, SectorPlace{v[0], v[1], v[2]}, bytes), out);
}

MonitorResult run_disk_dump(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    DiskAnswer a = disk_dump(cmd.text);
    // As for disk read, delivery to FILE (or none) can turn a good dump into a failure.
    if (a.ok) a.ok = disk_deliver(a, cmd.file);
    return disk_result(a, out);
}

MonitorResult run_disk_format(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    // v[0] and v[1] are the cylinder and head; anew is set only when the line ended in "anew".
    return disk_result(disk_format(cmd.text, v[0], v[1], cmd.anew), out);
}

// ---- writing software -------------------------------------------------------------------
MonitorResult run_load(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    // load_now writes its own messages into out, and its success decides the result.
    return stay_if(load_now(cmd.text, out));
}

MonitorResult run_symbols(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    SymbolLoad report;
    std::string why;
    // symbols_load_file fills report on success and why on failure; the reason is cut at 200
    // characters.
    if (!symbols_load_file(cmd.text, report, why)) return failed(out, "symbols: " + monitor_printable(why, 200));
    // The summary is split into lines so that each is made printable and cut at 200 characters by
    // itself.
    std::istringstream lines(symbols_load_summary(cmd.text, report));
    for (std::string line; std::getline(lines, line);) out += monitor_printable(line, 200) + "\n";
    return stay();
}

MonitorResult run_profile_save(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    std::string why;
    // One profile_write produces both files the message names: FILE and FILE with
    // PROFILE_TABLE_ENDING added.
    if (!profile_write(cmd.text, why)) return failed(out, "profile save: " + monitor_printable(why));
    out += "profile written to " + monitor_printable(cmd.text) + " and " +
           monitor_printable(cmd.text + PROFILE_TABLE_ENDING) + "\n";
    return stay();
}

// Ranges for the disk rows' operands: cylinders 0 to MAX_CYL-1, heads 0 to MAX_HEAD-1, and sectors
// any byte. monitor_parse checks numbers written in the line against these before anything runs.
constexpr MonitorArg CYL{"C", "a cylinder", 0, MAX_CYL - 1};
constexpr MonitorArg HEAD{"H", "a head", 0, MAX_HEAD - 1};
constexpr MonitorArg SECTOR{"S", "a sector", 0, 0xFF};

// The table monitor_parse searches: the longest name whose words begin the line wins. Rows using
// parse_file ignore least and most, while parse_disk takes least as the operand count.
const MonitorCommandDef rows[] = {
    {.name = "dump", .usage = "", .help = "banks 0-3 into mem0.dmp ... mem3.dmp", .reach = MonitorReach::Outside,
     .least = 0, .most = 0, .parse = parse_operands, .run = run_dump},
    {.name = "snap save", .usage = "FILE", .help = "write an LSF snapshot", .reach = MonitorReach::Outside,
     .least = 0, .most = 0, .parse = parse_file, .run = run_snap_save,
     .params = {field("file", PATH, "the LSF file")}},
    {.name = "snap load", .usage = "FILE", .help = "load an LSF snapshot", .reach = MonitorReach::Outside, .least = 0,
     .most = 0, .parse = parse_file, .run = run_snap_load, .params = {field("file", PATH, "the LSF file")}},
    {.name = "tape", .usage = "", .help = "the tape's state", .reach = MonitorReach::Looks, .least = 0, .most = 0,
     .parse = parse_operands, .run = run_tape_status},
    {.name = "tape load", .usage = "FILE", .help = "TAP (typed MLOAD), or RAW/WAV into the tape buffer",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_tape_load,
     .params = {field("file", PATH, "a TAP, WAV or RAW file")}},
    {.name = "tape save", .usage = "FILE", .help = "the recorded samples: WAV (.wav) or RAW",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_tape_save,
     .params = {field("file", PATH, "WAV (.wav) or RAW")}},
    {.name = "tape play", .usage = "", .help = "play the tape buffer (the ROM's own routines)",
     .reach = MonitorReach::Machine, .least = 0, .most = 0, .parse = parse_operands, .run = run_tape_play},
    {.name = "tape record", .usage = "", .help = "record into the tape buffer", .reach = MonitorReach::Machine,
     .least = 0, .most = 0, .parse = parse_operands, .run = run_tape_record},
    {.name = "tape stop", .usage = "", .help = "stop the tape", .reach = MonitorReach::Machine, .least = 0, .most = 0,
     .parse = parse_operands, .run = run_tape_stop},
    {.name = "tape rewind", .usage = "", .help = "put the head back to the start", .reach = MonitorReach::Machine,
     .least = 0, .most = 0, .parse = parse_operands, .run = run_tape_rewind},
    {.name = "audio record", .usage = "FILE", .help = "the machine's sound into a WAV file",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_audio_record,
     .params = {field("file", PATH, "the WAV file")}},
    {.name = "audio stop", .usage = "", .help = "end the recording and complete its file",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_operands, .run = run_audio_stop},
    {.name = "assert screen", .usage = "== FILE",
     .help = "the screen shows the PNG FILE (colours compared); fails as assert", .reach = MonitorReach::Looks,
     .least = 0, .most = 0, .parse = parse_assert_screen, .run = run_assert_screen,
     .params = {
         MonitorParam{.name = "file", .kind = MonitorField::File, .what = "the PNG the screen must show", .before = "=="}
     }},
    {.name = "screen", .usage = "", .help = "the Lynx's screen, drawn here", .reach = MonitorReach::Looks, .least = 0,
     .most = 0, .parse = parse_operands, .run = run_screen},
    {.name = "screen save", .usage = "FILE", .help = "the screen as PNG", .reach = MonitorReach::Outside, .least = 0,
     .most = 0, .parse = parse_file, .run = run_screen_save, .params = {field("file", PATH, "the PNG file")}},
    {.name = "load", .usage = "FILE[@ADDR]", .help = "Intel HEX or TAP; a raw binary at ADDR (N:ADDR: bank N)",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_load,
     .params = {field("file", TEXT, "FILE, FILE@ADDR or FILE@N:ADDR (bank N)")}},
    {.name = "screen hash", .usage = "", .help = "the screen hash (CRC-32 of the colour indices)",
     .reach = MonitorReach::Looks, .least = 0, .most = 0, .parse = parse_operands, .run = run_screen_hash},
    {.name = "assert screen hash", .usage = "== HEX", .help = "the screen hash is HEX; fails as assert",
     .reach = MonitorReach::Looks, .least = 0, .most = 0, .parse = parse_assert_screen_hash,
     .run = run_assert_screen_hash,
     .params = {
         MonitorParam{.name = "hash", .kind = MonitorField::Word, .what = "eight hexadecimal digits", .before = "=="}
     }},
    {.name = "symbols", .usage = "FILE", .help = "names for addresses: SDCC .noi .map .cdb, pasmo, z80asm, NAME ADDR",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_symbols,
     .params = {field("file", PATH, "SDCC .noi .map .cdb, pasmo, z80asm, or NAME ADDR lines")}},
    {.name = "profile save", .usage = "FILE", .help = "the profile: FILE by symbol, FILE.csv per address",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_profile_save,
     .params = {field("file", PATH, "the report; FILE.csv gets the table per address")}},
    {.name = "disk info", .usage = "IMAGE", .help = "an IMD image: tracks, sectors, marks, write lock",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_file, .run = run_disk_info,
     .params = {field("image", PATH, "the IMD image")}},
    {.name = "disk create", .usage = "IMAGE [COMMENT]", .help = "a new IMD image in the Lynx layout",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_disk_create, .run = run_disk_create,
     .params = {field("image", PATH, "the new IMD image"), field("comment", TEXT, "its comment", OPTIONAL)}},
    {.name = "disk read", .usage = "IMAGE C H S [FILE]", .help = "a sector: shown, or into FILE",
     .reach = MonitorReach::Outside, .args = {CYL, HEAD, SECTOR}, .least = 3, .most = 3, .parse = parse_disk,
     .run = run_disk_read,
     .params = {
         field("image", PATH, "the IMD image"),
         field("c", NUMBER, "the cylinder"),
         field("h", NUMBER, "the head"),
         field("s", NUMBER, "the sector"),
         field("file", PATH, "where the bytes go; none: shown", OPTIONAL)
     }},
    {.name = "disk write", .usage = "IMAGE C H S FILE", .help = "a sector from FILE (its size exactly)",
     .reach = MonitorReach::Outside, .args = {CYL, HEAD, SECTOR}, .least = 3, .most = 3, .parse = parse_disk,
     .run = run_disk_write,
     .params = {
         field("image", PATH, "the IMD image"),
         field("c", NUMBER, "the cylinder"),
         field("h", NUMBER, "the head"),
         field("s", NUMBER, "the sector"),
         field("file", PATH, "the sector's bytes, its size exactly")
     }},
    {.name = "disk dump", .usage = "IMAGE [FILE]",
     .help = "every sector in order: shown, or into FILE as a raw image", .reach = MonitorReach::Outside, .least = 0,
     .most = 0, .parse = parse_disk, .run = run_disk_dump,
     .params = {
         field("image", PATH, "the IMD image"),
         field("file", PATH, "a raw image to write; none: shown", OPTIONAL)
     }},
    {.name = "disk format", .usage = "IMAGE C H [anew]",
     .help = "a track in the Lynx layout (C 0 H 0 anew: start the disk anew)", .reach = MonitorReach::Outside,
     .args = {CYL, HEAD}, .least = 2, .most = 2, .parse = parse_disk, .run = run_disk_format,
     .params = {
         field("image", PATH, "the IMD image"),
         field("c", NUMBER, "the cylinder"),
         field("h", NUMBER, "the head"),
         field("anew", WORD, "anew: C 0 H 0 starts the disk anew", OPTIONAL)
     }},
};

} // namespace

// The span refers to the file's static table, so it stays valid for as long as the program runs.
std::span<const MonitorCommandDef> media_rows()
{
    return rows;
}

} // namespace monitor_rows
