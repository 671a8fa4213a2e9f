/*
 * Parses load requests, each a path with an optional @ADDR or @N:ADDR suffix, and writes them into
 * the machine. A TAP goes to the tape loader; any other file is parsed as Intel HEX or raw bytes
 * into a Program. Command-line requests are parsed by loads_parse into the file-wide pending list.
 * loads_apply later checks every one with loads_check, then writes them all and may set PC.
 * load_now serves one monitor request at once, and firmware_symbols_load reads a symbol file when
 * the ROM carries the free firmware's banner.
 */
#include "frontend/develop.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "debug/symbols.h"
#include "frontend/media.h"
#include "frontend/parsers.h"
#include "frontend/run_control.h"
#include "lynx/memory.h"
#include "rom/rom.h"
#include "tape/tap.h"
#include "z80/z80.h"

namespace {

constexpr const char* FIRMWARE_SYMBOLS = "vorn-firmware.noi";

// The files of --load, parsed before the run and written once the machine
// waits at its prompt.
std::vector<LoadRequest> pending;

// Zero-padded uppercase hex of at least four digits, so 0x1A gives "001A".
std::string hex4(unsigned v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

// The range runs from the lowest chunk start to the highest chunk end, ignoring gaps. Chunks of 16
// bytes at 0x8000 and 2 bytes at 0x9000 give "8000-9001".
std::string describe(const LoadRequest& r)
{
    const Program& p = r.program;
    std::string text = monitor_printable(r.path) + ": " + std::to_string(program_size(p)) + " bytes";
    // With no chunks there is no range, so only the path and the size are shown.
    if (p.chunks.empty()) return text;
    unsigned lo = 0xFFFF;
    unsigned hi = 0;
    for (const ProgramChunk& c : p.chunks) {
        lo = std::min(lo, c.address);
        hi = std::max(hi, static_cast<unsigned>(c.address + c.bytes.size() - 1));
    }
    text += p.format == ProgramFormat::IntelHex ? " (Intel HEX) at " : " at ";
    if (p.bank) text += "bank " + std::to_string(*p.bank) + " ";
    return text + hex4(lo) + "-" + hex4(hi);
}

} // namespace

// "3:8000" gives bank 3 and address 0x8000. Without a colon the bank keeps the default from
// LoadAddress{}. Any number above 4 before the colon is refused.
bool parse_load_address(const std::string& text, LoadAddress& out, std::string& why)
{
    out = LoadAddress{};
    std::string rest = text;
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        unsigned bank = 0;
        if (!monitor_parse_number(text.substr(0, colon), bank) || bank > 4) {
            why = "'" + monitor_printable(text.substr(0, colon)) + "' is no bank (write N:ADDR with N from 1 to 4)";
            return false;
        }
        out.bank = static_cast<int>(bank);
        rest = text.substr(colon + 1);
    }
    unsigned v = 0;
    if (!monitor_address(rest, v, why)) return false;
    out.address = v;
    return true;
}

bool load_request_parse(const std::string& request, LoadRequest& out, std::string& why, bool fresh)
{
    out = LoadRequest{};
    out.path = request;
    std::optional<LoadAddress> at;
    // The last @ is taken, so an earlier @ in a directory name stays part of the path. A leading @
    // at position 0 is never read as an address.
    const std::size_t sign = request.rfind('@');
    if (sign != std::string::npos && sign > 0) {
        LoadAddress a;
        std::string address_why;
        std::error_code ec;
        if (parse_load_address(request.substr(sign + 1), a, address_why)) {
            out.path = request.substr(0, sign);
            at = a;
        } else if (!std::filesystem::exists(request, ec)) {
            why = request.substr(0, sign) + ": " + address_why;
            return false;
        }
    }
    // The command line's files are read once (a pipe gives its bytes only
    // once) and a TAP is kept for the tape loader; the monitor reads afresh.
    FileBytes taken;
    if (fresh) taken = take_input(out.path, MEDIUM_LIMIT);
    const FileBytes& file = fresh ? taken : peek_input(out.path, MEDIUM_LIMIT);
    if (!file.ok()) {
        why = out.path + ": " + file.why;
        return false;
    }
    const MediumKind kind = classify_medium(file.bytes, out.path);
    // A TAP is refused with an address or when it is empty. Its absolute path is kept because the
    // tape loader opens it again by path later. If that path cannot be formed, the path as given
    // is kept.
    if (medium_is_tap(kind)) {
        if (at) {
            why = out.path + ": a TAP file loads where it says: give it no @ADDR";
            return false;
        }
        if (file.bytes.empty()) {
            why = out.path + ": the file is empty: there is nothing to load";
            return false;
        }
        out.tap = true;
        std::error_code ec;
        out.where = std::filesystem::absolute(out.path, ec).string();
        if (ec) out.where = out.path;
        out.kind = kind;
        return true;
    }
    const ProgramFormat format =
        looks_like_intel_hex(file.bytes, out.path) ? ProgramFormat::IntelHex : ProgramFormat::Raw;
    const bool parsed = program_parse(file.bytes, format, at, out.program, why);
    if (!fresh) take_input(out.path, MEDIUM_LIMIT); // the bytes are parsed: not kept twice
    if (!parsed) {
        why = out.path + ": " + why;
        return false;
    }
    return true;
}

// Stops at the first failing request. The requests already parsed stay in pending.
bool loads_parse(const std::vector<std::string>& requests, std::string& why)
{
    pending.clear();
    for (const std::string& request : requests) {
        LoadRequest r;
        if (!load_request_parse(request, r, why, false)) return false;
        pending.push_back(std::move(r));
    }
    return true;
}

// TAP requests skip the fit check. The first program that does not fit sets why, prefixed with its
// path.
bool loads_check(std::string& why)
{
    for (const LoadRequest& r : pending) {
        if (r.tap || program_fits(r.program, why)) continue;
        why = r.path + ": " + why;
        return false;
    }
    return true;
}

bool loads_apply(std::optional<std::uint16_t> pc)
{
    // Every file is checked against the latches of this moment before any
    // is written: a refused load writes nothing.
    if (std::string why; !loads_check(why)) {
        std::fprintf(stderr, "vorn: --load: %s\n", why.c_str());
        return false;
    }
    // A failing TAP returns false at once. Earlier writes stay done and pending is not cleared.
    for (const LoadRequest& r : pending) {
        if (!r.tap) program_write(r.program);
        else if (!load_tap_medium(r.where, r.kind)) return false;
    }
    pending.clear();
    // PC is set only after every file is in memory.
    if (pc) z80_set_reg(Z80_REG_PC, *pc);
    return true;
}

bool load_now(const std::string& request, std::string& out)
{
    LoadRequest r;
    std::string why;
    if (!load_request_parse(request, r, why, true) || (!r.tap && !program_fits(r.program, why))) {
        // Errors already naming the path are not prefixed again.
        if (!why.starts_with(r.path)) why = r.path + ": " + why;
        out += "load: " + monitor_printable(why, 200) + "\n";
        return false;
    }
    if (r.tap) {
        // Output so far is flushed before the tape load runs the machine.
        std::fflush(stdout);
        std::string description;
        // Typing MLOAD runs the machine; no stop may open a monitor inside this one.
        control_set_inside(true);
        const bool ok = load_tap_medium(r.where, r.kind, &description);
        control_set_inside(false);
        if (ok) out += description + "\n";
        return ok;
    }
    program_write(r.program);
    out += "loaded " + describe(r) + "\n";
    return true;
}

void firmware_symbols_load()
{
    static const std::string banner = "vorn free firmware";
    // The banner is searched only in the first 0x6000 bytes of bank 0. A ROM without it loads no
    // symbols.
    const auto rom_end = bank0.begin() + 0x6000;
    if (std::search(bank0.begin(), rom_end, banner.begin(), banner.end()) == rom_end) return;
    std::error_code ec;
    // The current directory is tried first, then rom_fallback_dir. An empty directory is skipped.
    for (const std::filesystem::path& dir : {std::filesystem::path("."), std::filesystem::path(rom_fallback_dir)}) {
        if (dir.empty()) continue;
        const std::filesystem::path file = dir / FIRMWARE_SYMBOLS;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        const FileBytes bytes = read_file(file.string(), 16 * MIB);
        if (!bytes.ok()) continue;
        SymbolLoad report;
        std::string why;
        // The report and the error are not used. The first symbol file read ends the search,
        // whatever symbols_load returns.
        symbols_load(bytes.text(), file.string(), report, why, 0x5FFF);
        return;
    }
}

// Drops parsed requests that were never applied.
void reset_loads()
{
    pending.clear();
}

// Counts the requests parsed but not yet applied.
std::size_t loads_pending()
{
    return pending.size();
}
