// Turns the linked firmware (Intel HEX) into the 8 KiB ROM part files of the
// 48K, 96K and 128K ROM sets.
//
// The linker places relocatable code into the gaps between the fixed hooks
// without knowing about them, so the check lives here: every byte may be
// written once only, and only below 0x4000 (all the 48K has). A code area
// that outgrows its gap runs into the next hook and fails the build.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t part_size = 0x2000;
constexpr std::size_t rom_limit = 0x4000;

int hex_value(const std::string& s, std::size_t pos, std::size_t digits, bool& ok)
{
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (pos + i >= s.size()) {
            ok = false;
            return 0;
        }
        char c = s[pos + i];
        int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) {
            ok = false;
            return 0;
        }
        v = v * 16 + d;
    }
    return v;
}

bool write_file(const std::string& path, const uint8_t* data, std::size_t n)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(f);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: romtool <firmware.ihx> <output directory>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "romtool: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::array<uint8_t, 3 * part_size> image;
    image.fill(0xFF);
    std::vector<bool> used(rom_limit, false);
    std::size_t count = 0;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        bool ok = line[0] == ':';
        int len = hex_value(line, 1, 2, ok);
        int addr = hex_value(line, 3, 4, ok);
        int type = hex_value(line, 7, 2, ok);
        int sum = len + (addr >> 8) + (addr & 0xFF) + type;
        std::vector<uint8_t> data;
        for (int i = 0; ok && i < len; ++i) {
            data.push_back(static_cast<uint8_t>(hex_value(line, 9 + 2 * i, 2, ok)));
            sum += data.back();
        }
        sum += hex_value(line, 9 + 2 * len, 2, ok);
        if (!ok || (sum & 0xFF) != 0) {
            std::cerr << argv[1] << ":" << lineno << ": bad HEX record\n";
            return 1;
        }
        if (type == 1)
            break;
        if (type != 0)
            continue;
        for (int i = 0; i < len; ++i) {
            std::size_t a = static_cast<std::size_t>(addr + i);
            if (a >= rom_limit) {
                std::cerr << "romtool: byte at 0x" << std::hex << a
                          << " lies beyond the 16 KiB of the 48K ROM\n";
                return 1;
            }
            if (used[a]) {
                std::cerr << "romtool: address 0x" << std::hex << a
                          << " is written twice: a code area has run into a fixed hook\n";
                return 1;
            }
            used[a] = true;
            image[a] = data[static_cast<std::size_t>(i)];
            ++count;
        }
    }
    const std::string dir = argv[2];
    struct Part {
        const char* name;
        std::size_t index;
    };
    const Part parts[] = {
        {"lynx48-1.rom", 0}, {"lynx48-2.rom", 1},
        {"lynx96-1.rom", 0}, {"lynx96-2.rom", 1}, {"lynx96-3.rom", 2},
        {"lynx128-1.rom", 0}, {"lynx128-2.rom", 1}, {"lynx128-3.rom", 2},
    };
    for (const Part& p : parts) {
        if (!write_file(dir + "/" + p.name, image.data() + p.index * part_size, part_size)) {
            std::cerr << "romtool: cannot write " << dir << "/" << p.name << "\n";
            return 1;
        }
    }
    // The disk ROM slot of sets 3 and 4 only has to exist.
    std::array<uint8_t, part_size> empty;
    empty.fill(0xFF);
    if (!write_file(dir + "/dosrom.rom", empty.data(), empty.size())) {
        std::cerr << "romtool: cannot write " << dir << "/dosrom.rom\n";
        return 1;
    }
    std::cout << "firmware: " << count << " of " << rom_limit << " ROM bytes used\n";
    return 0;
}
