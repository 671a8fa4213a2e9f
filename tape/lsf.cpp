/*
 * Saves and restores LSF snapshots, along with the session tag appended to them. lsf_encode writes
 * a 33-byte header, then the three banks compressed by lsf_compress_bank, then the ESC 00 end
 * marker; the header holds the registers in reg_fields order followed by video_latch and
 * bank_latch. lsf_encode_tagged puts the tag after that marker, and lsf_tag finds it again by
 * reading back from the file's end. lsf_check and lsf_apply share decode_memory, so both refuse
 * the same files. lsf_apply decodes into a copy of the banks and only then writes registers,
 * latches, banks and the tag's processor bytes.
 */
#include "tape/lsf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "report/file.h"
#include "report/hooks.h"
#include "lynx/memory.h"
#include "lynx/ports.h"
#include "z80/z80.h"

namespace {

// One header field. The 13 two-byte and 5 one-byte entries give 31 bytes, and the two latch bytes
// bring the header to 33.
struct RegField {
    z80_register reg;
    int size; // 2: high byte first; 1: low byte only
};

// Header order: the register enumeration from AF to the interrupt line.
constexpr std::array<RegField, 18> reg_fields{{
    {Z80_REG_AF, 2}, {Z80_REG_BC, 2}, {Z80_REG_DE, 2}, {Z80_REG_HL, 2},
    {Z80_REG_IX, 2}, {Z80_REG_IY, 2}, {Z80_REG_PC, 2}, {Z80_REG_SP, 2},
    {Z80_REG_AF2, 2}, {Z80_REG_BC2, 2}, {Z80_REG_DE2, 2}, {Z80_REG_HL2, 2},
    {Z80_REG_IFF1, 1}, {Z80_REG_IFF2, 1}, {Z80_REG_IR, 2}, {Z80_REG_IM, 1},
    {Z80_REG_IRQVector, 1}, {Z80_REG_IRQLine, 1},
}};

// Starts a three-byte run token (ESC, count, byte); a count of 0 makes it the end marker instead.
constexpr std::uint8_t ESC = 0xED;
constexpr int SAVED_BANKS = 3;

// Holds only when BANK_SIZE is 0x10000. In the worst case every memory byte takes three bytes (a
// lone 0xED becomes ED 01 ED), plus the header and the two-byte end marker.
static_assert(LSF_MAX_USEFUL == LSF_HEADER_SIZE + SAVED_BANKS * BANK_SIZE * 3 + 2);

// The order the stream stores the banks in; encoding and both decode paths use it.
std::array<Bank*, SAVED_BANKS> saved_banks() { return {&bank1, &bank2, &bank3}; }

} // namespace

// Finds the run starting at each byte. A run of more than three becomes ESC, length, byte;
// anything shorter is copied one byte at a time. For example, 00 00 00 00 00 07 07 07 gives ED 05
// 00 07 07 07. Runs stop at the span's end, so no token crosses a bank.
void lsf_compress_bank(std::span<const std::uint8_t> bank, std::vector<std::uint8_t>& out)
{
    std::size_t i = 0;
    while (i < bank.size()) {
        const std::uint8_t c = bank[i];
        // Caps a run at LSF_MAX_RUN so its count fits the count byte and is never 0, which would
        // read as the end marker. 600 equal bytes give runs of 240, 240 and 120.
        const std::size_t limit = std::min(bank.size(), i + LSF_MAX_RUN);
        std::size_t end = i + 1;
        while (end < limit && bank[end] == c)
            ++end;
        const std::size_t r = end - i;
        // A token costs three bytes, so only runs of four or more save space. 0xED is always
        // escaped, even alone, so the decoder never takes a data byte for an escape.
        if (r > 3 || c == ESC) {
            out.push_back(ESC);
            out.push_back(static_cast<std::uint8_t>(r));
            out.push_back(c);
            i += r;
        } else {
            out.push_back(c);
            ++i;
        }
    }
}

std::vector<std::uint8_t> lsf_encode()
{
    std::vector<std::uint8_t> out;
    out.reserve(LSF_HEADER_SIZE + 4096);
    // Two-byte fields go high byte first and one-byte fields keep only the low byte, which is the
    // layout lsf_apply reads back.
    for (const RegField& f : reg_fields) {
        const word v = z80_get_reg(f.reg);
        if (f.size == 2)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    out.push_back(video_latch);
    out.push_back(bank_latch);
    for (Bank* b : saved_banks())
        lsf_compress_bank(*b, out);
    // This marker is where decode_memory stops, and lsf_tag checks for it to tell the tag from
    // memory data.
    out.push_back(ESC);
    out.push_back(0x00);
    return out;
}

namespace {
constexpr std::array<std::uint8_t, 4> TAG_MAGIC{'V', 'O', 'R', 'N'};
constexpr std::uint8_t TAG_VERSION = 2;
// The seven bytes at the very end of a tagged file.
constexpr std::size_t TAG_FIXED = 3 + TAG_MAGIC.size(); // count, machine, version, magic
constexpr std::size_t TAG_HIDDEN = 5;                   // MEMPTR, the end of the last F write
} // namespace

std::vector<std::uint8_t> lsf_encode_tagged(const LsfTag& tag)
{
    std::vector<std::uint8_t> out = lsf_encode();
    // A longer line keeps only its last LSF_TAG_LINE_MAX bytes, so its length fits one count byte.
    const std::size_t n = std::min(tag.line.size(), LSF_TAG_LINE_MAX);
    out.insert(out.end(), tag.line.end() - static_cast<std::ptrdiff_t>(n), tag.line.end());
    // MEMPTR and q_end go low byte first. The fifth byte is 1 when q_end is at or past Z80_NO_Q,
    // and lsf_tag then restores Z80_NO_Q instead of the two bytes.
    const dword wz = z80_hidden.wz;
    const dword q = z80_hidden.q_end;
    out.insert(out.end(), {static_cast<std::uint8_t>(wz & 0xFF), static_cast<std::uint8_t>((wz >> 8) & 0xFF),
                           static_cast<std::uint8_t>(q & 0xFF), static_cast<std::uint8_t>((q >> 8) & 0xFF),
                           static_cast<std::uint8_t>(q >= Z80_NO_Q ? 1 : 0)});
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(tag.machine));
    out.push_back(TAG_VERSION);
    out.insert(out.end(), TAG_MAGIC.begin(), TAG_MAGIC.end());
    return out;
}

// Reads backwards from the end. Take a 1000-byte version 2 file with a 3-byte line: the count is
// at 993, the processor bytes at 988..992, the line at 985..987 and the end marker at 983..984.
LsfTag lsf_tag(std::span<const std::uint8_t> file)
{
    LsfTag tag;
    const std::size_t end = file.size();
    // Too short to hold a header, an end marker and the fixed bytes, so machine stays -1.
    if (end < LSF_HEADER_SIZE + 2 + TAG_FIXED) return tag;
    if (!std::equal(TAG_MAGIC.begin(), TAG_MAGIC.end(), file.end() - TAG_MAGIC.size())) return tag;
    const std::size_t at = end - TAG_FIXED;
    const std::size_t n = file[at];
    const int machine = file[at + 1];
    const int version = file[at + 2];
    // An unreadable tag still explains itself through unread, and machine is left at -1.
    if (version < 1 || version > TAG_VERSION || machine > 7) {
        tag.unread = "version " + std::to_string(version) + ", machine type " + std::to_string(machine);
        return tag;
    }
    const std::size_t hidden = version >= 2 ? TAG_HIDDEN : 0;
    // The line and processor bytes must fit after the header and end marker, or the bytes are not
    // taken as a tag.
    if (at < LSF_HEADER_SIZE + 2 + n + hidden) return tag;
    // The tag follows the end marker, nothing else does.
    const std::size_t line_at = at - hidden - n;
    // The two bytes just before the line must be the ESC 00 end marker.
    if (file[line_at - 2] != ESC || file[line_at - 1] != 0x00) return tag;
    tag.machine = machine;
    tag.line.assign(file.begin() + static_cast<std::ptrdiff_t>(line_at),
                    file.begin() + static_cast<std::ptrdiff_t>(line_at + n));
    if (hidden != 0) {
        const std::size_t h = line_at + n;
        tag.hidden = true;
        tag.wz = static_cast<std::uint16_t>(file[h] | file[h + 1] << 8);
        tag.q_end = file[h + 4] != 0 ? Z80_NO_Q : static_cast<std::uint32_t>(file[h + 2] | file[h + 3] << 8);
    }
    return tag;
}

namespace {

// Decodes the memory of `file` over `mem` (the three banks, as they are
// now: a snapshot cut short by its marker leaves the rest); the reason it
// cannot, or empty.
std::string decode_memory(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& mem)
{
    if (file.size() < LSF_HEADER_SIZE)
        return "Not an LSF snapshot: the file is shorter than its 33-byte header";

    std::size_t pos = LSF_HEADER_SIZE;
    std::size_t out = 0; // index into mem: bank * BANK_SIZE + offset
    const std::size_t mem_end = mem.size();
    // The loop stops when the three banks are full or the file is used up. A stream that fills
    // memory without its marker is accepted, and any bytes after it are left for lsf_tag.
    while (out < mem_end && pos < file.size()) {
        const std::uint8_t c = file[pos];
        if (c != ESC) {
            mem[out++] = c;
            ++pos;
            continue;
        }
        // An escape cut off by the end of the file is a file cut short.
        if (pos + 1 >= file.size()) {
            pos = file.size();
            break;
        }
        const std::uint8_t n = file[pos + 1];
        // Memory after the marker keeps what mem held: the live banks for lsf_apply, zeros for
        // lsf_check.
        if (n == 0)
            break; // end marker
        if (pos + 2 >= file.size()) {
            pos = file.size();
            break;
        }
        // Room left in the current bank. With out at 0x1FFF0 it is 16, so a run of 20 is refused
        // as crossing bank 2. This check also keeps fill_n inside mem.
        const std::size_t bank_left = BANK_SIZE - out % BANK_SIZE;
        if (n > bank_left)
            return "Damaged LSF snapshot: a run crosses the end of bank " +
                   std::to_string(out / BANK_SIZE + 1);
        std::fill_n(mem.begin() + out, n, file[pos + 2]);
        out += n;
        pos += 3;
    }

    // The writer always ends the memory with its marker: a file that ends
    // before the memory is whole has lost its end, and loading it would run
    // on with the rest of memory as it was.
    if (out < mem_end && pos >= file.size())
        return "Damaged LSF snapshot: the file is cut short, it ends after " + std::to_string(out) + " of the " +
               std::to_string(mem_end) + " bytes of memory, without its end marker";
    return {};
}

} // namespace

// decode_memory only writes mem and never reads it, so a zeroed buffer gives the same verdict
// lsf_apply would.
std::string lsf_check(std::span<const std::uint8_t> file)
{
    std::vector<std::uint8_t> mem(SAVED_BANKS * BANK_SIZE);
    return decode_memory(file, mem);
}

std::string lsf_apply(std::span<const std::uint8_t> file)
{
    // Decode into copies first so that a damaged stream changes nothing.
    std::vector<std::uint8_t> mem(SAVED_BANKS * BANK_SIZE);
    {
        // Starting from the live banks lets a stream ended early by its marker leave the rest of
        // memory as it is.
        auto banks = saved_banks();
        for (int b = 0; b < SAVED_BANKS; ++b)
            std::copy(banks[b]->begin(), banks[b]->end(), mem.begin() + b * BANK_SIZE);
    }
    if (std::string why = decode_memory(file, mem); !why.empty()) return why;

    // decode_memory has already confirmed the header bytes exist. After this loop h is 31, where
    // the two latch bytes follow.
    std::size_t h = 0;
    for (const RegField& f : reg_fields) {
        word v = file[h++];
        if (f.size == 2)
            v = static_cast<word>((v << 8) | file[h++]);
        z80_set_reg(f.reg, v);
    }
    video_latch = file[h++];
    bank_latch = file[h++];
    update_vid_bank_latches();

    auto banks = saved_banks();
    for (int b = 0; b < SAVED_BANKS; ++b)
        std::copy_n(mem.begin() + b * BANK_SIZE, BANK_SIZE, banks[b]->begin());
    // Only a version 2 tag brings MEMPTR and q_end; otherwise the processor keeps its current
    // values.
    if (const LsfTag tag = lsf_tag(file); tag.hidden) {
        z80_hidden.wz = tag.wz;
        z80_hidden.q_end = tag.q_end;
    }
    return {};
}

int save_LSF(char* fn)
{
    if (fn == nullptr) {
        gui_error(":( Couldn't Open output file");
        return 0;
    }
    // The untagged snapshot is written by write_file_atomic.
    const std::string why = write_file_atomic(fn, lsf_encode());
    if (!why.empty()) {
        gui_error((":( Couldn't write the LSF file\n" + why).c_str());
        return 0;
    }
    return 1;
}

int load_LSF(char* fn)
{
    const std::string name = fn ? fn : "";
    // Bytes past LSF_MAX_USEFUL are cut off rather than refused.
    const FileBytes file = read_file(name, LSF_MAX_USEFUL, Overlong::Cut);
    if (!file.ok()) {
        gui_error(read_failure((file.error == ReadError::Open ? "Couldn't Open LSF file " : "Couldn't Read LSF file ") +
                                   name,
                               file)
                      .c_str());
        return 0;
    }
    const std::string refusal = lsf_apply(file.bytes);
    if (!refusal.empty()) {
        // A refused snapshot is reported as a note, not through gui_error.
        report_note(refusal.c_str());
        return 0;
    }
    return 1;
}
