// TAP files and the ROM tape traps: the ROM's tape routines are patched so
// that SAVE writes a TAP file through port 0x93 and a loader can drop a TAP
// file straight into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "z80/z80.h"

extern std::uint32_t tape_mode; // 0 = trapped (ROM patched); >2 also runs the raw tape engine
extern int file_id;             // type byte of the last TAP file loaded

// The description load_lynx_tap writes into fn2 never exceeds this many bytes
// (terminating zero included); names longer than TAP_NAME_SHOWN are cut.
constexpr std::size_t TAP_DESC_SIZE = 256;
constexpr std::size_t TAP_NAME_SHOWN = 98;
// The longest TAP file: SAVE never writes more, and a load reads no more.
constexpr std::size_t TAP_FILE_LIMIT = 0x10000;
// Longest name SAVE accepts from memory.
constexpr std::size_t TAP_NAME_MAX = 98;
constexpr std::uint8_t TAP_SYNC = 0xA5; // may stand before the type byte

// Where the file starts: at a quoted name (the loader's tape_type 0), or at
// the sync or type byte (any other tape_type).
enum class TapStart : std::uint8_t { Named, Bare };

// The layout behind the type byte: a header, the data, a trailer.
enum class TapLayout : std::uint8_t {
    Basic,       // 'B': length; data; run address. Loads at the program start in memory
    MachineCode, // 'M': length, load address; data; checksum, gap byte, run address
    Data,        // 'A': load address, length; data; checksum
    Other,       // any other type byte: as Data, its checksum byte not looked at
};
TapLayout tap_layout(std::uint8_t type);

enum class TapChecksum : std::uint8_t { None, Good, Bad };

// A TAP file, parsed. `data` views the image it was parsed from.
struct TapImage {
    std::string name;   // as the description shows it: a blank and the name, or " n/a"
    std::uint8_t type = 0;
    TapLayout layout = TapLayout::Other;
    word load = 0;      // not for Basic
    std::uint32_t length = 0;
    std::span<const std::uint8_t> data;
    TapChecksum checksum = TapChecksum::None;
    word run = 0;       // 0: nothing is started
};

// Reads the fields of `image` without touching the machine. Returns the
// reason the file is refused, or an empty string with `tap` filled in.
std::string parse_tap(std::span<const std::uint8_t> image, TapStart start, TapImage& tap);
// Copies the data into bank1, writes the description into fn2 (when not
// null) and sets the registers so that the ROM goes on as after a load.
// Returns 1, or 0 with a message and nothing changed when the data would
// run past the end of memory.
int apply_tap(const TapImage& tap, char* fn2);

// Every part of the tape code as the program starts with it: trapped mode,
// no file loaded, the deck empty, the raw tape engine reset.
void reset_tape();

void set_t_mode(int ff);
int load_lynx_tap(const char* fn, char* fn2, int tape_type);
// load_lynx_tap without typing the load command: for a machine already
// waiting in its load routine.
int load_tap_file(const char* fn, char* fn2, int tape_type);
int save_lynx_tap();

// The checks behind the two entries, for the tests and a front end.
// A name SAVE may turn into "<name>.TAP" in the working directory.
bool tap_name_is_safe(std::span<const std::uint8_t> name);
// The name in bank 1 behind the opening quote at `quote`, up to the closing
// quote (at most TAP_NAME_MAX + 1 bytes on); false when none closes it.
bool tap_quoted_name(word quote, std::vector<std::uint8_t>& name);
// parse_tap, then apply_tap: 1, or 0 with a message and nothing changed.
int load_tap_image(std::span<const std::uint8_t> image, char* fn2, int tape_type);
