// LSF snapshots: the processor's registers, both latches and the RAM banks
// bank1..bank3, the memory run-length compressed with 0xED as the escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Entry points for a front end. Both return 1 on success and 0 on failure
// (file not opened or written, snapshot refused); failures are reported
// through gui_error.
int save_LSF(char* fn);
int load_LSF(char* fn);

constexpr std::size_t LSF_HEADER_SIZE = 33;
constexpr std::size_t LSF_MAX_RUN = 240;
// Every token decodes to at least one byte and takes at most three, so no
// snapshot can usefully be longer than this; the rest is never looked at.
constexpr std::size_t LSF_MAX_USEFUL = LSF_HEADER_SIZE + 3 * 0x10000 * 3 + 2;

// The whole file that save_LSF writes for the current machine.
std::vector<std::uint8_t> lsf_encode();

// What vorn's sessions add to the snapshots they keep (the resume file,
// --snapshot-on-exit), after the end marker, where a reader of the format has
// stopped: the machine type the snapshot was taken on, the line the console
// was on, which a resumed session shows again, and the processor's registers
// that the format leaves out (MEMPTR and where the last instruction that
// wrote F ended, which the exact processor reads). At the file's very end:
// the line's bytes, MEMPTR (low, high), that end (low, high, 1 for none),
// the line's length, the machine type, the tag's version (2), then "VORN".
// Version 1 had no processor bytes.
struct LsfTag {
    int machine = -1; // mc_type 0..7; -1: the file carries no tag
    std::string line;
    bool hidden = false; // the processor's bytes are there
    std::uint16_t wz = 0;
    std::uint32_t q_end = 0;
    // "VORN" ends the file but the tag is not one this vorn reads (a later
    // version, a machine type past 7): the reason, for a note.
    std::string unread = {};
};
constexpr std::size_t LSF_TAG_LINE_MAX = 255;
// lsf_encode's file with the tag behind it; a longer line keeps its end.
std::vector<std::uint8_t> lsf_encode_tagged(const LsfTag& tag);
// The tag a snapshot file carries, if it carries one.
LsfTag lsf_tag(std::span<const std::uint8_t> file);

// Appends the compressed form of one 64 KiB bank to `out`.
void lsf_compress_bank(std::span<const std::uint8_t> bank, std::vector<std::uint8_t>& out);

// Puts the snapshot held in `file` back into the machine, with the
// processor's bytes of its tag. Everything is checked before anything is
// changed: on refusal the machine is untouched and the reason is returned
// (empty string on success).
std::string lsf_apply(std::span<const std::uint8_t> file);
// The same checks, changing nothing: the reason, or empty for a snapshot
// lsf_apply takes.
std::string lsf_check(std::span<const std::uint8_t> file);
