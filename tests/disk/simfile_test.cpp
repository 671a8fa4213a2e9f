// The disk module's file helpers, including the byte-reversing path that a
// big-endian host takes (forced here through sim_end).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "disk/simfile.h"
#include "imd_fixture.h"

namespace {

using imdtest::Bytes;
using imdtest::contents;
using imdtest::FilePtr;

class SimFile : public testing::Test {
protected:
    FilePtr file{std::tmpfile()};
    // sim_finit sets sim_end again for this host, so a test that forced sim_end to 0 does not leak
    // that into the next test.
    void TearDown() override { sim_finit(); }
};

TEST_F(SimFile, InitRecordsLittleEndianHost)
{
    sim_end = 0;
    // The expected 1 holds only when the tests run on a little-endian host.
    EXPECT_EQ(sim_finit(), 1);
    EXPECT_EQ(sim_end, 1);
}

// Items of several sizes, some counts spanning more than one pass through the
// 64 KiB staging buffer (and sizes that do not divide it).
TEST_F(SimFile, ReversedItemsRoundTrip)
{
    struct Case {
        std::size_t size, count;
    };
    // For example, 2 x 40000 = 80000 and 3 x 50000 = 150000 bytes need more than one pass. 4 x
    // 16384 = 65536 fills the buffer exactly. With size 7, 20000 items are 140000 bytes and 7 does
    // not divide 65536.
    const Case cases[] = {{2, 3}, {4, 5}, {3, 7}, {8, 1}, {2, 40000}, {3, 50000}, {4, 16384}, {7, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " x " << c.count);
        Bytes src(c.size * c.count);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i * 31 + i / 251);
        const Bytes original = src;

        FilePtr f(std::tmpfile());
        ASSERT_TRUE(f);
        sim_end = 0;
        EXPECT_EQ(sim_fwrite(src.data(), c.size, c.count, f.get()), c.count);
        EXPECT_EQ(src, original) << "the caller's data must not be turned round";

        Bytes expect(src.size());
        for (std::size_t item = 0; item < c.count; ++item)
            for (std::size_t b = 0; b < c.size; ++b)
                expect[item * c.size + b] = src[item * c.size + (c.size - 1 - b)];
        EXPECT_EQ(contents(f.get()), expect);

        std::rewind(f.get());
        Bytes back(src.size());
        // Reading with sim_end still 0 reverses each item back, giving the original order.
        EXPECT_EQ(sim_fread(back.data(), c.size, c.count, f.get()), c.count);
        EXPECT_EQ(back, original);
    }
}

TEST_F(SimFile, LittleEndianHostStoresItemsAsTheyAre)
{
    const uint16_t words[] = {0x1234, 0xABCD};
    sim_end = 1;
    EXPECT_EQ(sim_fwrite(words, 2, 2, file.get()), 2u);
    // On a little-endian host 0x1234 lies in memory as 34 12, and with sim_end 1 it is stored
    // unchanged.
    EXPECT_EQ(contents(file.get()), (Bytes{0x34, 0x12, 0xCD, 0xAB}));

    sim_end = 0;
    std::fseek(file.get(), 0, SEEK_END);
    EXPECT_EQ(sim_fwrite(words, 2, 2, file.get()), 2u);
    EXPECT_EQ(contents(file.get()), (Bytes{0x34, 0x12, 0xCD, 0xAB, 0x12, 0x34, 0xAB, 0xCD}));

    // Single bytes are never turned round.
    const uint8_t b[] = {1, 2, 3};
    std::fseek(file.get(), 0, SEEK_END);
    EXPECT_EQ(sim_fwrite(b, 1, 3, file.get()), 3u);
    // The three single bytes start at offset 8, after the two writes of four bytes each.
    std::fseek(file.get(), 8, SEEK_SET);
    uint8_t in[3] = {};
    EXPECT_EQ(sim_fread(in, 1, 3, file.get()), 3u);
    EXPECT_EQ(Bytes(in, in + 3), (Bytes{1, 2, 3}));
}

TEST_F(SimFile, EmptyAndImpossibleRequests)
{
    uint8_t buf[8] = {};
    for (int end : {0, 1}) {
        sim_end = end;
        // Zero sizes, zero counts and null files must all return 0 for both settings of sim_end,
        // and none of them may write anything.
        EXPECT_EQ(sim_fwrite(buf, 0, 4, file.get()), 0u);
        EXPECT_EQ(sim_fwrite(buf, 2, 0, file.get()), 0u);
        EXPECT_EQ(sim_fread(buf, 0, 4, file.get()), 0u);
        EXPECT_EQ(sim_fread(buf, 2, 0, file.get()), 0u);
        EXPECT_EQ(sim_fwrite(buf, 2, 1, nullptr), 0u);
        EXPECT_EQ(sim_fread(buf, 2, 1, nullptr), 0u);
    }
    EXPECT_TRUE(contents(file.get()).empty());

    // An item larger than the staging buffer cannot be turned round.
    sim_end = 0;
    Bytes huge(SIM_FLIP_SIZE + 1, 7);
    // The oversized item is refused outright: 0 is returned and no byte reaches the file.
    EXPECT_EQ(sim_fwrite(huge.data(), huge.size(), 1, file.get()), 0u);
    EXPECT_TRUE(contents(file.get()).empty());
}

TEST_F(SimFile, ShortReadTurnsOnlyWholeItems)
{
    const uint8_t b[] = {1, 2, 3, 4, 5};
    std::fwrite(b, 1, 5, file.get());
    std::rewind(file.get());
    sim_end = 0;
    uint8_t in[8] = {};
    // Five bytes hold two whole 2-byte items. These are reversed to {2, 1} and {4, 3}, while the
    // odd fifth byte is copied unchanged into in[4], and the return value counts only the two
    // whole items.
    EXPECT_EQ(sim_fread(in, 2, 4, file.get()), 2u);
    EXPECT_EQ(Bytes(in, in + 5), (Bytes{2, 1, 4, 3, 5}));
}

TEST_F(SimFile, SizesKeepThePosition)
{
    Bytes data(1234);
    std::iota(data.begin(), data.end(), 0);
    std::fwrite(data.data(), 1, data.size(), file.get());
    EXPECT_EQ(sim_fseek(file.get(), 100, SEEK_SET), 0);
    // sim_fsize must report the size without moving the position: ftell still gives 100
    // afterwards.
    EXPECT_EQ(sim_fsize(file.get()), 1234u);
    EXPECT_EQ(std::ftell(file.get()), 100);
    EXPECT_EQ(sim_fsize(nullptr), 0u);
    EXPECT_NE(sim_fseek(nullptr, 0, SEEK_SET), 0);

    char name[] = "/tmp/vorn-simfile-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
        // The inner block closes w, flushing the 77 bytes before sim_fsize_name looks at the file.
        FilePtr w(fdopen(fd, "wb"));
        std::fwrite(data.data(), 1, 77, w.get());
    }
    EXPECT_EQ(sim_fsize_name(name), 77u);
    FilePtr r(sim_fopen(name, "rb"));
    EXPECT_TRUE(r);
    std::remove(name);
    // Once the name is removed, its size reads as 0 and it can no longer be opened.
    EXPECT_EQ(sim_fsize_name(name), 0u);
    EXPECT_EQ(sim_fopen(name, "rb"), nullptr);
    EXPECT_EQ(sim_fsize_name(nullptr), 0u);
}

} // namespace
