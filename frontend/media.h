// Media from the command line: telling a file's kind, and loading it into
// the machine through the loaders of the tape code.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class MediumKind { TapNamed, TapBare, Lsf, Wav, Raw, Unknown };

// The kind of a file from its first bytes, then from its extension:
// "RIFF....WAVE" is a WAV; a quoted name followed by a type byte is a TAP
// with its name block; otherwise .tap (a TAP starting at its sync or type
// byte), .lsf, .wav and .raw, in any case.
MediumKind classify_medium(std::span<const std::uint8_t> head, const std::string& path);
const char* medium_kind_name(MediumKind kind);

// Reads the first bytes of `path` and classifies them.
MediumKind classify_file(const std::string& path);

// Each returns true when the loader took the file; the loaders report why not.
bool load_tap_medium(const std::string& path, bool named);
bool load_snapshot_file(const std::string& path);
bool load_level9_file(const std::string& path);
bool load_sample_file(const std::string& path); // RAW or WAV by extension
bool save_sample_file(const std::string& path); // WAV for .wav, RAW otherwise
