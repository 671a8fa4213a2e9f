// The IMD module on an image from the input: diskOpen, then a sequence of
// reads, writes, track formats and re-parses chosen by the input. A sector
// written must read back with its data and marks.
// Input: the image as a piece, then operations, one selector byte each with
// its arguments.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/imd.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr int MAX_OPS = 24;

bool seek_past_comment(FILE* f)
{
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF)
        if (c == 0x1A) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("imd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in({data, size});
    fuzz::write_file("disk.imd", in.piece());
    FILE* f = std::fopen("disk.imd", "r+b");
    if (f == nullptr) fuzz::fail("cannot reopen the image");
    seek_past_comment(f);
    DISK_INFO* disk = diskOpen(f, 0);
    bool created = false;
    for (int op = 0; disk != nullptr && op < MAX_OPS && !in.empty(); ++op) {
        const unsigned sel = in.byte();
        const unsigned cyl = in.byte() % 84;
        const unsigned head = in.byte() % 3;
        switch (sel % 6) {
        case 0: { // read into a buffer of exactly buflen bytes
            const unsigned sector = in.byte();
            const unsigned buflen = in.word() % 9000;
            auto buf = std::make_unique<unsigned char[]>(buflen);
            unsigned flags = 0xFFFF;
            unsigned readlen = 0xFFFF;
            sectRead(disk, cyl, head, sector, buf.get(), buflen, &flags, &readlen);
            if (readlen > buflen) fuzz::fail("sectRead claims more than the buffer holds");
            break;
        }
        case 1: { // write, then read back
            const unsigned sector = in.byte();
            const unsigned marks = in.byte() & 0x07;
            const unsigned buflen = in.word() % 9000;
            auto buf = std::make_unique<unsigned char[]>(buflen);
            for (unsigned k = 0; k < buflen; ++k) buf[k] = static_cast<unsigned char>(k * 7 + sel);
            unsigned flags = marks;
            unsigned writelen = 0;
            if (sectWrite(disk, cyl, head, sector, buf.get(), buflen, &flags, &writelen) != IMD_OK) break;
            if (writelen == 0 || writelen > buflen) fuzz::fail("sectWrite length out of range");
            std::vector<unsigned char> back(writelen);
            unsigned rflags = 0;
            unsigned readlen = 0;
            if (sectRead(disk, cyl, head, sector, back.data(), writelen, &rflags, &readlen) != IMD_OK ||
                readlen != writelen || std::memcmp(back.data(), buf.get(), writelen) != 0)
                fuzz::fail("a written sector did not read back");
            if ((rflags & 0x06) != (marks & 0x06)) fuzz::fail("written marks did not read back");
            break;
        }
        case 2: { // format a track
            const unsigned nsects = in.byte() % 30;
            const unsigned code = in.word();
            const auto map = in.piece();
            std::vector<unsigned char> sectmap(map.begin(), map.end());
            sectmap.resize(nsects);
            unsigned flags = 0;
            const unsigned char mode = in.byte();
            trackWrite(disk, cyl, head, nsects, code, sectmap.data(), mode, in.byte(), &flags);
            break;
        }
        case 3: // parse again from the first track
            seek_past_comment(f);
            diskParse(disk, 0);
            break;
        case 4:
            imdGetSides(disk);
            imdIsWriteLocked(disk);
            sectSeek(disk, cyl, head);
            break;
        case 5: // a fresh Lynx disk, once per input: it is large
            if (created) break;
            created = true;
            diskClose(&disk);
            if (diskCreate(f, "fuzz") != IMD_OK) fuzz::fail("diskCreate failed on a writable file");
            seek_past_comment(f);
            disk = diskOpen(f, 0);
            if (disk == nullptr) fuzz::fail("a created disk did not open");
            break;
        }
    }
    if (disk != nullptr && diskClose(&disk) != IMD_OK) fuzz::fail("diskClose failed");
    std::fclose(f);
    return 0;
}
