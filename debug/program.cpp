/*
 * Turns a file's bytes into a Program of address-tagged chunks and checks them before anything is
 * written. looks_like_intel_hex picks the format. program_parse builds the chunks, either from HEX
 * records through parse_hex and record_bytes, or as a single chunk for a raw binary at the address
 * given. program_fits then refuses a bad bank, a byte that lands in ROM, or a byte that would land
 * on a mirrored 48K address. Only after that does program_write store the bytes, either through
 * the memory decode or straight into a bank.
 */
#include "debug/program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "lynx/memory.h"

namespace {

std::string hex4(unsigned v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

// Returns -1 for any character that is not a hexadecimal digit, so callers test for a negative
// value.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string where(const ProgramChunk& c, unsigned address)
{
    // A HEX chunk names its record line. A raw chunk names the file offset from the chunk's start:
    // a file loaded at C000 with a byte at C010 gives "offset 16 (address C010)".
    if (c.line != 0) return "line " + std::to_string(c.line);
    return "offset " + std::to_string(c.offset + ((address - c.address) & 0xFFFF)) + " (address " + hex4(address) +
           ")";
}

// One record, ":LLAAAATT...CC", into its bytes; false with the reason.
bool record_bytes(const std::string& text, std::vector<std::uint8_t>& bytes, std::string& why)
{
    if (text.empty() || text[0] != ':') {
        why = "not an Intel HEX record (no ':' at its start)";
        return false;
    }
    const std::size_t digits = text.size() - 1;
    // Ten digits is the smallest record, five bytes: the length, two address bytes, the type and
    // the checksum, as in ":00000001FF".
    if (digits % 2 != 0 || digits < 10) {
        why = digits < 10 ? "a record too short to hold its length, address, type and checksum"
                          : "an odd number of hexadecimal digits";
        return false;
    }
    bytes.clear();
    for (std::size_t i = 1; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            why = "'" + text.substr(hi < 0 ? i : i + 1, 1) + "' is not a hexadecimal digit";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // A record holds its data bytes plus five others, so a length byte of 03 needs exactly 8
    // bytes.
    if (bytes.size() != std::size_t{bytes[0]} + 5) {
        why = "the record says " + std::to_string(bytes[0]) + " data bytes but holds " +
              std::to_string(bytes.size() - 5);
        return false;
    }
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // All bytes, checksum included, must add to zero modulo 256. For a checksum FE where FF is
    // needed, the sum is FF and the message shows (FE - FF) & FF = FF.
    if ((sum & 0xFF) != 0) {
        char b[96];
        std::snprintf(b, sizeof b, "bad checksum %02X (the record's bytes call for %02X)", bytes.back(),
                      (bytes.back() - sum) & 0xFF);
        why = b;
        return false;
    }
    return true;
}

bool parse_hex(std::span<const std::uint8_t> file, Program& out, std::string& why)
{
    unsigned line_no = 0;
    std::size_t i = 0;
    bool ended = false;
    std::vector<std::uint8_t> rec;
    // Reading stops at the end-of-file record, so anything after it is never parsed.
    while (i < file.size() && !ended) {
        std::size_t e = i;
        while (e < file.size() && file[e] != '\n') ++e;
        std::string line(reinterpret_cast<const char*>(file.data()) + i, e - i);
        // Skips the '\n'; a '\r' before it is removed by the trailing white-space trim.
        i = e + 1;
        ++line_no;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        std::size_t lead = 0;
        while (lead < line.size() && std::isspace(static_cast<unsigned char>(line[lead]))) ++lead;
        line.erase(0, lead);
        if (line.empty()) continue;
        std::string reason;
        if (!record_bytes(line, rec, reason)) {
            why = "line " + std::to_string(line_no) + ": " + reason;
            return false;
        }
        const unsigned length = rec[0];
        const unsigned address = rec[1] << 8 | rec[2];
        const unsigned type = rec[3];
        switch (type) {
        case 0x00: {
            // A data record with no bytes adds no chunk.
            if (length == 0) break;
            // 16 bytes at FFF8 reach 10008 and are refused; 16 bytes at FFF0 end exactly at FFFF
            // and pass.
            if (address + length > 0x10000) {
                why = "line " + std::to_string(line_no) + ": " + std::to_string(length) + " bytes at " +
                      hex4(address) + " run past FFFF";
                return false;
            }
            ProgramChunk c;
            c.address = address;
            // Keeps only the data: it drops the four header bytes and the trailing checksum.
            c.bytes.assign(rec.begin() + 4, rec.end() - 1);
            c.line = line_no;
            out.chunks.push_back(std::move(c));
            break;
        }
        case 0x01: ended = true; break;
        case 0x02:
        case 0x04: {
            // Segment and linear bases: only the first 64 KiB exists here.
            const bool zero = length == 2 && rec[4] == 0 && rec[5] == 0;
            if (!zero) {
                why = "line " + std::to_string(line_no) + ": an address beyond FFFF (extended address record)";
                return false;
            }
            break;
        }
        case 0x03:
        case 0x05: break; // a start address: --pc says where to start
        default:
            why = "line " + std::to_string(line_no) + ": unknown record type " + std::to_string(type);
            return false;
        }
    }
    if (!ended) {
        why = "no end-of-file record: the file is cut short";
        return false;
    }
    return true;
}

} // namespace

bool looks_like_intel_hex(std::span<const std::uint8_t> bytes, const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".ihx" || ext == ".hex") return true;
    std::size_t i = 0;
    while (i < bytes.size() && std::isspace(bytes[i])) ++i;
    // Needs ':' and ten hexadecimal digits, the length of the smallest record; the checksum is not
    // checked here.
    if (i + 11 > bytes.size() || bytes[i] != ':') return false;
    for (std::size_t k = 1; k < 11; ++k)
        if (hex_value(static_cast<char>(bytes[i + k])) < 0) return false;
    return true;
}

bool program_parse(std::span<const std::uint8_t> bytes, ProgramFormat format, const std::optional<LoadAddress>& at,
                   Program& out, std::string& why)
{
    // Resets `out` first, so a failed parse leaves no chunks from an earlier one.
    out = Program{};
    out.format = format;
    if (bytes.empty()) {
        why = "the file is empty: there is nothing to load";
        return false;
    }
    if (format == ProgramFormat::IntelHex) {
        if (at) {
            why = "an Intel HEX file loads at its own addresses: give it no @ADDR";
            return false;
        }
        if (!parse_hex(bytes, out, why)) return false;
        if (out.chunks.empty()) {
            why = "the file holds no data records: there is nothing to load";
            return false;
        }
        return true;
    }
    if (!at) {
        why = "a raw binary needs the address to load it at: FILE@ADDR";
        return false;
    }
    // 512 bytes at FF00 would end at 10100; first_out = 10000 - FF00 = 256 is the first file
    // offset past the top.
    if (at->address + bytes.size() > 0x10000) {
        const std::size_t first_out = 0x10000 - at->address;
        why = std::to_string(bytes.size()) + " bytes at " + hex4(at->address) + " run past FFFF (offset " +
              std::to_string(first_out) + " would be at 10000)";
        return false;
    }
    out.bank = at->bank;
    ProgramChunk c;
    c.address = at->address;
    c.bytes.assign(bytes.begin(), bytes.end());
    out.chunks.push_back(std::move(c));
    return true;
}

bool program_fits(const Program& program, std::string& why)
{
    // A bank load skips the ROM and mirror checks; only banks 1 to 4 are accepted.
    if (program.bank) {
        if (*program.bank < 1 || *program.bank > 4) {
            why = "there is no bank " + std::to_string(*program.bank) + " to load into (banks 1-4; bank 0 is the ROM)";
            return false;
        }
        return true;
    }
    for (const ProgramChunk& c : program.chunks) {
        for (std::size_t k = 0; k < c.bytes.size(); ++k) {
            const unsigned a = static_cast<unsigned>(c.address + k);
            if (!lynx_decode_rom(a)) continue;
            // Widens from the first ROM byte hit to the whole run of ROM addresses around it, so
            // the message can name that range.
            unsigned first = a;
            while (first > 0 && lynx_decode_rom(first - 1)) --first;
            unsigned last = a;
            while (last < 0xFFFF && lynx_decode_rom(last + 1)) ++last;
            why = where(c, a) + ": address " + hex4(a) + " is in ROM (the processor reads " + hex4(first) + "-" +
                  hex4(last) + " from the ROM)";
            return false;
        }
        // The 48K's 16 KiB of user RAM answer all over memory: a byte
        // meant for A000 would land on 8000.
        for (std::size_t k = 0; k < c.bytes.size(); ++k) {
            const unsigned a = static_cast<unsigned>(c.address + k) & 0xFFFF;
            // When ram48_offset returns the address unchanged, the byte sits where it was meant
            // to; any other result means it would alias another address.
            if (lynx_model().decode != MemoryDecode::Lynx48 || ram48_offset(a) == a) continue;
            why = where(c, a) + ": address " + hex4(a) + " on the 48K is " + hex4(ram48_offset(a)) +
                  " again (its user RAM is 6000-9FFF)";
            return false;
        }
    }
    return true;
}

void program_write(const Program& program)
{
    // With a bank, each address is an offset into that bank; without one, each byte goes through
    // lynx_decode_write as a processor write, so the current latches decide where it lands.
    Bank* const bank = program.bank ? bank_by_number(*program.bank) : nullptr;
    for (const ProgramChunk& c : program.chunks) {
        for (std::size_t k = 0; k < c.bytes.size(); ++k) {
            const dword a = static_cast<dword>(c.address + k) & 0xFFFF;
            if (bank != nullptr) (*bank)[a] = c.bytes[k];
            else lynx_decode_write(a, c.bytes[k]);
        }
    }
}

// Counts every chunk's bytes, so HEX records that overlap are each counted.
std::size_t program_size(const Program& program)
{
    std::size_t n = 0;
    for (const ProgramChunk& c : program.chunks) n += c.bytes.size();
    return n;
}
