// Media from the command line: telling a file's kind, and loading it into
// the machine through the loaders of the tape code.
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "report/file.h"

enum class MediumKind { TapNamed, TapBare, Lsf, Wav, Raw, Unknown };

// The kind of a file from its first bytes, then from its extension:
// "RIFF....WAVE" or "RF64....WAVE" is a WAV; a quoted name followed by a type byte is a TAP
// with its name block; otherwise .tap (a TAP starting at its sync or type
// byte), .lsf, .wav and .raw, in any case.
MediumKind classify_medium(std::span<const std::uint8_t> head, const std::string& path);
const char* medium_kind_name(MediumKind kind);
bool medium_is_tap(MediumKind kind);

// Each kind of medium as every front end treats it (the command line's bare
// FILE, the monitor's tape load, MCP's start, --load): a row per kind.
struct Medium {
    MediumKind kind;
    const char* name; // "TAP file"
    // The option a bare FILE of this kind stands for (--snapshot,
    // --realtape); none for a TAP, which FILE types in after the boot.
    const char* option = nullptr;
    std::string Options::*slot = nullptr;
    // Puts it on the tape: a TAP through the machine's own load (`said`: the
    // loader's description of it), samples into the raw tape buffer; null
    // for a kind that is no tape.
    bool (*load_tape)(const std::string& path, std::string* said) = nullptr;
};
const Medium& medium(MediumKind kind);
// A TAP, samples or an LSF on the tape or in the machine, as its kind says;
// false for a kind that loads neither way (the loaders report why not).
bool load_tape_file(const std::string& path, MediumKind kind, std::string* said = nullptr);

// Files named on the command line are read once, whole: a pipe such as
// <(...) gives its bytes to the first reader only. peek_input reads `path`
// the first time it is asked for and keeps the bytes; take_input hands kept
// bytes over and forgets them, or reads the file afresh (the monitor's loads
// of a file that may have changed since). `limit` bounds a read.
const FileBytes& peek_input(const std::string& path, std::size_t limit);
FileBytes take_input(const std::string& path, std::size_t limit);
// Forgets every kept input.
void reset_inputs();

// The most a medium of unknown kind may hold: a WAV file of a full tape
// buffer in 16-bit stereo.
constexpr std::size_t MEDIUM_LIMIT = 256 * MIB;

// Classifies the bytes of `path` (peek_input).
MediumKind classify_file(const std::string& path);

// Each returns true when the loader took the file; the loaders report why not.
// A TAP is typed in with MLOAD only when there are bytes to load; `said`
// receives the loader's description of the file. A TAP of either kind, its
// name block read when it has one.
bool load_tap_medium(const std::string& path, MediumKind kind, std::string* said = nullptr);
// A snapshot that names the machine type it was taken on (one a vorn session
// kept) gets that machine, built before the snapshot goes in, and says so;
// with `machine` set (-m) to another one, the snapshot is refused instead and
// `contradicts` set. `line` receives the console line the snapshot kept.
struct SnapshotLoad {
    std::optional<int> machine;
    bool contradicts = false;
    std::string line = {};
};
bool load_snapshot_file(const std::string& path, SnapshotLoad* how = nullptr);

// The machine as a session keeps it: the snapshot with vorn's tag (the
// machine type, the console's line, the registers the format leaves out).
std::vector<std::uint8_t> session_snapshot();
bool load_level9_file(const std::string& path);
bool load_sample_file(const std::string& path); // RAW or WAV by extension
bool save_sample_file(const std::string& path); // WAV for .wav, RAW otherwise
