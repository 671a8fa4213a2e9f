// TAP files through the patched ROM tape routines. Trapped mode rewrites the
// ROM's load routines to return or spin, and its save routine to end in
// OUT (C),A with BC = 0x0093, which the port map turns into save_lynx_tap.
#include "tape/tap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "report/file.h"
#include "report/hooks.h"
#include "lynx/keyboard.h"
#include "lynx/memory.h"
#include "lynx/model.h"

// Set only through set_t_mode. apply_patches installs the ROM traps when it is 0 and puts the
// ROM's own bytes back for any other value.
std::uint32_t tape_mode = 0;
int file_id = 0;

namespace {

// Both are little-endian words in bank1. apply_tap loads a Basic file at the address stored here
// and writes the last loaded byte's address into BASIC_END.
constexpr word BASIC_START = 0x61FA; // system variables of Lynx BASIC in bank1
constexpr word BASIC_END = 0x61FC;
// Where a load resumes with HL = last byte and DE = 0 when the file has no run address. The tape
// deck resumes at the same address when nothing loads.
constexpr word ROM_LOAD_DONE = 0x0CFB;
// Entered with DE = the run value of a Basic file.
constexpr word ROM_BASIC_RUN = 0x0CC1;
// Where the trapped save routine returns, whether or not a file was written.
constexpr word ROM_AFTER_SAVE = 0x0C59;

// Low byte first; the cast makes a + 1 wrap within 16 bits. Bytes 0x00, 0x70 at 0x61FA give
// 0x7000.
word bank1_word(word a)
{
    return static_cast<word>(bank1[a] | (bank1[static_cast<word>(a + 1)] << 8));
}

// The caller must already know that at + 1 lies inside the image. parse_tap checks the header's
// size before reading it.
word image_word(std::span<const std::uint8_t> image, std::size_t at)
{
    return static_cast<word>(image[at] | (image[at + 1] << 8));
}

// Each patch rewrites `length` bytes of bank0 from one of its two byte arrays. Switching modes
// repeatedly therefore always leaves one complete set in place.
void apply_patches(std::span<const RomPatch> table, bool trapped)
{
    for (const RomPatch& p : table)
        for (std::size_t k = 0; k < p.length; ++k)
            bank0[p.address + k] = trapped ? p.patched[k] : p.restored[k];
}

// Returns 0, so loaders can return its result directly as their failure value.
int refuse_tap(const std::string& why)
{
    report_note(("TAP file not loaded: " + why).c_str());
    return 0;
}

} // namespace

void set_t_mode(int ff)
{
    tape_mode = static_cast<std::uint32_t>(ff);
    apply_patches(lynx_model().tape_traps, ff == 0);
}

// An empty name passes here; the callers refuse it themselves. "A.B" passes, while "A..B", "../X"
// and a name with a tab are refused.
bool tap_name_is_safe(std::span<const std::uint8_t> name)
{
    // A leading dot makes a hidden file ("..TAP" from SAVE ".") that no
    // listing shows.
    if (!name.empty() && name[0] == '.') return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const std::uint8_t c = name[k];
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
        if (c == '.' && k + 1 < name.size() && name[k + 1] == '.') return false;
    }
    return true;
}

TapLayout tap_layout(std::uint8_t type)
{
    switch (type) {
    case 'B': return TapLayout::Basic;
    case 'M': return TapLayout::MachineCode;
    case 'A': return TapLayout::Data;
    default: return TapLayout::Other;
    }
}

// Every index is checked against n before it is read, so a truncated file yields a reason and
// never an out-of-range read. On any refusal, `tap` is left partly filled.
std::string parse_tap(std::span<const std::uint8_t> image, TapStart start, TapImage& tap)
{
    const std::size_t n = image.size();
    std::size_t i = 0;
    tap = TapImage{};
    tap.name = " n/a";
    if (start == TapStart::Named) {
        std::size_t q1 = 0;
        while (q1 < n && image[q1] != '"') ++q1;
        // The name is shown from the file's second byte, whatever comes before the first quote.
        // For `"HELLO"B…`, q1 = 0 and q2 = 6, so the name is " HELLO" and i = 7.
        std::size_t q2 = q1 + 1;
        while (q2 < n && image[q2] != '"') ++q2;
        if (q2 >= n) return "no quoted name";
        i = q2 + 1;
        // Shown as the loader always showed it: the file's first byte as a
        // blank, then what stands before the closing quote, up to a zero byte.
        const std::size_t shown = std::min(q2, TAP_NAME_SHOWN);
        std::string name(1, ' ');
        for (std::size_t k = 1; k < shown && image[k] != 0; ++k) name.push_back(static_cast<char>(image[k]));
        tap.name = std::move(name);
    }

    // The sync byte is optional; only one is skipped.
    if (i < n && image[i] == TAP_SYNC) ++i;
    if (i >= n) return "no type byte";
    tap.type = image[i];
    tap.layout = tap_layout(tap.type);
    const std::size_t hdr = i + 1;

    // Basic has only a length; every other type also has a load address, in an order that depends
    // on the type.
    const std::size_t hdr_len = tap.layout == TapLayout::Basic ? 2 : 4;
    if (hdr + hdr_len > n) return "header cut short";
    switch (tap.layout) {
    case TapLayout::Basic:
        tap.length = image_word(image, hdr);
        break;
    case TapLayout::MachineCode:
        tap.length = image_word(image, hdr);
        tap.load = image_word(image, hdr + 2);
        break;
    case TapLayout::Data:
    case TapLayout::Other:
        tap.load = image_word(image, hdr);
        tap.length = image_word(image, hdr + 2);
        break;
    }
    const std::size_t data = hdr + hdr_len;
    if (data + tap.length > n) return "data reach past the end of the file";
    // Basic is checked later, in apply_tap, because its load address comes from memory.
    if (tap.layout != TapLayout::Basic && tap.load + tap.length > BANK_SIZE)
        return "data reach past the end of memory";
    // Basic ends in a run word, machine code in a checksum, a gap byte and a run word, and
    // Data/Other in one checksum byte.
    const std::size_t trailer = tap.layout == TapLayout::Basic ? 2 : tap.layout == TapLayout::MachineCode ? 4 : 1;
    if (data + tap.length + trailer > n) return "trailer cut short";
    tap.data = image.subspan(data, tap.length);

    std::size_t pos = data + tap.length;
    // The checksum is the data's byte sum modulo 256: data 01 02 FF sums to 0x02. Other keeps None
    // without reading its checksum.
    if (tap.layout == TapLayout::MachineCode || tap.layout == TapLayout::Data) {
        byte sum = 0;
        for (const std::uint8_t b : tap.data) sum = static_cast<byte>(sum + b);
        tap.checksum = image[pos] == sum ? TapChecksum::Good : TapChecksum::Bad;
        pos += 2; // the checksum and the gap byte
    }
    // For Basic, pos is still just past the data; for machine code it has moved past the checksum
    // and gap byte. Data/Other keep run 0.
    if (tap.layout == TapLayout::Basic || tap.layout == TapLayout::MachineCode) tap.run = image_word(image, pos);
    return {};
}

int apply_tap(const TapImage& tap, char* fn2)
{
    const std::uint32_t load = tap.layout == TapLayout::Basic ? bank1_word(BASIC_START) : tap.load;
    // Done in 32 bits, so it cannot wrap. For Basic this is the first check of the bounds.
    if (load + tap.length > BANK_SIZE) return refuse_tap("data reach past the end of memory");

    file_id = tap.type;
    std::copy(tap.data.begin(), tap.data.end(), bank1.begin() + load);
    // The address of the last loaded byte: load 0x7000 with length 0x100 gives 0x70FF.
    const word end = static_cast<word>(load + tap.length - 1);
    if (tap.layout == TapLayout::Basic) {
        bank1[BASIC_END] = static_cast<byte>(end & 0xFF);
        bank1[BASIC_END + 1] = static_cast<byte>(end >> 8);
    }
    // The description's Length field shows the length minus one, in 16 bits: 0x100 shows as 00FF.
    const unsigned shown_length = static_cast<word>(tap.length - 1);

    // fn2 must hold TAP_DESC_SIZE bytes; snprintf cuts longer text there.
    if (fn2 != nullptr) {
        // Only the Basic/machine-code text shows this, and a Basic file always reads "No
        // Checksum".
        const char* check = tap.checksum == TapChecksum::Good  ? "Checksum OK"
                            : tap.checksum == TapChecksum::Bad ? "Checksum BAD"
                                                               : "No Checksum";
        if (tap.layout == TapLayout::Basic || tap.layout == TapLayout::MachineCode)
            std::snprintf(fn2, TAP_DESC_SIZE,
                          "Name:%s \n ID:%02x \n Start %04x \n End %04x \n Length %04x \n Run %04x\n %s",
                          tap.name.c_str(), tap.type, static_cast<unsigned>(load), static_cast<unsigned>(end),
                          shown_length, static_cast<unsigned>(tap.run), check);
        else
            std::snprintf(fn2, TAP_DESC_SIZE,
                          "Name: n/a \n ID: %04x \n Start %04x \n End %04x \n Length %04x \n Run %04x",
                          tap.type, static_cast<unsigned>(load), static_cast<unsigned>(end), shown_length,
                          static_cast<unsigned>(tap.run));
    }

    // Data and Other files always come here, since parse_tap never sets their run word.
    if (tap.run == 0) {
        z80_set_reg(Z80_REG_HL, end);
        z80_set_reg(Z80_REG_DE, 0);
        z80_set_reg(Z80_REG_PC, ROM_LOAD_DONE);
    } else if (tap.layout == TapLayout::MachineCode) {
        z80_set_reg(Z80_REG_HL, tap.run);
        z80_set_reg(Z80_REG_PC, tap.run);
    } else {
        z80_set_reg(Z80_REG_HL, end);
        z80_set_reg(Z80_REG_DE, tap.run);
        z80_set_reg(Z80_REG_PC, ROM_BASIC_RUN);
    }
    return 1;
}

// tape_type 0 expects a quoted name first; any other value expects the sync or type byte.
int load_tap_image(std::span<const std::uint8_t> image, char* fn2, int tape_type)
{
    TapImage tap;
    const std::string why = parse_tap(image, tape_type == 0 ? TapStart::Named : TapStart::Bare, tap);
    if (!why.empty()) return refuse_tap(why);
    return apply_tap(tap, fn2);
}

// The keystrokes are queued before the file is read and applied. The data is therefore in memory
// and the registers set while the typed command reaches the waiting routine.
int load_lynx_tap(const char* fn, char* fn2, int tape_type)
{
    // Starts the ROM's (trapped) load routine, which then waits for us.
    pump_string("mload\"\"\r");
    return load_tap_file(fn, fn2, tape_type);
}

// A file that cannot be read goes to gui_error. A file that is read but refused goes to
// report_note through refuse_tap.
int load_tap_file(const char* fn, char* fn2, int tape_type)
{
    const std::string name = fn != nullptr ? fn : "";
    const FileBytes file = read_file(name, TAP_FILE_LIMIT);
    if (!file.ok()) {
        gui_error(read_failure("Couldn't Open TAP file " + name, file).c_str());
        return 0;
    }
    if (file.bytes.empty()) return refuse_tap(name + " is empty");
    return load_tap_image(file.bytes, fn2, tape_type);
}

// Reads bytes quote+1 to quote+99, wrapping in 16 bits. A 98-byte name closed at quote+99 still
// returns true, and an immediate closing quote gives an empty name with true.
bool tap_quoted_name(word quote, std::vector<std::uint8_t>& name)
{
    name.clear();
    for (std::size_t k = 1; k <= TAP_NAME_MAX + 1; ++k) {
        const byte c = bank1[static_cast<word>(quote + k)];
        if (c == '"') return true;
        name.push_back(c);
    }
    return false;
}

int save_lynx_tap()
{
    // DE points at the opening quote of the SAVE name in user RAM.
    std::vector<std::uint8_t> name;
    const bool closed = tap_quoted_name(z80_get_reg(Z80_REG_DE), name);

    const int start = bank1_word(BASIC_START);
    const int end = bank1_word(BASIC_END);
    // An end below the start gives a zero or negative length. Start 0x6500 with end 0x65FF gives
    // 0x100.
    const int length = end - start + 1;

    if (!closed) {
        report_note("SAVE refused: the name is longer than 98 characters or has no closing quote");
    } else if (name.empty()) {
        // ".TAP" would be a hidden file that no LOAD can name.
        report_note("SAVE refused: the program needs a name, as in SAVE \"NAME\"");
    } else if (!tap_name_is_safe(name)) {
        report_note("SAVE refused: the name must be a plain file name (no /, \\, .., leading dot or control characters)");
    } else if (length < 0 || length > 0xFFFF) {
        report_note("SAVE refused: the program's start and end addresses do not make a program");
    } else if (static_cast<std::size_t>(length) > TAP_FILE_LIMIT - 9 - name.size()) {
        // load_lynx_tap reads at most 64 KiB: a longer file could never load.
        report_note("SAVE refused: the program is too long for a TAP file");
    } else {
        std::string file(name.begin(), name.end());
        file += ".TAP";
        {
            std::vector<std::uint8_t> out;
            out.reserve(name.size() + static_cast<std::size_t>(length) + 9);
            // This is the layout parse_tap reads with a named start and type 'B'. parse_tap reads
            // only the first two trailing zeros, as run address 0.
            out.push_back('"');
            out.insert(out.end(), name.begin(), name.end());
            out.push_back('"');
            out.push_back('B');
            out.push_back(static_cast<std::uint8_t>(length & 0xFF));
            out.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
            for (int k = 0; k < length; ++k) out.push_back(bank1[static_cast<std::size_t>(start + k)]);
            out.insert(out.end(), {0x00, 0x00, 0x00, 0x00}); // run address 0, two spare bytes
            const std::string why = write_file_atomic(file, out);
            if (!why.empty()) gui_error((":( Couldnt write the TAP file\n" + file + ": " + why).c_str());
        }
    }
    // Set on every path, refused or written, so the ROM always leaves its save routine.
    z80_set_reg(Z80_REG_PC, ROM_AFTER_SAVE);
    return 1;
}
