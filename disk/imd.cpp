/*
 * Reads and writes IMD floppy images through a DISK_INFO description that shares one FILE with its
 * callers. diskParse walks the track records from the stream's current position, just past the
 * comment. For every sector it stores the file offset just after the sector's type byte, so later
 * calls seek straight there. sectRead rereads the type byte at that spot to set its flags.
 * sectWrite overwrites a data record in place without changing its length, and trackWrite appends
 * a whole track at the end of the file and parses again. diskCreate writes a comment and formats a
 * blank disk through trackWrite. Messages go to gui_error through say, and through trace only when
 * debug_txt is set.
 */
#include "disk/imd.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "disk/simfile.h"
#include "report/hooks.h"

// When non-zero, trace passes its messages on to gui_error; otherwise they are dropped.
int debug_txt = 0;

namespace {

// IMD allows sizes 128 << 0 .. 128 << 6; anything larger is not a floppy.
constexpr unsigned MAX_SIZE_CODE = 6;
constexpr uint8_t COMMENT_END = 0x1A;


// Sector record types as the file stores them. Odd types 1 to 7 carry a full sector of data, even
// types 2 to 8 carry a single fill byte, and 0 carries none. Types 3, 4, 7 and 8 add a deleted
// mark, and 5 to 8 a data error.
enum : uint8_t {
    SECT_RECORD_UNAVAILABLE = 0,
    SECT_RECORD_NORM = 1,
    SECT_RECORD_NORM_COMP = 2,
    SECT_RECORD_NORM_DAM = 3,
    SECT_RECORD_NORM_DAM_COMP = 4,
    SECT_RECORD_NORM_ERR = 5,
    SECT_RECORD_NORM_COMP_ERR = 6,
    SECT_RECORD_NORM_DAM_ERR = 7,
    SECT_RECORD_NORM_DAM_COMP_ERR = 8,
};

const char* const WRITE_LOCK_MSG =
    "Disk write-protected because the image contains compressed sectors. Use IMDU to uncompress.";

// Formats into 512 bytes, so longer messages are cut short; every call reaches gui_error.
[[gnu::format(printf, 1, 2)]] void say(const char* fmt, ...)
{
    std::array<char, 512> text{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    gui_error(text.data());
}

[[gnu::format(printf, 1, 2)]] void trace(const char* fmt, ...)
{
    if (!debug_txt)
        return;
    std::array<char, 512> text{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    gui_error(text.data());
}

// Descriptions are made with calloc, so they are released with free rather than delete.
struct DiskFree {
    void operator()(DISK_INFO* d) const { std::free(d); }
};
using DiskPtr = std::unique_ptr<DISK_INFO, DiskFree>;

// has_data holds for the odd types 1 to 7 and is_compressed for the even types 2 to 8; type 0 is
// neither.
bool has_data(uint8_t type) { return type >= 1 && type <= 8 && (type & 1); }
bool is_compressed(uint8_t type) { return type >= 2 && type <= 8 && !(type & 1); }

// Allocation and parse shared by diskOpen and diskCreate; on a failed parse
// the partly filled description is dropped here.
DiskPtr open_description(FILE* fileref, unsigned isVerbose)
{
    say("SIM_IMD: In diskOpen");
    // calloc zeroes the description, so no field holds garbage before diskParse sets it.
    DiskPtr disk(static_cast<DISK_INFO*>(std::calloc(1, sizeof(DISK_INFO))));
    if (!disk) {
        say("SIM_IMD: ERROR: out of memory for the disk description.");
        return nullptr;
    }
    say("SIM_IMD: After malloc");
    disk->file = fileref;
    // On a failed parse, the DiskPtr frees the description as the function returns.
    if (diskParse(disk.get(), isVerbose) != IMD_OK) {
        say("SIM_IMD: after diskParse");
        return nullptr;
    }
    return disk;
}

// Positions the file just after the comment's terminator and returns that
// offset, or -1 when the file has no terminator.
long seek_past_comment(FILE* f)
{
    // Scans byte by byte from the start; the offset returned is one past the 1A, where the first
    // track record begins.
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == COMMENT_END)
            return std::ftell(f);
    }
    return -1;
}

// The track a request names, or none when the cylinder, head or record is
// missing. Cylinder and head are bounded by the table itself as well as by
// the counts, since ntracks counts records and can exceed 80.
TRACK_INFO* find_track(DISK_INFO* d, unsigned Cyl, unsigned Head)
{
    if (d == nullptr || Cyl >= MAX_CYL || Head >= MAX_HEAD)
        return nullptr;
    // Also refuses a cylinder at or above the record count, and a head at or above nsides.
    if (Cyl >= d->ntracks || Head >= d->nsides)
        return nullptr;
    TRACK_INFO* t = &d->track[Cyl][Head];
    // An empty slot has nsects 0 and counts as no track.
    return t->nsects == 0 ? nullptr : t;
}

// File position of a sector's data, or 0 when the track has no such sector.
// The offset is guarded both ways: a sector number below the track's lowest
// or 26 and more above it lies outside the map.
uint32_t sector_entry(const TRACK_INFO& t, unsigned Sector)
{
    // Sector numbers below start_sector are refused before the unsigned subtraction, and so are
    // numbers above nsects. With a start of 1, sector 3 takes slot 2.
    if (Sector > t.nsects || Sector < t.start_sector)
        return 0;
    const unsigned off = Sector - t.start_sector;
    if (off >= MAX_SPT)
        return 0;
    // 0 for a slot that no record filled.
    return t.sectorOffsetMap[off];
}

bool write_all(const void* p, std::size_t n, FILE* f)
{
    // A write of zero bytes counts as success, so an empty sector map still passes.
    return n == 0 || sim_fwrite(p, 1, n, f) == n;
}

} // namespace

DISK_INFO* diskOpen(FILE* fileref, unsigned isVerbose)
{
    return open_description(fileref, isVerbose).release();
}

int diskParse(DISK_INFO* myDisk, unsigned /*isVerbose*/)
{
    if (myDisk == nullptr)
        return IMD_FAILED;
    // The whole table is cleared before reading, so a parse after trackWrite starts clean.
    std::memset(myDisk->track, 0, sizeof(myDisk->track));
    // nsides starts at 1 and only grows with the heads that records name.
    myDisk->nsides = 1;
    myDisk->ntracks = 0;
    myDisk->flags = 0;

    FILE* f = myDisk->file;
    if (f == nullptr) {
        say("SIM_IMD: ERROR: no disk image file.");
        return IMD_FAILED;
    }
    if (std::feof(f)) {
        say("SIM_IMD: Disk image is blank, it must be formatted.");
        return IMD_FAILED;
    }
    // Record lengths are checked against the real end of the file: a skip
    // past it would otherwise go unnoticed and leave offsets into nothing.
    const long start = std::ftell(f);
    if (start < 0 || std::fseek(f, 0, SEEK_END) != 0) {
        say("SIM_IMD: ERROR: cannot position in the disk image.");
        return IMD_FAILED;
    }
    // The end of the file is measured, then the stream goes back to where parsing starts.
    const long file_end = std::ftell(f);
    std::fseek(f, start, SEEK_SET);

    auto truncated = [&]() {
        say("SIM_IMD: ERROR: Disk image truncated in track %u.", static_cast<unsigned>(myDisk->ntracks));
        return IMD_FAILED;
    };

    trace("SIM_IMD: ok in scan loop");
    unsigned totalSectors = 0;
    for (;;) {
        trace("start of track %d at file offset %ld", static_cast<int>(myDisk->ntracks), std::ftell(f));
        std::array<uint8_t, 5> raw{};
        const std::size_t got = sim_fread(raw.data(), 1, raw.size(), f);
        // Reading no bytes at a record boundary is the normal end of the image; reading part of a
        // header is a truncation.
        if (got == 0)
            break;
        if (got < raw.size())
            return truncated();
        const IMD_HEADER imd{raw[0], raw[1], raw[2], raw[3], raw[4]};
        // Only bit 0 of the head byte is the head; bits 6 and 7 say whether head and cylinder maps
        // follow the sector map.
        const unsigned head = imd.head & 1;
        // Size code 2 gives 128 << 2 = 512 bytes; a code above 6 gets 0 here and is refused just
        // below.
        const unsigned sectsize = imd.sectsize <= MAX_SIZE_CODE ? 128u << imd.sectsize : 0;

        trace("Track %d:", static_cast<int>(myDisk->ntracks));
        trace("Mode=%d, Cyl=%d, Head=%d(%d), #sectors=%d, sectsize=%d (%d bytes)", imd.mode, imd.cyl,
              imd.head, head, imd.nsects, imd.sectsize, static_cast<int>(sectsize));

        if (imd.cyl >= MAX_CYL || imd.sectsize > MAX_SIZE_CODE) {
            say("SIM_IMD: Corrupt header.");
            return IMD_FAILED;
        }
        // More than MAX_SPT sectors would overflow the per-track maps.
        if (imd.nsects > MAX_SPT) {
            say("SIM_IMD: ERROR: %d sectors on track %d, at most 26 are supported.", imd.nsects,
                static_cast<int>(myDisk->ntracks));
            return IMD_FAILED;
        }
        // The image counts as having two sides once any record names head 1.
        myDisk->nsides = static_cast<uint8_t>(std::max<unsigned>(myDisk->nsides, head + 1));

        // A second record for the same track replaces the first entirely.
        TRACK_INFO& t = myDisk->track[imd.cyl][head];
        t = TRACK_INFO{};
        t.mode = imd.mode;
        t.nsects = imd.nsects;
        t.sectsize = sectsize;

        std::array<uint8_t, MAX_SPT> sectorMap{};
        std::array<uint8_t, MAX_SPT> headMap{};
        std::array<uint8_t, MAX_SPT> cylMap{};
        const std::size_t n = imd.nsects;
        if (sim_fread(sectorMap.data(), 1, n, f) != n)
            return truncated();
        // The lowest number in the sector map becomes the start sector, with nsects as the
        // ceiling. Ten sectors numbered 1 to 10 start at 1 and fill slots 0 to 9; numbered 11 to
        // 20, they start at 10 and fill slots 1 to 10.
        uint8_t lowest = imd.nsects;
        for (std::size_t i = 0; i < n; ++i)
            lowest = std::min(lowest, sectorMap[i]);
        t.start_sector = lowest;
        trace(", Start Sector=%d", t.start_sector);

        // With bit 6 set, a head map follows; otherwise every sector takes the record's head.
        if (imd.head & 0x40) {
            if (sim_fread(headMap.data(), 1, n, f) != n)
                return truncated();
        } else {
            headMap.fill(static_cast<uint8_t>(head));
        }
        // With bit 7 set, a cylinder map follows; otherwise every sector takes the record's
        // cylinder.
        if (imd.head & 0x80) {
            if (sim_fread(cylMap.data(), 1, n, f) != n)
                return truncated();
        } else {
            cylMap.fill(imd.cyl);
        }

        for (std::size_t i = 0; i < n; ++i) {
            ++totalSectors;
            uint8_t type = 0;
            if (sim_fread(&type, 1, 1, f) != 1)
                return truncated();
            t.logicalHead[i] = headMap[i];
            t.logicalCyl[i] = cylMap[i];
            const unsigned off = sectorMap[i] - t.start_sector; // never negative: start is the lowest

            if (type > SECT_RECORD_NORM_DAM_COMP_ERR) {
                say("SIM_IMD: ERROR: unrecognized sector record type %d", type);
                return IMD_FAILED;
            }
            // A sector number 26 or more above the start has no slot, so the image is refused.
            if (off >= MAX_SPT) {
                if (is_compressed(type))
                    say("SIM_IMD: ERROR: Illegal sector offset %u", off);
                else
                    trace("SIM_IMD: ERROR: Illegal sector offset %u", off);
                return IMD_FAILED;
            }
            // An unavailable record stores the IMD_UNAVAILABLE marker and has no bytes after its
            // type.
            if (type == SECT_RECORD_UNAVAILABLE) {
                t.sectorOffsetMap[off] = IMD_UNAVAILABLE;
                continue;
            }
            // pos lies just past the type byte, and that is the offset the map stores; sectRead
            // seeks one byte back from it to reread the type.
            const long pos = std::ftell(f);
            // A data record holds sectsize bytes and a compressed one a single fill byte; a
            // 512-byte data record spans 513 bytes with its type.
            const long len = has_data(type) ? static_cast<long>(sectsize) : 1;
            // Refused when the record's bytes would run past the end of the file.
            if (pos < 0 || pos > file_end - len)
                return truncated();
            // Offsets must stay below the marker, or a real offset would read as unavailable.
            if (pos >= static_cast<long>(IMD_UNAVAILABLE)) {
                say("SIM_IMD: ERROR: Disk image too large.");
                return IMD_FAILED;
            }
            t.sectorOffsetMap[off] = static_cast<uint32_t>(pos);
            // One compressed sector write-locks the whole disk: in-place writes cannot grow a
            // one-byte record into a full sector.
            if (is_compressed(type))
                myDisk->flags |= FD_FLAG_WRITELOCK;
            // Skips over the record's bytes to the next record.
            std::fseek(f, pos + len, SEEK_SET);
        }
        // Counts records read, a repeated track's record included.
        ++myDisk->ntracks;
    }

    trace("Processed %d sectors", static_cast<int>(totalSectors));
    // The lock is reported once, after the whole image has been read.
    if (myDisk->flags & FD_FLAG_WRITELOCK)
        say("%s", WRITE_LOCK_MSG);
    return IMD_OK;
}

int diskClose(DISK_INFO** myDisk)
{
    if (myDisk == nullptr || *myDisk == nullptr)
        return IMD_FAILED;
    // The DiskPtr frees the description at the end of this scope, and the caller's pointer is
    // cleared. The FILE is not closed here.
    DiskPtr gone(*myDisk);
    *myDisk = nullptr;
    return IMD_OK;
}

int imdGetSides(DISK_INFO* myDisk)
{
    return myDisk == nullptr ? 0 : myDisk->nsides;
}

int imdIsWriteLocked(DISK_INFO* myDisk)
{
    return myDisk != nullptr && (myDisk->flags & FD_FLAG_WRITELOCK) ? 1 : 0;
}

int sectSeek(DISK_INFO* myDisk, unsigned Cyl, unsigned Head)
{
    return find_track(myDisk, Cyl, Head) ? IMD_OK : IMD_REFUSED;
}

int sectRead(DISK_INFO* myDisk, unsigned Cyl, unsigned Head, unsigned Sector, unsigned char* buf,
             unsigned buflen, unsigned* flags, unsigned* readlen)
{
    // A null flags or readlen pointer is aimed at a local, so the code below can set both without
    // checks.
    unsigned spareFlags = 0;
    unsigned spareLen = 0;
    if (flags == nullptr)
        flags = &spareFlags;
    if (readlen == nullptr)
        readlen = &spareLen;

    *readlen = 0;
    if (myDisk == nullptr) {
        *flags = IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    *flags = 0;
    const TRACK_INFO* t = find_track(myDisk, Cyl, Head);
    if (t == nullptr) {
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    // 0 means the track has no such sector.
    const uint32_t entry = sector_entry(*t, Sector);
    if (entry == 0) {
        say("invalid sector");
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    // buflen must hold a whole sector; anything shorter is refused before anything is read.
    if (buf == nullptr || t->sectsize > buflen) {
        say("%s: Reading C:%d/H:%d/S:%d, len=%d: user buffer too short, need %d", "sectRead", Cyl, Head,
            Sector, buflen, static_cast<int>(t->sectsize));
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }

    // Reported on every read; disk/image.cpp drops it as chatter.
    say("Reading C:%d/H:%d/S:%d, len=%d, offset=0x%08x", Cyl, Head, Sector, buflen, entry);
    // An unavailable sector has no record data to seek to.
    if (entry == IMD_UNAVAILABLE) {
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_OK;
    }
    FILE* f = myDisk->file;
    uint8_t type = 0;
    // Seeks one byte back from the stored offset to reread the type byte, so the flags follow what
    // the file holds now.
    if (sim_fseek(f, static_cast<long>(entry) - 1, SEEK_SET) != 0 || sim_fread(&type, 1, 1, f) != 1) {
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_FAILED;
    }

    switch (type) {
    case SECT_RECORD_UNAVAILABLE:
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_OK;
    case SECT_RECORD_NORM:
    case SECT_RECORD_NORM_DAM:
    case SECT_RECORD_NORM_ERR:
    case SECT_RECORD_NORM_DAM_ERR:
        if (sim_fread(buf, 1, t->sectsize, f) != t->sectsize) {
            *flags |= IMD_DISK_IO_ERROR_GENERAL;
            return IMD_FAILED;
        }
        break;
    case SECT_RECORD_NORM_COMP:
    case SECT_RECORD_NORM_DAM_COMP:
    case SECT_RECORD_NORM_COMP_ERR:
    case SECT_RECORD_NORM_DAM_COMP_ERR: {
        uint8_t fill = 0;
        if (sim_fread(&fill, 1, 1, f) != 1) {
            *flags |= IMD_DISK_IO_ERROR_GENERAL;
            return IMD_FAILED;
        }
        // A compressed record fills the whole sector with its one byte.
        std::memset(buf, fill, t->sectsize);
        *flags |= IMD_DISK_IO_COMPRESSED;
        break;
    }
    default:
        // The file changed under the description; nothing was read.
        say("ERROR: unrecognized sector record type %d", type);
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_FAILED;
    }
    // Types 5 to 8 carry the data-error mark.
    if (type >= SECT_RECORD_NORM_ERR)
        *flags |= IMD_DISK_IO_ERROR_CRC;
    if (type == SECT_RECORD_NORM_DAM || type == SECT_RECORD_NORM_DAM_COMP || type == SECT_RECORD_NORM_DAM_ERR ||
        type == SECT_RECORD_NORM_DAM_COMP_ERR)
        *flags |= IMD_DISK_IO_DELETED_ADDR_MARK;
    *readlen = t->sectsize;
    return IMD_OK;
}

int sectWrite(DISK_INFO* myDisk, unsigned Cyl, unsigned Head, unsigned Sector, unsigned char* buf,
              unsigned buflen, unsigned* flags, unsigned* writelen)
{
    unsigned spareFlags = 0;
    unsigned spareLen = 0;
    if (flags == nullptr)
        flags = &spareFlags;
    if (writelen == nullptr)
        writelen = &spareLen;

    *writelen = 0;
    // The caller's flags choose the record type: the CRC and deleted-mark bits choose the matching
    // type, and the general-error bit refuses the write.
    const unsigned marks = *flags;
    const TRACK_INFO* t = find_track(myDisk, Cyl, Head);
    const uint32_t entry = t ? sector_entry(*t, Sector) : 0;
    if (entry == 0) {
        *flags = IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    // A write-locked image is refused before any byte is written.
    if (myDisk->flags & FD_FLAG_WRITELOCK) {
        say("%s\n", WRITE_LOCK_MSG);
        *flags = IMD_DISK_IO_ERROR_WPROT;
        return IMD_REFUSED;
    }
    if (buf == nullptr || t->sectsize > buflen) {
        say("%s: user buffer too short [buflen %i < sectsize %i]\n", "sectWrite", static_cast<int>(buflen),
            static_cast<int>(t->sectsize));
        *flags = IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    // Records are replaced in place, so only a record with data can be
    // written, and only as another record with data: an unavailable record
    // has no room, and writing one would shift the rest of the image.
    if (entry == IMD_UNAVAILABLE || (marks & IMD_DISK_IO_ERROR_GENERAL)) {
        say("sectWrite: C:%d/H:%d/S:%d: cannot write an unavailable-data sector in place", Cyl, Head, Sector);
        *flags = IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }

    // Plain data unless a mark was asked for; with both marks, type 7.
    uint8_t type = SECT_RECORD_NORM;
    const bool crc = marks & IMD_DISK_IO_ERROR_CRC;
    const bool dam = marks & IMD_DISK_IO_DELETED_ADDR_MARK;
    if (crc && dam)
        type = SECT_RECORD_NORM_DAM_ERR;
    else if (crc)
        type = SECT_RECORD_NORM_ERR;
    else if (dam)
        type = SECT_RECORD_NORM_DAM;

    FILE* f = myDisk->file;
    // Overwrites the type byte and the sector's data bytes where they lie, then flushes so later
    // reads see the new data.
    if (sim_fseek(f, static_cast<long>(entry) - 1, SEEK_SET) != 0 || !write_all(&type, 1, f) ||
        !write_all(buf, t->sectsize, f) || std::fflush(f) != 0) {
        say("sectWrite: C:%d/H:%d/S:%d: write to the disk image failed", Cyl, Head, Sector);
        *flags = IMD_DISK_IO_ERROR_GENERAL;
        return IMD_FAILED;
    }
    *writelen = t->sectsize;
    return IMD_OK;
}

int trackWrite(DISK_INFO* myDisk, unsigned Cyl, unsigned Head, unsigned numSectors, unsigned sectorLen,
               unsigned char* sectorMap, unsigned char mode, unsigned char fillbyte, unsigned* flags)
{
    unsigned spareFlags = 0;
    if (flags == nullptr)
        flags = &spareFlags;
    if (myDisk == nullptr) {
        *flags = IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    *flags = 0;
    // A write-locked image cannot be formatted either.
    if (myDisk->flags & FD_FLAG_WRITELOCK) {
        say("Disk write-protected, cannot format tracks.");
        *flags |= IMD_DISK_IO_ERROR_WPROT;
        return IMD_REFUSED;
    }

    // Refuse before anything is cut: the track must be one this module can
    // parse back, or the image would stop opening.
    const unsigned code = sectorLen & 0xFF;
    // The start that diskParse will compute for this map: the lower of the sector count and the
    // smallest number in it.
    const unsigned lowest =
        (sectorMap != nullptr && numSectors > 0 && numSectors <= MAX_SPT)
            ? std::min<unsigned>(numSectors, *std::min_element(sectorMap, sectorMap + numSectors))
            : 0;
    bool mapFits = numSectors <= MAX_SPT && (numSectors == 0 || sectorMap != nullptr);
    // Every sector number must fall fewer than 26 above that start, the same test diskParse
    // applies.
    for (unsigned i = 0; mapFits && i < numSectors; ++i)
        mapFits = sectorMap[i] - lowest < MAX_SPT;
    if (Cyl >= MAX_CYL || Head >= MAX_HEAD || code > MAX_SIZE_CODE || !mapFits) {
        say("SIM_IMD: ERROR: Not Formatting C:%d/H:%d, %u sectors of size code %u cannot be stored.\n", Cyl,
            Head, numSectors, code);
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }
    FILE* f = myDisk->file;
    if (f == nullptr) {
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_FAILED;
    }

    // Formatting C:0/H:0 begins a new disk: the file is cut just past the comment.
    if (Cyl == 0 && Head == 0) {
        // A new disk: everything after the comment goes.
        const long end = seek_past_comment(f);
        if (end < 0) {
            say("SIM_IMD: ERROR: Disk image has no comment terminator, cannot format.\n");
            *flags |= IMD_DISK_IO_ERROR_GENERAL;
            return IMD_FAILED;
        }
        // Flushed first, so buffered writes cannot land after the file is cut.
        std::fflush(f);
        if (ftruncate(fileno(f), end) != 0 || std::fseek(f, end, SEEK_SET) != 0) {
            say("SIM_IMD: ERROR: cannot cut the disk image for formatting.\n");
            *flags |= IMD_DISK_IO_ERROR_GENERAL;
            return IMD_FAILED;
        }
        std::fflush(f);
        // Parsed again, so the description drops the tracks that were cut; a file that ends at the
        // comment parses as zero tracks.
        diskParse(myDisk, 0);
    }

    // The same track is never appended twice.
    if (find_track(myDisk, Cyl, Head) != nullptr) {
        say("SIM_IMD: ERROR: Not Formatting C:%d/H:%d, track already exists.\n", Cyl, Head);
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_REFUSED;
    }

    // Header order: mode, cylinder, head, sector count, size code.
    const std::array<uint8_t, 5> header{mode, static_cast<uint8_t>(Cyl), static_cast<uint8_t>(Head),
                                        static_cast<uint8_t>(numSectors), static_cast<uint8_t>(code)};
    // Room for the largest sector plus its type byte, so any accepted size code fits.
    std::array<uint8_t, (128u << MAX_SIZE_CODE) + 1> record{};
    const std::size_t dataLen = 128u << code;
    record[0] = SECT_RECORD_NORM;
    std::memset(record.data() + 1, fillbyte, dataLen);

    // The new track is appended at the end of the file, after any tracks already there.
    bool ok = std::fseek(f, 0, SEEK_END) == 0 && write_all(header.data(), header.size(), f) &&
              write_all(sectorMap, numSectors, f);
    for (unsigned i = 0; ok && i < numSectors; ++i)
        ok = write_all(record.data(), dataLen + 1, f);
    // The flush is tried even after a failed write, and either failure fails the format.
    ok = std::fflush(f) == 0 && ok;
    if (!ok) {
        say("SIM_IMD: ERROR: writing track C:%d/H:%d failed.\n", Cyl, Head);
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_FAILED;
    }

    // Parsed again from just past the comment, so the new track's offsets enter the description.
    if (seek_past_comment(f) < 0 || diskParse(myDisk, 0) != IMD_OK) {
        *flags |= IMD_DISK_IO_ERROR_GENERAL;
        return IMD_FAILED;
    }
    return IMD_OK;
}

int diskCreate(FILE* fileref, const char* ctlr_comment)
{
    if (fileref == nullptr)
        return IMD_FAILED;
    say("SIM_IMD: Starting\n");
    // Rewinds and flushes, then truncates to zero, so the new image starts from an empty file.
    std::rewind(fileref);
    say("SIM_IMD: Rewound\n");
    std::fflush(fileref);
    if (ftruncate(fileno(fileref), 0) != 0) {
        say("SIM_IMD: ERROR: cannot write the disk image.\n");
        return IMD_FAILED;
    }
    say("SIM_IMD: At test comment\n");

    // The header lines, the build's time stamp and version, the caller's comment, and then the 1A
    // that ends the comment.
    const int put = std::fprintf(fileref, "IMD SIMH %s %s\nTest Comment\n\nvorn revision %s\n%s\n%c", __DATE__,
                                 __TIME__, VORN_VERSION, ctlr_comment ? ctlr_comment : "", COMMENT_END);
    if (put < 0 || std::fflush(fileref) != 0) {
        say("SIM_IMD: ERROR: cannot write the disk image.\n");
        return IMD_FAILED;
    }

    say("SIM_IMD: At open IMD stage\n");
    // The stream now sits just past the 1A, so this parse gives an empty description to format
    // into.
    DiskPtr disk = open_description(fileref, 0);
    if (!disk) {
        say("SIM_IMD: Error opening disk for format.\n");
        return IMD_FAILED;
    }

    say("SIM_IMD: At FORMAT IMD stage\n");
    say("SIM_IMD: Formatting disk in Lynx 40 track SS/SD Format.\n");
    std::array<unsigned char, LYNX_SECTS> sectorMap{};
    for (unsigned i = 0; i < LYNX_SECTS; ++i)
        sectorMap[i] = static_cast<unsigned char>(i + 1);
    unsigned formatted = 0;
    // Formats cylinders from 0 upward, on head 0 only, and stops at the first track that fails.
    for (unsigned cyl = 0; cyl < LYNX_CYLS; ++cyl) {
        unsigned flags = 0;
        if (trackWrite(disk.get(), cyl, 0, LYNX_SECTS, LYNX_SIZE_CODE, sectorMap.data(), LYNX_MODE, LYNX_FILL, &flags) !=
            IMD_OK) {
            say("SIM_IMD: Error formatting a track\n");
            say("SIM_IMD: error formatting disk.\n");
            break;
        }
        ++formatted;
    }
    // Completion is reported only when every cylinder was formatted.
    if (formatted == LYNX_CYLS)
        say("\nSIM_IMD: Format Complete.\n");

    say("SIM_IMD: At disk CLose.\n");
    // Only the description is freed; the stream stays open for the caller.
    disk.reset();
    return formatted == LYNX_CYLS ? IMD_OK : IMD_FAILED;
}
