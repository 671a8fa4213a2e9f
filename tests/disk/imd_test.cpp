// Parsing, sector access, formatting and creation of IMD images, including
// images that are damaged or built to mislead the parser.
#include "imd_fixture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <unistd.h>

using namespace imdtest;

namespace {

// Holds the outcome of one sectRead call so a test can compare status, flags, length and bytes in
// a single value.
struct ReadResult {
    int rc;
    // Set to 0xFFFF before the call, so a test can see whether sectRead wrote it.
    unsigned flags;
    unsigned len;
    // Starts as a buffer of 0xAA bytes and is trimmed to the length sectRead reported.
    Bytes data;
};

// Reads one sector through the real entry point with stdout captured, so its messages do not reach
// the test log. The result holds only as many bytes as sectRead reported in len. A refused read is
// expected to report 0, which gives empty data, and tests compare that with Bytes().
ReadResult readSector(DISK_INFO* d, unsigned cyl, unsigned head, unsigned sector, unsigned buflen = 8192)
{
    ReadResult r{0, 0xFFFF, 0xFFFF, Bytes(buflen, 0xAA)};
    captured([&] { r.rc = sectRead(d, cyl, head, sector, r.data.data(), buflen, &r.flags, &r.len); });
    r.data.resize(r.len);
    return r;
}

// Builds the bytes appendTrack writes for a full data record, so a read can be checked against
// what went into the image.
Bytes patternSector(unsigned cyl, unsigned head, unsigned sector, unsigned size)
{
    Bytes b(size);
    for (unsigned i = 0; i < size; ++i)
        b[i] = pattern(cyl, head, sector, i);
    return b;
}

// One single-sided track of ten 256-byte sectors numbered 1..10.
Track plainTrack(uint8_t cyl)
{
    Track t;
    t.cyl = cyl;
    // Size code 1 gives 128 << 1 = 256-byte sectors. The types stay empty, so every record is type
    // 1 and holds full pattern data.
    t.code = 1;
    t.sectors = numbered(1, 10);
    return t;
}

// Each test opens an image through open(), which keeps the temporary file, the parsed disk and
// everything diskOpen printed.
class Imd : public testing::Test {
protected:
    // Declared before disk, so members are destroyed in reverse order and the disk is closed
    // before its file.
    FilePtr file;
    DiskPtr disk;
    // Stdout captured during the last diskOpen, including its step and trace banners.
    std::string out;

    void open(const Bytes& img)
    {
        file = fileWith(img);
        // ASSERT_TRUE in a void helper returns only from open. Callers still check disk themselves
        // before using it.
        ASSERT_TRUE(file);
        // The file is already positioned just past the comment terminator, as diskOpen expects.
        out = captured([&] { disk.reset(diskOpen(file.get(), 0)); });
    }
};

// ---------------------------------------------------------------- parsing

TEST_F(Imd, TrackNumberedFromOneMapsSectorTenToEntryNine)
{
    open(image({plainTrack(0)}));
    ASSERT_TRUE(disk);
    // track is indexed [cylinder][head].
    const TRACK_INFO& t = disk->track[0][0];
    EXPECT_EQ(t.start_sector, 1);
    EXPECT_EQ(t.nsects, 10);
    EXPECT_EQ(t.sectsize, 256u);
    EXPECT_EQ(disk->ntracks, 1u);
    // Sector 10's data start just after its type byte at the end of the file.
    const std::size_t fileLen = image({plainTrack(0)}).size();
    // Sector 10 maps to entry 10 - start_sector = 9. Its record is the last in the file, so its
    // data are the final 256 bytes.
    EXPECT_EQ(t.sectorOffsetMap[9], fileLen - 256);

    ReadResult r = readSector(disk.get(), 0, 0, 10);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.data, patternSector(0, 0, 10, 256));

    std::string msg;
    unsigned flags = 0, len = 7;
    std::array<unsigned char, 256> buf{};
    // Sector 11 lies past the ten-sector count. The read is refused with 66, flag 0x01, len
    // cleared to 0 and one banner.
    msg = captured([&] { r.rc = sectRead(disk.get(), 0, 0, 11, buf.data(), buf.size(), &flags, &len); });
    EXPECT_EQ(r.rc, 66);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(msg, banner("invalid sector"));
}

TEST_F(Imd, OpenShowsItsStepsAndTraceOnlyWhenAsked)
{
    // Even with tracing off, diskOpen prints two step banners.
    open(image({plainTrack(0)}));
    EXPECT_EQ(out, banner("SIM_IMD: In diskOpen") + banner("SIM_IMD: After malloc"));

    // debug_txt is a global switch, so it is reset right after the open to keep later tests quiet.
    debug_txt = 1;
    open(image({plainTrack(0)}));
    debug_txt = 0;
    EXPECT_NE(out.find(banner("SIM_IMD: ok in scan loop")), std::string::npos);
    // The head is shown both as the raw byte and, in parentheses, as a second value. Both are 0
    // for this track.
    EXPECT_NE(out.find(banner("Mode=0, Cyl=0, Head=0(0), #sectors=10, sectsize=1 (256 bytes)")), std::string::npos);
    EXPECT_NE(out.find(banner(", Start Sector=1")), std::string::npos);
    EXPECT_NE(out.find(banner("Processed 10 sectors")), std::string::npos);
}

TEST_F(Imd, HeadAndCylinderMapsAndTwoSides)
{
    Track side0 = plainTrack(1);
    // Bit 6 adds a head map and bit 7 adds a cylinder map after the sector map. 0xC0 sets both on
    // physical head 0.
    side0.head = 0xC0; // both maps follow
    side0.headMap = Bytes(10, 1);
    // Logical cylinders 40..49. Sector 4 is map entry 3, so its logical cylinder is 43.
    side0.cylMap = numbered(40, 10);
    Track side1 = plainTrack(1);
    side1.head = 1;
    // Two records of cylinder 1, one per head, make two tracks and two sides.
    open(image({side0, side1}));
    ASSERT_TRUE(disk);
    EXPECT_EQ(imdGetSides(disk.get()), 2);
    EXPECT_EQ(disk->ntracks, 2u);
    EXPECT_EQ(disk->track[1][0].logicalHead[3], 1);
    EXPECT_EQ(disk->track[1][0].logicalCyl[3], 43);
    EXPECT_EQ(disk->track[1][1].logicalHead[3], 1);
    // Without maps the logical values come from the header itself: head 1, cylinder 1.
    EXPECT_EQ(disk->track[1][1].logicalCyl[3], 1);
    // The pattern uses the physical head bit, so side 0 reads pattern(1, 0, ...) despite its
    // logical head of 1.
    EXPECT_EQ(readSector(disk.get(), 1, 0, 4).data, patternSector(1, 0, 4, 256));
    EXPECT_EQ(readSector(disk.get(), 1, 1, 4).data, patternSector(1, 1, 4, 256));
}

TEST_F(Imd, StartSectorIsAtMostTheSectorCount)
{
    // Sectors 20..22 on a three-sector track index the map from 3.
    Track t = plainTrack(0);
    // The lowest number, 20, exceeds the count of 3, and the start sector comes out as the count.
    // The sector order in the map does not affect it.
    t.sectors = {21, 20, 22};
    open(image({t}));
    ASSERT_TRUE(disk);
    // With start 3 and count 3, the sector must satisfy sector - 3 < 3, so 20 gives 17 and is
    // refused.
    EXPECT_EQ(disk->track[0][0].start_sector, 3);
    // Sector numbers above the count are refused, as for any track.
    EXPECT_EQ(readSector(disk.get(), 0, 0, 20).rc, 66);
}

TEST_F(Imd, BlankFileIsRefused)
{
    // No bytes are written. The seek leaves the position past the empty file's end.
    file = fileWith({});
    // The first read hits end of file, which is the condition diskOpen reports as a blank image.
    std::fgetc(file.get()); // sets the end-of-file indicator
    out = captured([&] { disk.reset(diskOpen(file.get(), 0)); });
    EXPECT_FALSE(disk);
    EXPECT_NE(out.find(banner("SIM_IMD: Disk image is blank, it must be formatted.")), std::string::npos);
    // The blank message comes from diskParse, and diskOpen still prints its after-parse banner
    // before failing.
    EXPECT_NE(out.find(banner("SIM_IMD: after diskParse")), std::string::npos);
}

TEST_F(Imd, MissingArgumentsAreRefused)
{
    // A null file makes diskOpen return no disk.
    captured([&] { disk.reset(diskOpen(nullptr, 0)); });
    EXPECT_FALSE(disk);
    // Functions that return a status use 70 for missing arguments, the sector-level ones use 66,
    // and the two queries return 0.
    EXPECT_EQ(diskParse(nullptr, 0), 70);
    EXPECT_EQ(diskClose(nullptr), 70);
    DISK_INFO* none = nullptr;
    // A pointer to a null disk is refused like a null pointer.
    EXPECT_EQ(diskClose(&none), 70);
    EXPECT_EQ(imdGetSides(nullptr), 0);
    EXPECT_EQ(imdIsWriteLocked(nullptr), 0);
    // The sector calls fail with 66 and still set flag 0x01. sectRead also clears len.
    EXPECT_EQ(sectSeek(nullptr, 0, 0), 66);
    unsigned flags = 0, len = 9;
    std::array<unsigned char, 128> buf{};
    EXPECT_EQ(sectRead(nullptr, 0, 0, 1, buf.data(), buf.size(), &flags, &len), 66);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_EQ(len, 0u);
    flags = 0;
    EXPECT_EQ(sectWrite(nullptr, 0, 0, 1, buf.data(), buf.size(), &flags, &len), 66);
    EXPECT_EQ(flags, 0x01u);
    flags = 0;
    EXPECT_EQ(trackWrite(nullptr, 0, 0, 1, 0, buf.data(), 0, 0xE5, &flags), 66);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_EQ(diskCreate(nullptr, "x"), 70);
}

TEST_F(Imd, CloseFreesAndClearsThePointer)
{
    open(image({plainTrack(0)}));
    // Released so the fixture's DiskPtr does not close the disk a second time.
    DISK_INFO* d = disk.release();
    // diskClose takes the address of the pointer so it can null it after freeing.
    EXPECT_EQ(diskClose(&d), 0);
    EXPECT_EQ(d, nullptr);
    // The cleared pointer makes a second close fail with 70 instead of freeing twice.
    EXPECT_EQ(diskClose(&d), 70);
}

// Every record type reads with its status bits; compressed ones lock the image.
TEST_F(Imd, RecordTypesReadWithTheirStatus)
{
    // Expected result for one record type when it is placed at sector 5.
    struct Case {
        uint8_t type;
        unsigned flags;
        bool data;       // full sector of pattern bytes
        bool compressed; // sector of the fill byte
    };
    // Odd types carry a full sector and even types from 2 carry one fill byte. Status bits: 0x01
    // unavailable, 0x08 compressed, 0x04 for types 3 and 4, 0x02 for types 5 and 6. Example: type
    // 7 gives 0x04|0x02 = 0x06, and type 8 adds 0x08 to make 0x0E.
    const Case cases[] = {
        {0, 0x01, false, false}, {1, 0x00, true, false}, {2, 0x08, false, true},
        {3, 0x04, true, false},  {4, 0x0C, false, true}, {5, 0x02, true, false},
        {6, 0x0A, false, true},  {7, 0x06, true, false}, {8, 0x0E, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        Track t = plainTrack(0);
        t.types = Bytes(10, 1);
        // Sector 5 is map entry 4, so types[4] sets its record.
        t.types[4] = c.type;
        open(image({t}));
        ASSERT_TRUE(disk);
        // A single compressed record anywhere makes imdIsWriteLocked report 1.
        EXPECT_EQ(imdIsWriteLocked(disk.get()), c.compressed ? 1 : 0);
        const ReadResult r = readSector(disk.get(), 0, 0, 5);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.flags, c.flags);
        // A compressed sector reads back as 256 copies of its one stored byte, and an unavailable
        // one reads back as nothing.
        const Bytes expect = c.data         ? patternSector(0, 0, 5, 256)
                             : c.compressed ? Bytes(256, pattern(0, 0, 5, 0))
                                            : Bytes();
        EXPECT_EQ(r.data, expect);
        // Neighbours are unaffected.
        EXPECT_EQ(readSector(disk.get(), 0, 0, 6).data, patternSector(0, 0, 6, 256));
    }
}

TEST_F(Imd, CompressedImageIsWriteLocked)
{
    Track t = plainTrack(0);
    t.types = Bytes(10, 1);
    // Sector 1 becomes a two-byte compressed record. Sector 3, written below, is an ordinary data
    // record and is still refused.
    t.types[0] = 2;
    const Bytes img = image({t});
    open(img);
    ASSERT_TRUE(disk);
    EXPECT_NE(out.find(banner("Disk write-protected because the image contains compressed sectors. Use IMDU to "
                              "uncompress.")),
              std::string::npos);

    std::array<unsigned char, 256> buf{};
    unsigned flags = 0, len = 0;
    int rc = 0;
    std::string msg = captured([&] { rc = sectWrite(disk.get(), 0, 0, 3, buf.data(), buf.size(), &flags, &len); });
    EXPECT_EQ(rc, 66);
    // Flag 0x10 marks the write-protect refusal, as distinct from 0x01.
    EXPECT_EQ(flags, 0x10u);
    EXPECT_EQ(msg, banner("Disk write-protected because the image contains compressed sectors. Use IMDU to "
                          "uncompress.\n"));

    // Formatting a new cylinder is refused the same way while the image is locked.
    msg = captured([&] { rc = trackWrite(disk.get(), 1, 0, 10, 1, buf.data(), 0, 0xE5, &flags); });
    EXPECT_EQ(rc, 66);
    EXPECT_EQ(flags, 0x10u);
    EXPECT_EQ(msg, banner("Disk write-protected, cannot format tracks."));
    // Neither refused call changed a byte of the file.
    EXPECT_EQ(contents(file.get()), img);
}

TEST_F(Imd, SectSeekFindsOnlyFormattedTracks)
{
    // A record with zero sectors leaves cylinder 1 present in the file but not seekable.
    Track empty = plainTrack(1);
    empty.sectors.clear();
    open(image({plainTrack(0), empty, plainTrack(2)}));
    ASSERT_TRUE(disk);
    struct Case {
        unsigned cyl, head;
        int rc;
    };
    // Each case is {cylinder, head, expected status}. Cylinder 3 has no record, cylinder 79 has
    // none either, and 1000 lies far outside the table. Only cylinders 0 and 2 succeed.
    const Case cases[] = {{0, 0, 0}, {1, 0, 66}, {2, 0, 0}, {3, 0, 66}, {0, 1, 66}, {79, 0, 66}, {1000, 0, 66}};
    for (const Case& c : cases)
        EXPECT_EQ(sectSeek(disk.get(), c.cyl, c.head), c.rc) << c.cyl << "/" << c.head;
}

// ---------------------------------------------------------------- hostile images

TEST_F(Imd, DamagedImagesFailToOpen)
{
    // Two intact tracks. Every case damages or replaces the second, so messages name track 1.
    const Bytes good = image({plainTrack(0), plainTrack(1)});
    struct Case {
        const char* what;
        Bytes img;
        const char* message; // shown whether or not tracing is on; null: none particular
    };
    // Removes bytes from the end, all of which lie in track 1. cut(257) drops the tenth record's
    // type byte and its 256 data bytes.
    auto cut = [&](std::size_t drop) { return Bytes(good.begin(), good.end() - drop); };
    // Removes the final byte, which for a one-sector compressed track is its fill byte.
    auto dropLast = [](Bytes b) {
        b.pop_back();
        return b;
    };
    // Keeps a good cylinder 0 and appends the altered track, so every failure is met on the second
    // record.
    auto with = [](Track t, auto change) {
        change(t);
        return image({plainTrack(0), t});
    };
    // Track 1 occupies a 5-byte header, a 10-byte sector map and ten 257-byte records. Example: 5
    // + 10 + 2570 = 2585 bytes before the end.
    const std::size_t track1 = good.size() - (5 + 10 + 10 * 257);
    // Only three of the five header bytes survive.
    Bytes partialHeader(good.begin(), good.begin() + track1 + 3);
    const Case cases[] = {
        {"data cut short", cut(100), "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"type byte missing", cut(257), "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"partial header", partialHeader, "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"sector map cut", Bytes(good.begin(), good.begin() + track1 + 8),
         "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"head map past end",
         [&] {
             // The head-map case: a header with bit 6 set and a full sector map, but only 3 of the
             // 10 head-map bytes.
             Bytes b(good.begin(), good.begin() + track1);
             b.insert(b.end(), {0, 1, 0x40, 10, 1});
             Bytes m = numbered(1, 10);
             b.insert(b.end(), m.begin(), m.end());
             b.insert(b.end(), {0, 0, 0});
             return b;
         }(),
         "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"cylinder map past end",
         [&] {
             // The cylinder-map case: both map bits set and the full head map present, but only 3
             // of the 10 cylinder-map bytes.
             Bytes b(good.begin(), good.begin() + track1);
             b.insert(b.end(), {0, 1, 0xC0, 10, 1});
             Bytes m = numbered(1, 10);
             b.insert(b.end(), m.begin(), m.end());
             b.insert(b.end(), 10, 0); // head map
             b.insert(b.end(), {1, 1, 1});
             return b;
         }(),
         "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"compressed fill byte missing", dropLast(with(plainTrack(1), [](Track& t) {
             // One compressed sector, so dropping the last byte removes exactly its fill byte.
             t.sectors = {1};
             t.types = {2};
         })),
         "SIM_IMD: ERROR: Disk image truncated in track 1."},
        {"cylinder 80", with(plainTrack(80), [](Track&) {}), "SIM_IMD: Corrupt header."},
        {"size code 7", with(plainTrack(1), [](Track& t) { t.code = 7; }), "SIM_IMD: Corrupt header."},
        {"27 sectors", with(plainTrack(1), [](Track& t) { t.sectors = numbered(1, 27); }),
         "SIM_IMD: ERROR: 27 sectors on track 1, at most 26 are supported."},
        {"255 sectors, short file", with(plainTrack(1), [](Track& t) { t.nsectsOverride = 255; }),
         "SIM_IMD: ERROR: 255 sectors on track 1, at most 26 are supported."},
        {"record type 9", with(plainTrack(1), [](Track& t) {
             // Record type 9 is beyond the known range. appendTrack writes no data for it, and the
             // parser must still refuse it.
             t.types = Bytes(10, 1);
             t.types[3] = 9;
         }),
         "SIM_IMD: ERROR: unrecognized sector record type 9"},
        {"record type 255", with(plainTrack(1), [](Track& t) {
             // Type 255 is placed on the last sector, so every earlier record parses first.
             t.types = Bytes(10, 1);
             t.types[9] = 255;
         }),
         "SIM_IMD: ERROR: unrecognized sector record type 255"},
        {"compressed sector 26 above the lowest", with(plainTrack(1), [](Track& t) {
             // With lowest sector 1, sector 27 needs map entry 26. That entry is refused, and for
             // a compressed record the message appears even without tracing.
             t.sectors = {1, 27};
             t.types = {1, 2};
         }),
         "SIM_IMD: ERROR: Illegal sector offset 26"},
        {"data sector 26 above the lowest", with(plainTrack(1), [](Track& t) { t.sectors = {1, 27}; }), nullptr},
        {"unavailable sector 200 above the lowest", with(plainTrack(1), [](Track& t) {
             // Sector 0 is the lowest, and unavailable sector 200 would need entry 200. This must
             // fail even though the record stores no data.
             t.sectors = {0, 200};
             t.types = {1, 0};
         }),
         nullptr},
    };
    // Every case must fail to open, and the after-parse banner must appear either way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.img);
        EXPECT_FALSE(disk);
        if (c.message) {
            EXPECT_NE(out.find(banner(c.message)), std::string::npos) << out;
        }
        EXPECT_NE(out.find(banner("SIM_IMD: after diskParse")), std::string::npos);
    }
}

// Damage anywhere in an image: whatever opens must answer every request with
// one of its results and never hand back more than the buffer holds.
TEST_F(Imd, RandomDamageStaysInsideTheTables)
{
    Track mapped = plainTrack(1);
    // 0xC1 puts this track on head 1 with both maps present.
    mapped.head = 0xC1;
    mapped.headMap = Bytes(10, 1);
    mapped.cylMap = Bytes(10, 1);
    // All nine record types on one track, so damage can land in any kind of record.
    mapped.types = {1, 2, 0, 3, 4, 5, 6, 7, 8, 1};
    Track small = plainTrack(0);
    // Size code 0 gives 128-byte sectors, so one image mixes two sector sizes.
    small.code = 0;
    const Bytes good = image({small, mapped});
    uint32_t x = 1;
    // A fixed-seed linear congruential generator makes every round repeatable from its number. The
    // shift drops the low bits, which vary least.
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int round = 0; round < 1000; ++round) {
        Bytes img = good;
        for (int hits = 1 + round % 3; hits > 0; --hits) {
            // Damage falls only after the comment terminator, so diskOpen always reaches the track
            // records. One to three bytes are hit per round.
            const std::size_t at = kComment.size() + 1 + next() % (img.size() - kComment.size() - 1);
            img[at] = static_cast<uint8_t>(next());
        }
        // Every fourth round also truncates. The length keeps at least the comment and 0x1A and
        // may stay at its full size.
        if (round % 4 == 0)
            img.resize(kComment.size() + 1 + next() % (img.size() - kComment.size()));
        open(img);
        // Images that fail to open pass. Only opened ones are probed.
        if (!disk)
            continue;
        std::string bad;
        captured([&] {
            for (unsigned cyl = 0; cyl < 3; ++cyl) {
                for (unsigned head = 0; head < 3; ++head) {
                    for (unsigned sector = 0; sector < 30; ++sector) {
                        std::array<unsigned char, 1024> buf{};
                        unsigned flags = 0, len = 0;
                        // The buffer holds 1024 zeroed bytes but only 300 are offered, so any byte
                        // written past 300 shows up as an overrun.
                        const int rc = sectRead(disk.get(), cyl, head, sector, buf.data(), 300, &flags, &len);
                        // Allowed outcomes are 0, 66 or 70. The reported length must fit in 300
                        // bytes and must be 0 on any failure.
                        const bool ok = (rc == 0 || rc == 66 || rc == 70) && len <= 300 && (rc == 0 || len == 0) &&
                                        std::all_of(buf.begin() + 300, buf.end(), [](unsigned char b) { return b == 0; });
                        // Only the first bad request is kept, so the failure message names one
                        // cylinder, head and sector.
                        if (!ok && bad.empty()) {
                            char what[80];
                            std::snprintf(what, sizeof what, "C%u/H%u/S%u rc %d len %u", cyl, head, sector, rc, len);
                            bad = what;
                        }
                    }
                }
            }
        });
        ASSERT_EQ(bad, "") << "round " << round;
    }
}

TEST_F(Imd, IllegalOffsetOfADataSectorIsTraced)
{
    Track t = plainTrack(1);
    // Sector 27 with lowest 1 needs entry 26. This is a data record, so the open fails with or
    // without tracing.
    t.sectors = {1, 27};
    for (int on : {0, 1}) {
        debug_txt = on;
        open(image({t}));
        debug_txt = 0;
        EXPECT_FALSE(disk);
        // The offset message for a data record appears only when tracing is on.
        EXPECT_EQ(out.find(banner("SIM_IMD: ERROR: Illegal sector offset 26")) != std::string::npos, on == 1);
    }
}

TEST_F(Imd, RequestsOutsideTheTablesAreRefused)
{
    // 100 records of cylinder 0 make ntracks larger than the table's 80 cylinders.
    std::vector<Track> tracks(100, plainTrack(0));
    Track sparse = plainTrack(0);
    sparse.sectors = {3, 4, 6}; // start 3: 1, 2 lie below it, 5 is missing
    // The last record of cylinder 0 is the one the table keeps. The reads at the end show sector 5
    // missing even though the earlier records have it.
    tracks.push_back(sparse);
    open(image(tracks));
    ASSERT_TRUE(disk);
    // ntracks counts records, so it is no bound on cylinder numbers. Cylinder 1 is still
    // unformatted.
    ASSERT_EQ(disk->ntracks, 101u);

    struct Case {
        const char* what;
        unsigned cyl, head, sector;
        const char* message;
    };
    // Out-of-range cylinders and heads are refused silently. Sector numbers outside the track
    // print "invalid sector". Example: start 3 and count 3 accept only 3..5, so 2 and 6 fail.
    const Case cases[] = {
        {"cylinder past the table", 90, 0, 3, nullptr},
        {"cylinder never formatted", 40, 0, 3, nullptr},
        {"cylinder 1 of an image of cylinder-0 records only", 1, 0, 3, nullptr},
        {"second head of a single-sided image", 0, 1, 3, nullptr},
        {"huge head", 0, 0xFFFFFFFF, 3, nullptr},
        {"sector 0 below the lowest", 0, 0, 0, "invalid sector"},
        {"sector below the lowest", 0, 0, 2, "invalid sector"},
        {"sector above the count", 0, 0, 6, "invalid sector"},
        {"huge sector", 0, 0, 0xFFFFFFFF, "invalid sector"},
    };
    std::array<unsigned char, 256> untouched{};
    untouched.fill(0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the 0x5A fill, so a refused call that touched the buffer would
        // show.
        std::array<unsigned char, 256> buf = untouched;
        unsigned flags = 0, len = 3;
        int rc = 0;
        std::string msg =
            captured([&] { rc = sectRead(disk.get(), c.cyl, c.head, c.sector, buf.data(), buf.size(), &flags, &len); });
        EXPECT_EQ(rc, 66);
        EXPECT_EQ(flags, 0x01u);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(msg, c.message ? banner(c.message) : "");
        // Cleared so that 0x01 must come from sectWrite itself.
        flags = 0;
        msg = captured([&] { rc = sectWrite(disk.get(), c.cyl, c.head, c.sector, buf.data(), buf.size(), &flags, &len); });
        EXPECT_EQ(rc, 66);
        EXPECT_EQ(flags, 0x01u);
        // The buffer is the write's source and must come back unchanged.
        EXPECT_EQ(buf, untouched);
    }
    // A sector within the count that is not on the track.
    EXPECT_EQ(readSector(disk.get(), 0, 0, 5).rc, 66);
    // Sector 5 gives index 5 - 3 = 2 within the count, but it has no record and is refused. Sector
    // 3 reads normally.
    EXPECT_EQ(readSector(disk.get(), 0, 0, 3).data, patternSector(0, 0, 3, 256));
}

TEST_F(Imd, ShortBuffersAreRefused)
{
    open(image({plainTrack(0)}));
    ASSERT_TRUE(disk);
    std::array<unsigned char, 256> buf{};
    unsigned flags = 0, len = 0;
    int rc = 0;
    // 255 is one byte short of the 256-byte sector, so nothing is copied.
    std::string msg = captured([&] { rc = sectRead(disk.get(), 0, 0, 2, buf.data(), 255, &flags, &len); });
    EXPECT_EQ(rc, 66);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_EQ(msg, banner("sectRead: Reading C:0/H:0/S:2, len=255: user buffer too short, need 256"));
    EXPECT_EQ(buf, decltype(buf){});

    // Snapshot of the file before the refused write.
    const Bytes before = contents(file.get());
    flags = 0;
    msg = captured([&] { rc = sectWrite(disk.get(), 0, 0, 2, buf.data(), 100, &flags, &len); });
    EXPECT_EQ(rc, 66);
    EXPECT_EQ(flags, 0x01u);
    // The write message ends in its own newline inside the banner, unlike the read message.
    EXPECT_EQ(msg, banner("sectWrite: user buffer too short [buflen 100 < sectsize 256]\n"));
    EXPECT_EQ(contents(file.get()), before);
}

TEST_F(Imd, ReadShowsWhereItReads)
{
    open(image({plainTrack(0)}));
    ASSERT_TRUE(disk);
    std::array<unsigned char, 300> buf{};
    unsigned flags = 0, len = 0;
    // Sector 2 is map entry 1. The offset points at the data, just past the type byte.
    const uint32_t entry = disk->track[0][0].sectorOffsetMap[1];
    char expect[80];
    // The trace shows the offset as eight hex digits.
    std::snprintf(expect, sizeof expect, "Reading C:0/H:0/S:2, len=300, offset=0x%08x", entry);
    EXPECT_EQ(captured([&] { sectRead(disk.get(), 0, 0, 2, buf.data(), buf.size(), &flags, &len); }), banner(expect));
}

// ---------------------------------------------------------------- writing

TEST_F(Imd, WrittenMarksBecomeRecordTypes)
{
    struct Case {
        unsigned marks;
        uint8_t type;
    };
    // Written flags 0x04 and 0x02 select types 3, 5 and 7 over plain type 1. The compressed bit
    // 0x08 is ignored, so 0x0E still gives type 7.
    const Case cases[] = {{0x00, 1}, {0x04, 3}, {0x02, 5}, {0x06, 7}, {0x08 | 0x06, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "marks " << c.marks);
        // A fresh image for each case, because each write changes the file.
        const Bytes img = image({plainTrack(0), plainTrack(1)});
        open(img);
        ASSERT_TRUE(disk);
        // Sector 7 on cylinder 1 is map entry 6.
        const uint32_t entry = disk->track[1][0].sectorOffsetMap[6];
        Bytes data(256);
        for (unsigned i = 0; i < 256; ++i)
            data[i] = static_cast<uint8_t>(255 - i);
        unsigned flags = c.marks, len = 0;
        EXPECT_EQ(sectWrite(disk.get(), 1, 0, 7, data.data(), 256, &flags, &len), 0);
        EXPECT_EQ(len, 256u);

        Bytes expect = img;
        // The type byte sits just before the data offset and is rewritten along with the 256
        // bytes.
        expect[entry - 1] = c.type;
        std::copy(data.begin(), data.end(), expect.begin() + entry);
        EXPECT_EQ(contents(file.get()), expect);

        const ReadResult r = readSector(disk.get(), 1, 0, 7);
        // Reading back reports only the two mark bits written, never the compressed bit.
        EXPECT_EQ(r.flags, c.marks & 0x06);
        EXPECT_EQ(r.data, data);
    }
}

TEST_F(Imd, UnavailableSectorsAreNotWrittenInPlace)
{
    Track t = plainTrack(0);
    t.types = Bytes(10, 1);
    // Sector 3 becomes an unavailable record with no data bytes to overwrite.
    t.types[2] = 0;
    const Bytes img = image({t});
    open(img);
    ASSERT_TRUE(disk);
    std::array<unsigned char, 256> buf{};
    struct Case {
        unsigned sector;
        unsigned marks;
    };
    // Sector 3 is refused because it holds no data. A write to sector 4 carrying flag 0x01 is
    // refused as well, alone or with the other marks.
    for (const Case& c : {Case{3, 0u}, Case{4, 0x01u}, Case{4, 0x07u}}) {
        unsigned flags = c.marks, len = 5;
        int rc = 0;
        captured([&] { rc = sectWrite(disk.get(), 0, 0, c.sector, buf.data(), buf.size(), &flags, &len); });
        EXPECT_EQ(rc, 66) << c.sector;
        EXPECT_EQ(flags, 0x01u);
        EXPECT_EQ(len, 0u);
    }
    // None of the refused writes changed the file.
    EXPECT_EQ(contents(file.get()), img);
}

TEST_F(Imd, FailedWriteIsReported)
{
    const Bytes img = image({plainTrack(0)});
    // mkstemp replaces the trailing X characters with a unique name and opens the file.
    char name[] = "/tmp/vorn-imd-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
        FilePtr w(fdopen(fd, "wb"));
        std::fwrite(img.data(), 1, img.size(), w.get());
    }
    // The image is reopened read-only, so the open works but any write fails.
    file.reset(std::fopen(name, "rb"));
    // The file is unlinked at once. The open handle keeps it readable until it is closed.
    std::remove(name);
    ASSERT_TRUE(file);
    // Positioned past the comment terminator, as fileWith does for other tests.
    std::fseek(file.get(), static_cast<long>(kComment.size() + 1), SEEK_SET);
    captured([&] { disk.reset(diskOpen(file.get(), 0)); });
    ASSERT_TRUE(disk);
    std::array<unsigned char, 256> buf{};
    unsigned flags = 0, len = 0;
    int rc = 0;
    captured([&] { rc = sectWrite(disk.get(), 0, 0, 1, buf.data(), buf.size(), &flags, &len); });
    // The failed file write returns 70 rather than the 66 of a refused request.
    EXPECT_EQ(rc, 70);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_EQ(len, 0u);
}

TEST_F(Imd, FormattingAppendsTracksAndRefusesExistingOnes)
{
    open(image({plainTrack(0), plainTrack(1), plainTrack(2), plainTrack(3)}));
    ASSERT_TRUE(disk);
    Bytes map = {7, 5, 6};
    unsigned flags = 0;
    int rc = 0;
    // Cylinder 3 head 0 is already in the file, so formatting it is refused and nothing is
    // written.
    std::string msg = captured([&] { rc = trackWrite(disk.get(), 3, 0, 3, 0, map.data(), 2, 0x11, &flags); });
    EXPECT_EQ(rc, 66);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_EQ(msg, banner("SIM_IMD: ERROR: Not Formatting C:3/H:0, track already exists.\n"));

    const Bytes before = contents(file.get());
    // Only the low byte of the size argument is used: 0x100 gives code 0 and 128-byte sectors. The
    // argument after the map, 2, becomes the record's mode byte.
    EXPECT_EQ(trackWrite(disk.get(), 4, 1, 3, 0x100, map.data(), 2, 0x11, &flags), 0); // low byte: code 0
    EXPECT_EQ(flags, 0u);
    Bytes expect = before;
    // The new record is appended: mode 2, cylinder 4, head 1, 3 sectors, code 0, then map 7, 5, 6.
    // Each sector follows as type 1 and 128 fill bytes.
    expect.insert(expect.end(), {2, 4, 1, 3, 0, 7, 5, 6});
    for (int s = 0; s < 3; ++s) {
        expect.push_back(1);
        expect.insert(expect.end(), 128, 0x11);
    }
    EXPECT_EQ(contents(file.get()), expect);
    EXPECT_EQ(disk->ntracks, 5u);
    EXPECT_EQ(imdGetSides(disk.get()), 2);
    // The lowest sector 5 exceeds the count of 3, so the start is 3, as on open.
    EXPECT_EQ(disk->track[4][1].start_sector, 3);
    EXPECT_EQ(readSector(disk.get(), 4, 1, 3).data, Bytes()); // 3 is the start but not on the track
    // Existing tracks still read after the append.
    EXPECT_EQ(readSector(disk.get(), 1, 0, 9).data, patternSector(1, 0, 9, 256));

    // Cylinder 0, head 0 starts a new disk.
    EXPECT_EQ(trackWrite(disk.get(), 0, 0, 3, 0, map.data(), 0, 0x22, &flags), 0);
    // Formatting cylinder 0 head 0 replaces the whole file with a new comment and this single
    // track.
    const Bytes after = contents(file.get());
    Bytes fresh(kComment.begin(), kComment.end());
    fresh.push_back(0x1A);
    fresh.insert(fresh.end(), {0, 0, 0, 3, 0, 7, 5, 6});
    for (int s = 0; s < 3; ++s) {
        fresh.push_back(1);
        fresh.insert(fresh.end(), 128, 0x22);
    }
    EXPECT_EQ(after, fresh);
    // The in-memory tables are reset too: one track, one side, and the old cylinder 1 gone.
    EXPECT_EQ(disk->ntracks, 1u);
    EXPECT_EQ(sectSeek(disk.get(), 1, 0), 66);
    EXPECT_EQ(imdGetSides(disk.get()), 1);
}

TEST_F(Imd, FormattingRefusesTracksItCouldNotReadBack)
{
    const Bytes img = image({plainTrack(0)});
    open(img);
    ASSERT_TRUE(disk);
    // 27 numbers, more than the at most 26 an open accepts. Most cases pass fewer sectors and fail
    // on another field.
    Bytes many = numbered(1, 27);
    Bytes spread = {1, 30};
    struct Case {
        const char* what;
        unsigned cyl, head, n, code;
        unsigned char* map;
    };
    // Each case breaks one rule the parser enforces on open. The last checks that validation comes
    // before the cylinder 0 reset.
    const Case cases[] = {
        {"cylinder 80", 80, 0, 3, 0, many.data()},  {"head 2", 1, 2, 3, 0, many.data()},
        {"27 sectors", 1, 0, 27, 0, many.data()},   {"size code 7", 1, 0, 3, 7, many.data()},
        {"no sector map", 1, 0, 3, 0, nullptr},     {"numbers 29 apart", 1, 0, 2, 0, spread.data()},
        {"cylinder 0 with a bad map", 0, 0, 2, 0, spread.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned flags = 0;
        int rc = 0;
        captured([&] { rc = trackWrite(disk.get(), c.cyl, c.head, c.n, c.code, c.map, 0, 0xE5, &flags); });
        EXPECT_EQ(rc, 66);
        EXPECT_EQ(flags, 0x01u);
        // A refused format leaves every byte as it was, including for cylinder 0, where the file
        // would otherwise be rewritten.
        EXPECT_EQ(contents(file.get()), img);
    }
}

// ---------------------------------------------------------------- creating

TEST(ImdCreate, LynxLayout)
{
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(f);
    // The old text must be overwritten, not appended to.
    std::fputs("old contents that must go", f.get());
    int rc = 0;
    const std::string out = captured([&] { rc = diskCreate(f.get(), "Lynx controller"); });
    EXPECT_EQ(rc, 0);

    // diskCreate reports each stage as it writes the comment, opens the new image, formats it and
    // closes it.
    const std::string expectOut =
        banner("SIM_IMD: Starting\n") + banner("SIM_IMD: Rewound\n") + banner("SIM_IMD: At test comment\n") +
        banner("SIM_IMD: At open IMD stage\n") + banner("SIM_IMD: In diskOpen") + banner("SIM_IMD: After malloc") +
        banner("SIM_IMD: At FORMAT IMD stage\n") +
        banner("SIM_IMD: Formatting disk in Lynx 40 track SS/SD Format.\n") +
        banner("\nSIM_IMD: Format Complete.\n") + banner("SIM_IMD: At disk CLose.\n");
    EXPECT_EQ(out, expectOut);

    const Bytes img = contents(f.get());
    const std::string text(img.begin(), img.end());
    // The comment ends at the first 0x1A byte.
    const std::size_t end = text.find('\x1A');
    ASSERT_NE(end, std::string::npos);
    const std::string comment = text.substr(0, end);
    EXPECT_EQ(comment.rfind("IMD SIMH ", 0), 0u);
    // The comment carries the date and time the module was built, as __DATE__ and __TIME__ write them.
    EXPECT_TRUE(std::regex_search(comment, std::regex("^IMD SIMH [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
        << comment;
    EXPECT_NE(comment.find("\nTest Comment\n\n"), std::string::npos);
    // The comment ends with the caller's text plus a newline: 15 characters and "\n" make the last
    // 16.
    EXPECT_EQ(comment.substr(comment.size() - 16), "Lynx controller\n");

    Bytes expect(img.begin(), img.begin() + static_cast<long>(end) + 1);
    // Every one of the 40 cylinders gets mode 0, head 0, 10 sectors and code 2, so each sector is
    // 128 << 2 = 512 bytes. Each sector is a type 1 record of 0xE5 fill bytes.
    for (uint8_t cyl = 0; cyl < 40; ++cyl) {
        expect.insert(expect.end(), {0, cyl, 0, 10, 2});
        for (uint8_t s = 1; s <= 10; ++s)
            expect.push_back(s);
        for (int s = 0; s < 10; ++s) {
            expect.push_back(1);
            expect.insert(expect.end(), 512, 0xE5);
        }
    }
    EXPECT_EQ(img, expect);

    // And it opens as a 40-track single-sided disk of 512-byte sectors.
    std::fseek(f.get(), static_cast<long>(end) + 1, SEEK_SET);
    DiskPtr disk;
    captured([&] { disk.reset(diskOpen(f.get(), 0)); });
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->ntracks, 40u);
    EXPECT_EQ(imdGetSides(disk.get()), 1);
    EXPECT_EQ(imdIsWriteLocked(disk.get()), 0);
    EXPECT_EQ(readSector(disk.get(), 39, 0, 10).data, Bytes(512, 0xE5));
}

TEST(ImdCreate, ReadOnlyFileFails)
{
    char name[] = "/tmp/vorn-imd-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Closed so the file can be reopened read-only.
    close(fd);
    FilePtr f(std::fopen(name, "rb"));
    ASSERT_TRUE(f);
    int rc = 0;
    const std::string out = captured([&] { rc = diskCreate(f.get(), "x"); });
    // The file is unlinked after the call, whatever diskCreate returned.
    std::remove(name);
    EXPECT_EQ(rc, 70);
    // Checked as a substring because other step banners come first.
    EXPECT_NE(out.find("SIM_IMD: ERROR: cannot write the disk image.\n"), std::string::npos);
}

} // namespace
