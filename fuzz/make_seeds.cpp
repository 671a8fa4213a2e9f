// Writes the seed corpora of the fuzz targets: valid files made by the
// project's own writers where it has one, by hand where it has none, wrapped
// in each target's input layout (see fuzz_util.h).
// Usage: fuzz_seeds <corpus directory>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/imd.h"
#include "frame/config.h"
#include "frame/frame.h"
#include "fuzz/fuzz_util.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/models.h"
#include "picture/picture.h"
#include "rom/rom.h"
#include "tape/lsf.h"
#include "tape/rawfiles.h"
#include "tape/rawtape.h"
#include "tape/tap.h"
#include "z80/z80.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

fs::path out_root;
fs::path scratch;

void seed(const char* target, const char* name, const Bytes& data)
{
    const fs::path dir = out_root / target;
    fs::create_directories(dir);
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        std::perror(name);
        std::exit(1);
    }
    std::fclose(f);
}

// Runs a writer of the project in the scratch directory and takes its file.
template <typename Fn>
Bytes written_by(const char* file, Fn fn)
{
    fn();
    Bytes b = fuzz::read_file(scratch / file);
    fs::remove(scratch / file);
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void put_word(Bank& b, word at, word v)
{
    b[at] = static_cast<byte>(v);
    b[static_cast<word>(at + 1)] = static_cast<byte>(v >> 8);
}

void config_seeds()
{
    emu_speed = 2;
    mc_type = 0;
    seed("config", "defaults.cfg", written_by("VORNCONF.CFG", saveconfigfile));
    emu_speed = 9;
    mc_type = 2;
    seed("config", "fast128.cfg", written_by("VORNCONF.CFG", saveconfigfile));
    emu_speed = 2;
    mc_type = 0;
    seed("config", "edited.cfg",
         text("display_w= 640\ndisplay_h=480\nemu_speed=1\nemu_speed= 4\nxxmc_type=1 #edited\nmc_type=-3\n"));
}

void romconfig_seeds()
{
    init_ROMsets();
    seed("romconfig", "defaults.cfg", written_by("VORNROM.CFG", saveROMconfigfile));
    seed("romconfig", "edited.cfg",
         text("SET1ROM2=my96-3.rom\r\nHWTYPE5=2\nSET5ROM0=lynx128-1.rom\nSET9ROM0=x\nSET0ROM1=lynx48-2.rom"));
}

void rom_seeds()
{
    Bytes part(ROM_PART_SIZE);
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<std::uint8_t>(i * 13 + 5);
    fuzz::Writer w; // set 0: two parts, the rest "none"
    w.byte(0);
    w.byte(0);
    w.byte(0);
    for (int p = 0; p < ROMSET_PARTS; ++p) {
        w.byte(p < 2 ? 2 : 0);
        if (p < 2) w.piece(part);
    }
    seed("rom", "set0", w.data());

    fuzz::Writer v; // machine 2: a long part, a short part
    v.byte(2);
    v.byte(2);
    v.byte(1);
    Bytes longer(10000, 0x3C);
    Bytes shorter(8000, 0xC3);
    v.byte(2);
    v.piece(longer);
    v.byte(2);
    v.piece(shorter);
    for (int p = 2; p < ROMSET_PARTS; ++p) v.byte(0);
    seed("rom", "badsize", v.data());
}

// A BASIC program in bank1 and a SAVE name at DE, as the ROM leaves them.
void basic_in_memory(word de, const std::string& quoted, word start, const Bytes& prog)
{
    bank1.fill(0);
    for (std::size_t k = 0; k < quoted.size(); ++k) bank1[static_cast<word>(de + k)] = static_cast<byte>(quoted[k]);
    for (std::size_t k = 0; k < prog.size(); ++k) bank1[static_cast<word>(start + k)] = prog[k];
    put_word(bank1, 0x61FA, start);
    put_word(bank1, 0x61FC, static_cast<word>(start + prog.size() - 1));
    z80_set_reg(Z80_REG_DE, de);
}

Bytes tap_with_checksum(byte type, word load, const Bytes& body, bool sync, word run)
{
    Bytes t;
    if (sync) t.push_back(0xA5);
    t.push_back(type);
    byte sum = 0;
    for (byte b : body) sum = static_cast<byte>(sum + b);
    const word len = static_cast<word>(body.size());
    if (type == 'M') {
        t.insert(t.end(), {static_cast<byte>(len), static_cast<byte>(len >> 8), static_cast<byte>(load),
                           static_cast<byte>(load >> 8)});
    } else {
        t.insert(t.end(), {static_cast<byte>(load), static_cast<byte>(load >> 8), static_cast<byte>(len),
                           static_cast<byte>(len >> 8)});
    }
    t.insert(t.end(), body.begin(), body.end());
    t.push_back(sum);
    t.push_back(0x00); // gap
    t.push_back(static_cast<byte>(run));
    t.push_back(static_cast<byte>(run >> 8));
    return t;
}

void tap_seeds()
{
    const Bytes prog = {0x0A, 0x00, 0x80, 0x22, 0x48, 0x49, 0x22, 0x0D, 0x00, 0x00};
    basic_in_memory(0x7000, "\"HELLO\"", 0x694D, prog);
    const Bytes hello = written_by("HELLO.TAP", save_lynx_tap);
    seed("tap", "hello.tap", hello);

    const Bytes code = {0x3E, 0x41, 0xD3, 0x94, 0xC9};
    Bytes m = {'"', 'M', 'C', '"'};
    const Bytes mbody = tap_with_checksum('M', 0x8000, code, true, 0x8000);
    m.insert(m.end(), mbody.begin(), mbody.end());
    seed("tap", "code_sync.tap", m);
    seed("tap", "data.tap", tap_with_checksum('A', 0x9000, {1, 2, 3, 4, 5, 6, 7, 8}, false, 0));

    fuzz::Writer s; // savetap layout: DE, name, start, end, program
    s.word(0x7000);
    s.piece(text("\"HELLO\""));
    s.word(0x694D);
    s.word(static_cast<word>(0x694D + prog.size() - 1));
    s.bytes(prog);
    seed("savetap", "hello", s.data());
    fuzz::Writer e;
    e.word(0xFFFE);
    e.piece(text("\"\""));
    e.word(0xFFF0);
    e.word(0xFFFF);
    e.bytes(Bytes(16, 0x55));
    seed("savetap", "empty_name_top", e.data());
}

void level9_seeds()
{
    fuzz::Writer w;
    w.byte(0);
    w.piece(tap_with_checksum('A', 0x1234, Bytes(0x100, 0x33), false, 0));
    w.piece(tap_with_checksum('A', 0x0000, Bytes(0x80, 0x44), true, 0));
    w.piece(tap_with_checksum('A', 0x7000, Bytes(0x40, 0x55), false, 0));
    seed("level9", "game", w.data());
    fuzz::Writer n;
    n.byte(0x80);
    n.piece({});
    n.piece({});
    n.piece({});
    n.bytes(text("dir.d/part.two.tap"));
    seed("level9", "name", n.data());
}

void lsf_seeds()
{
    hw_type = 0;
    bank1.fill(0);
    bank2.fill(0xED);
    bank3.fill(0);
    for (int i = 0; i < 300; ++i) bank1[0x6000 + i] = static_cast<byte>(i);
    bank3[0x100] = 0x41;
    bank3[0x101] = 0x41;
    bank3[0x102] = 0x41;
    z80_reset();
    z80_set_reg(Z80_REG_PC, 0x1234);
    z80_set_reg(Z80_REG_SP, 0xF000);
    z80_set_reg(Z80_REG_IM, 2);
    bank_latch = 0x00;
    video_latch = 0x0C;
    char name[] = "snap.lsf";
    seed("lsf", "snap.lsf", written_by("snap.lsf", [&] { save_LSF(name); }));
    Bytes header(LSF_HEADER_SIZE, 0);
    header.insert(header.end(), {0xED, 0x00});
    seed("lsf", "marker_only.lsf", header);
}

void tape_seeds()
{
    Bytes store(4096);
    raw_tape = store.data();
    raw_buflen = static_cast<std::uint32_t>(store.size());
    for (std::size_t i = 0; i < 1000; ++i) store[i] = (i / 10) % 2 ? 0xC0 : 0x40;
    char raw[] = "tape.raw";
    char wav[] = "tape.wav";
    raw_position = 1000;
    seed("raw", "tape.raw", written_by(raw, [&] { save_raw(raw); }));
    raw_position = 1000;
    raw_sample_rate = 22050;
    seed("wav", "tape22050.wav", written_by(wav, [&] { save_wav(wav); }));
    raw_position = 100;
    raw_sample_rate = 8000;
    seed("wav", "tape8000.wav", written_by(wav, [&] { save_wav(wav); }));
    // The layouts a WAV file may have beyond what save_wav writes: 16-bit
    // stereo sound behind a LIST chunk.
    {
        Bytes w;
        const auto put = [&w](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const auto tag = [&w](const char* t) { w.insert(w.end(), t, t + 4); };
        const std::uint32_t frames = 200;
        tag("RIFF");
        put(4 + 24 + 14 + 8 + frames * 4, 4);
        tag("WAVE");
        tag("fmt ");
        put(16, 4);
        put(1, 2);
        put(2, 2);
        put(22050, 4);
        put(22050 * 4, 4);
        put(4, 2);
        put(16, 2);
        tag("LIST");
        put(6, 4);
        tag("INFO");
        put(0, 2);
        tag("data");
        put(frames * 4, 4);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const std::uint32_t s = (i / 10) % 2 ? 0x4000 : 0xC000;
            put(s, 2);
            put(s, 2);
        }
        seed("wav", "stereo16-list.wav", w);
    }
    raw_tape = nullptr;
    raw_buflen = 0;
}

// A small image made by the module itself: three tracks, one sector written
// with marks.
Bytes small_imd()
{
    const fs::path p = scratch / "small.imd";
    std::FILE* f = std::fopen(p.c_str(), "w+b");
    std::fputs("IMD 1.18: fuzz seed\r\n", f);
    std::fputc(0x1A, f);
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    DISK_INFO* d = diskOpen(f, 0);
    unsigned char map[4] = {1, 2, 3, 4};
    unsigned flags = 0;
    trackWrite(d, 0, 0, 4, 0, map, 0, 0xE5, &flags);
    trackWrite(d, 1, 0, 4, 1, map, 3, 0x00, &flags);
    trackWrite(d, 0, 1, 2, 0, map, 0, 0x11, &flags);
    unsigned char data[256];
    std::memset(data, 0x5A, sizeof data);
    flags = 0x06;
    unsigned len = 0;
    sectWrite(d, 1, 0, 2, data, sizeof data, &flags, &len);
    diskClose(&d);
    std::fclose(f);
    Bytes b = fuzz::read_file(p);
    fs::remove(p);
    return b;
}

// Record kinds the module never writes: compressed and unavailable sectors,
// head and cylinder maps.
Bytes crafted_imd()
{
    Bytes b = text("IMD crafted\r\n");
    b.push_back(0x1A);
    b.insert(b.end(), {0x00, 0x00, 0xC0, 0x03, 0x00}); // both maps, 3 sectors of 128
    b.insert(b.end(), {5, 6, 7});                      // sector numbers
    b.insert(b.end(), {0, 0, 1});                      // head map
    b.insert(b.end(), {0, 0, 0});                      // cylinder map
    b.insert(b.end(), {0x02, 0xAA});                   // compressed
    b.push_back(0x00);                                 // unavailable
    b.push_back(0x07);                                 // deleted mark and data error
    b.insert(b.end(), 128, 0x77);
    return b;
}

void imd_seeds()
{
    fuzz::Writer w;
    w.piece(small_imd());
    w.bytes({0, 1, 0, 2, 0, 1});             // read C1/H0/S2 into 256 bytes
    w.bytes({1, 0, 0, 3, 0x02, 0x80, 0x00}); // write C0/H0/S3 with a data error
    w.bytes({2, 2, 0, 4, 0x00, 0x00});       // format C2/H0: 4 sectors, code 0
    w.piece({1, 2, 3, 4});
    w.bytes({0, 0xE5});
    w.bytes({3, 0, 0});                      // parse again
    w.bytes({4, 1, 0});
    w.bytes({0, 2, 0, 4, 0x80, 0x00});       // read the new track
    seed("imd", "small", w.data());

    fuzz::Writer c;
    c.piece(crafted_imd());
    c.bytes({0, 0, 0, 5, 0x80, 0x00});
    c.bytes({0, 0, 0, 6, 0x80, 0x00});
    c.bytes({0, 0, 0, 7, 0x80, 0x00});
    c.bytes({1, 0, 0, 7, 0x00, 0x80, 0x00});
    seed("imd", "crafted", c.data());

    fuzz::Writer n; // a fresh Lynx disk, then a read of its first sector
    n.piece(text("empty\x1a"));
    n.bytes({5, 0, 0});
    n.bytes({0, 0, 0, 1, 0x00, 0x02});
    seed("imd", "create", n.data());
}

// A ROM that reads the keyboard rows, echoes through the console port and the
// cassette output, and turns interrupts on in mode 1.
Bytes echo_rom()
{
    return {
        0xF3,             // 0000 DI
        0x31, 0x00, 0xF0, // 0001 LD SP,0xF000
        0xED, 0x56,       // 0004 IM 1
        0xFB,             // 0006 EI
        0x01, 0x80, 0x00, // 0007 LD BC,0x0080
        0xED, 0x78,       // 000A IN A,(C)
        0xD3, 0x94,       // 000C OUT (0x94),A
        0xD3, 0x84,       // 000E OUT (0x84),A
        0x04,             // 0010 INC B
        0x18, 0xF7,       // 0011 JR 0x000A
    };
}

// Interrupt mode 2 and HALT, then the SAVE trap with a name at DE.
Bytes halt_save_rom()
{
    Bytes r(0x40, 0x00);
    const Bytes code = {
        0xF3,             // 0000 DI
        0x3E, 0x00,       // 0001 LD A,0
        0xED, 0x47,       // 0003 LD I,A
        0xED, 0x5E,       // 0005 IM 2
        0xFB,             // 0007 EI
        0x76,             // 0008 HALT
        0x11, 0x00, 0x70, // 0009 LD DE,0x7000
        0x01, 0x93, 0x00, // 000C LD BC,0x0093
        0xED, 0x79,       // 000F OUT (C),A
        0x18, 0xEE,       // 0011 JR 0x0001
    };
    std::copy(code.begin(), code.end(), r.begin());
    r[0x38] = 0xFB; // RST 38: EI; RET
    r[0x39] = 0xC9;
    return r;
}

void machine_seeds()
{
    fuzz::Writer w;
    w.bytes({0, 0, 0, 0, 1});
    w.piece(text("a\r"));
    w.bytes(echo_rom());
    seed("machine", "echo48", w.data());

    fuzz::Writer v;
    v.bytes({2, 2, 1, 0x0B, 2});
    v.piece(text("1"));
    v.bytes(halt_save_rom());
    seed("machine", "halt_save128", v.data());
}

} // namespace

// Monitor sessions as a user types them: looking, setting, stepping, points.
void monitor_seeds()
{
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    seed("monitor", "look", text("r\nd\nd 0 #20\nm 6000 40\nm b1 fff0 #32\nbl\nhelp\n"));
    seed("monitor", "change", text("r a=5\nr hl=$1234\nr cf=1\n> 6000 3e 05 c9\nassert [6000] == 3e\n"
                                   "assert {hl} != 0\nassert a < #10\n"));
    seed("monitor", "points", text("b 0010\nw rw 6000-60ff\nw r {sp}\ns 8\nn\ndel 1\ndel\ntrace on\ns\n"
                                   "trace off\n"));
    seed("monitor", "bad", text("zz\nm\nm 10000\nr q=1\nassert a\nw x 1\ns #99999999999\n"));
}

// Screens of both sizes, as --screenshot writes them.
void png_seeds()
{
    for (int hw : {0, 2}) {
        hw_type = hw;
        show_bank2 = show_bank3 = show_allbanks = 1;
        for (std::size_t i = 0; i < bank2.size(); ++i) {
            bank2[i] = static_cast<byte>(i * 7 + (i >> 9));
            bank3[i] = static_cast<byte>(i >> 5);
        }
        auto p = std::make_unique<Picture>();
        picture_build(*p);
        std::string png, why;
        if (!picture_encode_png(*p, png, why)) std::exit(1);
        seed("png", hw == 0 ? "screen256.png" : "screen512.png", Bytes(png.begin(), png.end()));
    }
}

// Programs and symbol files as the real tools write them, cut to a few lines.
void program_seeds()
{
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    seed("program", "count.ihx",
         text(":20700000EB13C9010000C52A0078CD0070C1ED5300780379D60378173F1FDE8038E83E6429\n:00000001FF\n"));
    seed("program", "count.noi", text("DEF .__.ABS. 0x0\nDEF _main 0x7003\nDEF _counter 0x7800\nLOAD count.ihx\n"));
    seed("program", "count.cdb",
         text("M:count\nL:C$count.c$5$0_0$2:7000\nL:Fcount$step$0$0:7000\nL:G$main$0$0:7003\n"
              "L:C$count.c$13$1_0$4:7003\nL:XG$main$0$0:703E\n"));
    seed("program", "labels.pasmo", text("count\t\tEQU 00005H\nloop\t\tEQU 07003H\n"));
    seed("program", "labels.z80asm", text("count:\tequ $0005\nloop:\tequ $7003\n"));
    seed("program", "plain.sym", text("_main = $7003 ; addr, public\nscreen_base 0xA000\ngame_loop 7123h\n"));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    out_root = fs::absolute(argv[1]);
    char tmpl[] = "/tmp/vorn-seeds-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    scratch = tmpl;
    fs::current_path(scratch);

    config_seeds();
    romconfig_seeds();
    rom_seeds();
    tap_seeds();
    level9_seeds();
    lsf_seeds();
    tape_seeds();
    imd_seeds();
    machine_seeds();
    png_seeds();
    monitor_seeds();
    program_seeds();

    fs::current_path("/");
    fs::remove_all(scratch);
    return 0;
}
