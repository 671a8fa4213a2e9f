/*
 * Reads, sorts and loads the media named to the emulator: tape images, sample files, LSF snapshots
 * and Level 9 files. A file's bytes are read once and kept in a map keyed by its absolute,
 * normalised path. classify_file fills that map through peek_input, and the loaders empty it
 * through take_input, so a pipe is read only once. classify_medium looks at the leading bytes
 * first and the extension second. The media table gives each kind its name, its option slot and
 * its tape loader. Every loader reads through medium_bytes, which applies that kind's size limit
 * and reports an empty or unreadable file through gui_error.
 */
#include "frontend/media.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "frame/frame.h"
#include "lynx/keyboard.h"
#include "lynx/model.h"
#include "lynx/ports.h"
#include "report/hooks.h"
#include "tape/level9.h"
#include "tape/lsf.h"
#include "tape/rawfiles.h"
#include "tape/tap.h"

namespace {

std::string lower_extension(const std::string& path)
{
    // Gives an empty string when the path has no extension, and an empty extension matches no kind
    // in classify_medium.
    std::string ext = std::filesystem::path(path).extension().string();
    // Lower-casing makes ".TAP" compare equal to ".tap". Each char goes through unsigned char
    // because std::tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The loaders take writable C strings (one cuts its argument in place).
std::vector<char> c_string(const std::string& s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

// Bytes stay here from peek_input until take_input or reset_inputs removes them. Keying by
// input_key lets "a.tap" and "./a.tap" share one entry.
std::map<std::string, FileBytes> kept_inputs;

std::string input_key(const std::string& path)
{
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    // When the absolute path cannot be formed, the path as given becomes the key.
    return ec ? path : abs.lexically_normal().string();
}

// The bytes of a medium, or false after saying why there are none.
bool medium_bytes(const std::string& path, std::size_t limit, const char* what, FileBytes& file)
{
    // Kept bytes may have been read under MEDIUM_LIMIT, which can exceed this kind's limit, so the
    // size is checked again here.
    file = take_input(path, limit);
    if (file.ok() && file.bytes.size() > limit) {
        // Kept under the larger limit of a file whose kind was not yet known.
        file.error = ReadError::TooLarge;
        file.why = "Larger than " + std::to_string(limit) + " bytes, the most this kind of file may hold";
    }
    if (!file.ok()) {
        gui_error((std::string(what) + " " + path + "\n" + file.why).c_str());
        return false;
    }
    // Refusing an empty file here means no loader ever sees zero bytes, and no MLOAD is typed for
    // an empty TAP.
    if (file.bytes.empty()) {
        gui_error((std::string(what) + " " + path + "\nThe file is empty: there is nothing to load").c_str());
        return false;
    }
    return true;
}

} // namespace

const FileBytes& peek_input(const std::string& path, std::size_t limit)
{
    const std::string key = input_key(path);
    auto it = kept_inputs.find(key);
    // Only the first call reads the file, so its limit holds for later calls too. The returned
    // reference stays valid while the entry lives, because std::map nodes do not move.
    if (it == kept_inputs.end()) it = kept_inputs.emplace(key, read_file(path, limit)).first;
    return it->second;
}

FileBytes take_input(const std::string& path, std::size_t limit)
{
    const auto it = kept_inputs.find(input_key(path));
    if (it == kept_inputs.end()) return read_file(path, limit);
    // The kept bytes are moved out and the entry erased, so the next take of the same path reads
    // the file afresh.
    FileBytes kept = std::move(it->second);
    kept_inputs.erase(it);
    return kept;
}

MediumKind classify_medium(std::span<const std::uint8_t> head, const std::string& path)
{
    // The magic is tested before the extension, so a RIFF/RF64 "WAVE" file counts as a WAV even
    // when it is named ".raw". At least 12 bytes are needed to see both tags.
    if (head.size() >= 12 && (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0) &&
        std::memcmp(head.data() + 8, "WAVE", 4) == 0)
        return MediumKind::Wav;
    if (!head.empty() && head[0] == '"') {
        // A name block: the closing quote within the longest name SAVE
        // writes, then a type byte (perhaps after the sync byte).
        const std::size_t limit = std::min(head.size(), TAP_NAME_MAX + 2);
        // Looks for the closing quote from index 1 up to TAP_NAME_MAX+1. For `"AB"` followed by
        // another byte, the quote sits at index 3 and 4 < size, so the result is TapNamed. A quote
        // in the last byte has no type byte after it, and the extension decides instead.
        for (std::size_t i = 1; i < limit; ++i) {
            if (head[i] != '"') continue;
            if (i + 1 < head.size()) return MediumKind::TapNamed;
            break;
        }
    }
    const std::string ext = lower_extension(path);
    if (ext == ".tap") return MediumKind::TapBare;
    if (ext == ".lsf") return MediumKind::Lsf;
    if (ext == ".wav") return MediumKind::Wav;
    if (ext == ".raw") return MediumKind::Raw;
    return MediumKind::Unknown;
}

namespace {

bool load_tap_kind(MediumKind kind, const std::string& path, std::string* said)
{
    return load_tap_medium(path, kind, said);
}

// A new kind: its value in MediumKind, its row here, its sniff in
// classify_medium.
const Medium media[] = {
    {MediumKind::TapNamed, "TAP file", nullptr, nullptr,
     [](const std::string& path, std::string* said) { return load_tap_kind(MediumKind::TapNamed, path, said); }},
    {MediumKind::TapBare, "TAP file without a name block", nullptr, nullptr,
     [](const std::string& path, std::string* said) { return load_tap_kind(MediumKind::TapBare, path, said); }},
    {MediumKind::Lsf, "LSF snapshot", "--snapshot", &Options::snapshot, nullptr},
    {MediumKind::Wav, "WAV file", "--realtape", &Options::realtape,
     [](const std::string& path, std::string*) { return load_sample_file(path); }},
    {MediumKind::Raw, "RAW file", "--realtape", &Options::realtape,
     [](const std::string& path, std::string*) { return load_sample_file(path); }},
    {MediumKind::Unknown, "unknown"},
};

} // namespace

const Medium& medium(MediumKind kind)
{
    // A kind with no row gets the last row, Unknown, whose option, slot and loader are all null.
    for (const Medium& m : media)
        if (m.kind == kind) return m;
    return media[std::size(media) - 1];
}

const char* medium_kind_name(MediumKind kind)
{
    return medium(kind).name;
}

bool medium_is_tap(MediumKind kind)
{
    return kind == MediumKind::TapNamed || kind == MediumKind::TapBare;
}

bool load_tape_file(const std::string& path, MediumKind kind, std::string* said)
{
    const Medium& m = medium(kind);
    // A kind with no tape loader (LSF, Unknown) gives false here, and nothing is reported.
    return m.load_tape != nullptr && m.load_tape(path, said);
}

MediumKind classify_file(const std::string& path)
{
    // Peeking keeps the bytes, so the loader that follows takes them instead of reading the file a
    // second time.
    return classify_medium(peek_input(path, MEDIUM_LIMIT).bytes, path);
}

bool load_tap_medium(const std::string& path, MediumKind kind, std::string* said)
{
    FileBytes file;
    if (!medium_bytes(path, TAP_FILE_LIMIT, "Couldn't Open TAP file", file)) return false;
    // Starts the ROM's (trapped) load routine, which then waits for us; only
    // for a file that is there to load.
    pump_string("mload\"\"\r");
    char description[TAP_DESC_SIZE] = {};
    // TapNamed passes 0 and TapBare passes 1. The load succeeds only when the loader returns 1.
    const bool ok = load_tap_image(file.bytes, description, kind == MediumKind::TapNamed ? 0 : 1) == 1;
    // The description is handed back even when the load failed.
    if (said != nullptr) *said = description;
    return ok;
}

bool load_snapshot_file(const std::string& path, SnapshotLoad* how)
{
    FileBytes file;
    // Room for the tag behind the snapshot.
    if (!medium_bytes(path, LSF_MAX_USEFUL + LSF_TAG_LINE_MAX + 8, "Couldn't Open LSF file", file)) return false;
    // The tag is read before the check, but it is acted on only after lsf_check accepts the bytes.
    const LsfTag tag = lsf_tag(file.bytes);
    // A damaged snapshot changes nothing, not even the machine it names.
    if (const std::string refusal = lsf_check(file.bytes); !refusal.empty()) {
        report_note(refusal.c_str());
        return false;
    }
    if (!tag.unread.empty())
        report_note((path + " carries a vorn tag this vorn does not read (" + tag.unread +
                     "): it loads into the machine as it stands")
                        .c_str());
    // A negative tag.machine means the snapshot names no machine. The machine is switched before
    // lsf_apply, so the snapshot goes into the machine it was taken on.
    if (tag.machine >= 0 && tag.machine != mc_type) {
        const std::string taken = path + " was taken on machine " + std::to_string(tag.machine);
        // When -m names a different machine, the load stops here and neither the machine nor
        // memory changes.
        if (how != nullptr && how->machine && *how->machine != tag.machine) {
            how->contradicts = true;
            report_note((taken + ", and -m " + std::to_string(*how->machine) +
                         " asks for another: leave -m out to follow the snapshot, or give -m " +
                         std::to_string(tag.machine))
                            .c_str());
            return false;
        }
        if (!apply_machine(tag.machine)) return false;
        report_note((taken + ": the machine follows it (-m " + std::to_string(tag.machine) + ")").c_str());
    }
    // The console line is handed back before lsf_apply, so the caller receives it even if applying
    // fails.
    if (how != nullptr) how->line = tag.line;
    const std::string refusal = lsf_apply(file.bytes);
    if (!refusal.empty()) report_note(refusal.c_str());
    return refusal.empty();
}

std::vector<std::uint8_t> session_snapshot()
{
    // The tag carries the current machine type and console line, which load_snapshot_file later
    // reads back.
    return lsf_encode_tagged({mc_type, console_line()});
}

bool load_level9_file(const std::string& path)
{
    auto fn = c_string(path);
    // A one-byte buffer for the loader's second argument, whose contents are never used.
    char unused[1] = {0};
    return load_level9_tap(fn.data(), unused) == 1;
}

bool load_sample_file(const std::string& path)
{
    FileBytes file;
    if (!medium_bytes(path, MEDIUM_LIMIT, ":( Couldn't Read the Input file", file)) return false;
    // The format comes from the bytes just read. Anything without the WAV magic loads as raw
    // samples.
    const bool wav = classify_medium(file.bytes, path) == MediumKind::Wav;
    const std::string refusal = load_samples(file.bytes, wav ? SampleFormat::Wav : SampleFormat::Raw);
    if (!refusal.empty()) report_sample_refusal(refusal);
    return refusal.empty();
}

bool save_sample_file(const std::string& path)
{
    auto fn = c_string(path);
    // Any case of ".wav" selects WAV; every other name is saved as RAW. The call succeeds when the
    // writer returns 0.
    return (lower_extension(path) == ".wav" ? save_wav(fn.data()) : save_raw(fn.data())) == 0;
}

void reset_inputs()
{
    kept_inputs.clear();
}
