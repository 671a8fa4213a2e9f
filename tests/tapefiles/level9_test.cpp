/*
 * Tests the three-part Level 9 tape loader: part_file builds a part image in memory, write_set
 * stores parts 3, 4 and 5 as <base>3.tap, <base>4.tap and <base>5.tap, and load runs
 * load_level9_tap on a chosen name while capturing what it prints. SetUp fills bank1 and bank2
 * with 0xFF and puts the PC at 0x1234, so each test can tell which bytes the loader wrote and
 * whether it set the PC. The cases cover where each part lands, the optional sync byte, how the
 * base name is found, missing files, malformed headers and lengths, and parsing one part directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lynx/memory.h"
#include "tape/level9.h"
#include "tapefiles_util.h"
#include "z80/z80.h"

using namespace tapefiles;

namespace {

// A part file: optional sync byte, type 'A', load address, length, data.
Bytes part_file(std::uint16_t load, std::size_t length, std::uint8_t first, bool sync = false,
                std::size_t data_bytes = SIZE_MAX)
{
    Bytes f;
    if (sync)
        f.push_back(0xA5);
    f.push_back('A');
    f.push_back(static_cast<std::uint8_t>(load));
    f.push_back(static_cast<std::uint8_t>(load >> 8));
    f.push_back(static_cast<std::uint8_t>(length));
    f.push_back(static_cast<std::uint8_t>(length >> 8));
    // With data_bytes below length the file claims more data than it holds, which is how the
    // short-data cases are made; the default SIZE_MAX always writes the full length.
    const std::size_t n = std::min(length, data_bytes);
    for (std::size_t i = 0; i < n; ++i)
        f.push_back(static_cast<std::uint8_t>(first + i));
    return f;
}

bool span_is(const Bank& b, std::size_t at, std::size_t n, std::uint8_t first)
{
    // Compares modulo 256 in the same way part_file generates, so a span of any length can be
    // checked against its first byte.
    for (std::size_t i = 0; i < n; ++i)
        if (b[at + i] != static_cast<std::uint8_t>(first + i))
            return false;
    return true;
}

class Level9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        bank1.fill(0xFF);
        bank2.fill(0xFF);
        // Neither 0xFF in both banks nor a PC of 0x1234 is what a successful load leaves, so a
        // failed load can be shown to touch neither.
        z80_set_reg(Z80_REG_PC, 0x1234);
    }
    void write_set(const std::string& base, const Bytes& p3, const Bytes& p4, const Bytes& p5)
    {
        write_file(base + "3.tap", p3);
        write_file(base + "4.tap", p4);
        write_file(base + "5.tap", p5);
    }
    int load(const std::string& name, std::string* out = nullptr)
    {
        // cname gives a writable buffer because the loader changes the caller's string;
        // BaseNameIsCutAtTheFirstDotOfTheFileName reads it back afterwards.
        auto fn = cname(name);
        // Stays -1 when the lambda never runs the loader, which no test expects.
        int result = -1;
        const std::string text = printed([&] { result = load_level9_tap(fn.data(), nullptr); });
        if (out)
            *out = text;
        return result;
    }
    ScratchDir dir;
};

} // namespace

TEST_F(Level9Test, PartsLandAtTheirPlacesAndThePcIsSet)
{
    write_set(dir.file("GAME"), part_file(0x1111, 0x100, 0x10), part_file(0x2222, 0x80, 0x40, true),
              part_file(0x8000, 0x300, 0x90));
    ASSERT_EQ(load(dir.file("GAME.TAP")), 1);
    // Parts 3 and 4 go to fixed places in bank2, 0xC000 and 0xA000, while part 5 goes to its own
    // load address in bank1.
    EXPECT_TRUE(span_is(bank2, 0xC000, 0x100, 0x10));
    EXPECT_TRUE(span_is(bank2, 0xA000, 0x80, 0x40));
    EXPECT_TRUE(span_is(bank1, 0x8000, 0x300, 0x90));
    // Nothing else written: the load addresses of parts 3 and 4 are ignored.
    Bank want2;
    want2.fill(0xFF);
    for (std::size_t i = 0; i < 0x100; ++i)
        want2[0xC000 + i] = static_cast<std::uint8_t>(0x10 + i);
    for (std::size_t i = 0; i < 0x80; ++i)
        want2[0xA000 + i] = static_cast<std::uint8_t>(0x40 + i);
    EXPECT_TRUE(bank2 == want2);
    // Both neighbours of part 5's span, 0x7FFF and 0x8000 + 0x300 = 0x8300, must stay 0xFF.
    EXPECT_EQ(bank1[0x7FFF], 0xFF);
    EXPECT_EQ(bank1[0x8300], 0xFF);
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), LEVEL9_START);
}

TEST_F(Level9Test, SyncByteShiftsTheHeaderNotTheData)
{
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "with 0xA5" : "without 0xA5");
        bank1.fill(0xFF);
        // Parts 3 and 4 load at fixed places whatever their header, so only part 5 at 0x9000 shows
        // whether the header was read one byte further in.
        write_set(dir.file("S"), part_file(0, 4, 1, sync), part_file(0, 4, 1, sync),
                  part_file(0x9000, 0x20, 0x30, sync));
        ASSERT_EQ(load(dir.file("S.tap")), 1);
        EXPECT_TRUE(span_is(bank1, 0x9000, 0x20, 0x30));
        EXPECT_EQ(bank1[0x8FFF], 0xFF);
        EXPECT_EQ(bank1[0x9020], 0xFF);
    }
}

TEST_F(Level9Test, BaseNameIsCutAtTheFirstDotOfTheFileName)
{
    struct Case {
        std::string chosen; // relative to the scratch directory
        std::string base;
        std::string cut;    // what the caller's string holds afterwards
    };
    const std::vector<Case> cases = {
        {"GAME.TAP", "GAME", "GAME"},
        {"part.two.tap", "part", "part"},
        {"NODOT", "NODOT", "NODOT"},
        {"with.dot/GAME.TAP", "with.dot/GAME", "with.dot/GAME"},
    };
    std::filesystem::create_directories(dir.file("with.dot"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        write_set(dir.file(c.base), part_file(0, 1, 1), part_file(0, 1, 2), part_file(0x7000, 1, 3));
        auto fn = cname(dir.file(c.chosen));
        EXPECT_EQ(printed([&] { EXPECT_EQ(load_level9_tap(fn.data(), nullptr), 1); }), "");
        EXPECT_EQ(std::string(fn.data()), dir.file(c.cut));
        // Removes this case's parts so the next case cannot find files left over from it.
        for (char d : {'3', '4', '5'})
            std::filesystem::remove(dir.file(c.base + d + ".tap"));
    }
}

TEST_F(Level9Test, MissingPartsAreReportedAndEarlierPartsStay)
{
    struct Case {
        int missing;
        const char* message;
    };
    const std::vector<Case> cases = {
        {3, "Couldn't open 3rd Level9 File, remember to load the first two normally!"},
        {4, "Couldn't open 4th Level9 File"},
        {5, "Couldn't open 5th Level9 File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // SetUp runs again so each missing part starts from fresh banks and the PC at 0x1234.
        SetUp();
        write_set(dir.file("M"), part_file(0, 8, 0x10), part_file(0, 8, 0x20), part_file(0x8000, 8, 0x30));
        std::string gone = "M";
        gone += static_cast<char>('0' + c.missing);
        std::filesystem::remove(dir.file(gone + ".tap"));
        std::string out;
        EXPECT_EQ(load(dir.file("M.tap"), &out), 0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Parts before the missing one stay in place: with part 4 missing only part 3's span at
        // 0xC000 is written.
        EXPECT_EQ(span_is(bank2, 0xC000, 8, 0x10), c.missing > 3);
        EXPECT_EQ(span_is(bank2, 0xA000, 8, 0x20), c.missing > 4);
        // Part 5 is loaded last, so no failing case ever writes bank1, and the PC is left alone.
        EXPECT_EQ(bank1[0x8000], 0xFF);
        EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x1234);
    }
}

TEST_F(Level9Test, HostilePartFilesAreRefusedWithoutWriting)
{
    Bytes long_part = part_file(0, 0x3000, 0); // 12,293 bytes: the read stops at 12,288
    struct Case {
        const char* name;
        Bytes part5;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, "is too short for its header"},
        {"header cut after the address", {'A', 0x00, 0x80, 0x10}, "is too short for its header"},
        {"sync then short header", {0xA5, 'A', 0x00, 0x80, 0x10}, "is too short for its header"},
        {"length beyond the data", part_file(0x8000, 0x100, 0, false, 0xFF), "fewer data bytes"},
        {"length beyond the read limit", long_part, "fewer data bytes"},
        {"load near the bank end", part_file(0xFFF0, 0x11, 0), "past the end of memory"},
        {"length wraps the address", part_file(0xFF00, 0xFFFF, 0, false, 0x200), "fewer data bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_set(dir.file("H"), part_file(0, 4, 1), part_file(0, 4, 1), c.part5);
        const Bank before = bank1;
        std::string out;
        EXPECT_EQ(load(dir.file("H.tap"), &out), 0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The message names the part file, here H5.tap, as well as the fault.
        EXPECT_NE(out.find("H5.tap"), std::string::npos) << out;
        // The whole bank is compared, so even a partial write before refusal fails the test.
        EXPECT_TRUE(bank1 == before);
        EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x1234);
    }
}

TEST_F(Level9Test, PartFiveMayEndOnTheLastByteOfTheBank)
{
    // 0xFFF0 + 0x10 = 0x10000 exactly, so the last byte written is 0xFFFF and the load is
    // accepted.
    write_set(dir.file("E"), part_file(0, 4, 1), part_file(0, 4, 1), part_file(0xFFF0, 0x10, 0x50));
    ASSERT_EQ(load(dir.file("E.tap")), 1);
    EXPECT_TRUE(span_is(bank1, 0xFFF0, 0x10, 0x50));
    EXPECT_EQ(bank1[0xFFEF], 0xFF);
}

TEST(Level9Parse, LengthIsTakenFromTheHeaderOnly)
{
    const Bytes f = part_file(0x4321, 3, 7);
    Bytes with_tail = f;
    with_tail.insert(with_tail.end(), {0xAA, 0xBB}); // checksum and trailer, not data
    Level9Part part;
    ASSERT_EQ(level9_parse(with_tail, part), "");
    EXPECT_EQ(part.load_address, 0x4321);
    ASSERT_EQ(part.data.size(), 3u);
    EXPECT_EQ(part.data[0], 7);
    // The third byte is 7 + 2 = 9, and the size of 3 shows the two trailing bytes were not taken
    // as data.
    EXPECT_EQ(part.data[2], 9);
}
