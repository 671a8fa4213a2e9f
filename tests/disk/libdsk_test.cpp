// Interoperability with LibDsk (Debian package libdsk-utils): its tools must
// see the images this module makes and writes, and this module must read the
// images LibDsk makes, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "disk/imd.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The Lynx layout used by every test: 40 cylinders of 10 sectors of 512 bytes on one head, 40 * 10
// * 512 = 204800 bytes in all.
constexpr unsigned kCyls = 40;
constexpr unsigned kSects = 10;
constexpr unsigned kSize = 512;
constexpr std::size_t kDiskBytes = kCyls * kSects * kSize;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DiskCloser {
    // diskClose takes the address of the pointer, so the deleter passes its own copy.
    void operator()(DISK_INFO* d) const { diskClose(&d); }
};
using DiskPtr = std::unique_ptr<DISK_INFO, DiskCloser>;

struct ToolRun {
    int rc;
    std::string out;
};

// The module reports every step on standard output; the tests only want results.
template <class Fn> void quietly(Fn&& fn)
{
    // Standard output is captured and then discarded. The fflush makes output still buffered in C
    // stdio land in the capture instead of appearing after it ends.
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
}

bool haveTool(const std::string& tool)
{
    // `command -v` exits with 0 only when the shell finds the name; its output is sent to
    // /dev/null.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // A missing or unreadable file yields an empty vector, so a comparison against expected bytes
    // fails instead of throwing.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Offset of the 512 bytes of a sector in a raw image of the Lynx layout.
std::size_t rawOffset(unsigned cyl, unsigned sector)
{
    // Sectors are numbered from 1, so sector s sits at slot s - 1 of its cylinder. For example,
    // cylinder 7, sector 4 gives (70 + 3) * 512 = 37376. Cylinder 39, sector 10 gives 399 * 512 =
    // 204288, which ends exactly at kDiskBytes.
    return (cyl * kSects + (sector - 1)) * kSize;
}

class LibDsk : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // A missing tool makes GTEST_SKIP leave SetUp early with dir still empty, so TearDown
        // removes nothing.
        for (const char* tool : {"dskid", "dskscan", "dsktrans", "dskform", "timeout", "env"})
            if (!haveTool(tool))
                GTEST_SKIP() << "'" << tool << "' is not installed (LibDsk tools come with libdsk-utils)";
        std::string tmpl = (fs::temp_directory_path() / "vorn-libdsk-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of the string is
        // passed. dir is only set once the directory exists.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // LibDsk reads extra formats from $HOME/.libdskrc; the Lynx layout is
        // not among its built-in ones. Mode 0 of the image is 500 kbps FM.
        std::ofstream rc(dir / ".libdskrc");
        // The stream closes when SetUp returns, so the format file is complete before any tool
        // reads it.
        rc << "[lynx200]\n"
              "description = Lynx 40 track single-sided\n"
              "sidedness = alt\n"
              "cylinders = 40\n"
              "heads = 1\n"
              "sectors = 10\n"
              "secbase = 1\n"
              "secsize = 512\n"
              "datarate = HD\n"
              "fm = Y\n";
    }

    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    ToolRun tool(const std::string& args)
    {
        // Each tool runs inside the scratch directory with HOME pointed there, so it finds the
        // .libdskrc above. timeout stops a hung tool after 60 seconds, stderr is merged into the
        // captured text, and stdin is /dev/null so no tool waits for input.
        const std::string cmd = "cd '" + dir.string() + "' && env HOME='" + dir.string() + "' timeout 60 " + args +
                                " 2>&1 </dev/null";
        ToolRun r{-1, {}};
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr)
            return r;
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
            r.out.append(chunk, n);
        const int status = pclose(p);
        // rc stays -1 when popen fails or the child did not exit normally; otherwise it is the
        // exit status.
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // A fresh image from diskCreate, closed again.
    void create(const fs::path& p)
    {
        // ASSERT_* may only be used in a void function, and a failure here returns from create at
        // once. The image is closed when f goes out of scope.
        FilePtr f(std::fopen(p.c_str(), "wb+"));
        ASSERT_TRUE(f);
        int rc = -1;
        quietly([&] { rc = diskCreate(f.get(), "vorn test"); });
        ASSERT_EQ(rc, 0);
    }

    // Opens an image the way a caller must: positioned after the comment.
    FilePtr openImage(const fs::path& p)
    {
        FilePtr f(std::fopen(p.c_str(), "rb+"));
        if (!f)
            return f;
        int c;
        // Reads up to and including the first 0x1A byte, which ends the comment. Without that byte
        // the stream is left at end of file.
        while ((c = std::fgetc(f.get())) != EOF && c != 0x1A) {
        }
        return f;
    }

    Bytes toRaw(const std::string& image)
    {
        const ToolRun r = tool("dsktrans -itype imd -otype raw -format lynx200 " + image + " out.raw");
        // EXPECT rather than ASSERT because this function returns a value. If dsktrans fails,
        // out.raw is missing and the empty result makes the caller's comparison fail.
        EXPECT_EQ(r.rc, 0) << r.out;
        return readFile(dir / "out.raw");
    }
};

// "Cylinders:     40" and the like from dskid's report.
std::string field(const std::string& out, const std::string& name)
{
    std::smatch m;
    // The first match wins; the rest of that line after the colon and any blanks is returned. An
    // absent field gives an empty string.
    if (std::regex_search(out, m, std::regex(name + ":[ \t]*([^\r\n]*)")))
        return m[1];
    return "";
}

TEST_F(LibDsk, CreatedImageHasTheLynxGeometryAndFill)
{
    create(dir / "created.imd");

    const ToolRun id = tool("dskid -type imd created.imd");
    ASSERT_EQ(id.rc, 0) << id.out;
    EXPECT_EQ(field(id.out, "Driver"), "IMD file driver");
    EXPECT_EQ(field(id.out, "Cylinders"), "40");
    EXPECT_EQ(field(id.out, "Heads"), "1");
    EXPECT_EQ(field(id.out, "Sectors"), "10");
    EXPECT_EQ(field(id.out, "Sector size"), "512");
    EXPECT_EQ(field(id.out, "Record mode"), "FM");
    EXPECT_EQ(field(id.out, "Comment"), "Test Comment");

    // Every sector header, track by track: cylinders 0-39, head 0, sectors 1-10.
    const ToolRun scan = tool("dskscan -type imd created.imd");
    ASSERT_EQ(scan.rc, 0) << scan.out;
    // Both sides are sets, so the order of dskscan's lines doesn't matter and a repeated header
    // counts once. A missing or extra cylinder, head, sector or size makes them differ.
    std::set<std::tuple<unsigned, unsigned, unsigned, unsigned>> seen, expect;
    const std::regex line(R"(Cyl\s+(\d+)\s+Head\s+(\d+)\s+Sec\s+(\d+)\s+size\s+(\d+))");
    for (auto it = std::sregex_iterator(scan.out.begin(), scan.out.end(), line); it != std::sregex_iterator(); ++it)
        seen.emplace(std::stoul((*it)[1]), std::stoul((*it)[2]), std::stoul((*it)[3]), std::stoul((*it)[4]));
    for (unsigned c = 0; c < kCyls; ++c)
        for (unsigned s = 1; s <= kSects; ++s)
            expect.emplace(c, 0, s, kSize);
    EXPECT_EQ(seen, expect);

    const Bytes raw = toRaw("created.imd");
    EXPECT_EQ(raw, Bytes(kDiskBytes, 0xE5));
}

TEST_F(LibDsk, ImageWrittenByLibDskReadsBackByteForByte)
{
    // Known contents, with some uniform sectors that LibDsk stores compressed.
    Bytes raw(kDiskBytes);
    uint32_t x = 12345;
    for (auto& b : raw) {
        // A linear congruential sequence; bits 16 to 23 of each state give a byte pattern that no
        // real sector would repeat by chance.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (auto [cyl, sector, value] : {std::tuple{0u, 1u, 0x00}, {7u, 4u, 0xE5}, {39u, 10u, 0x42}})
        std::fill_n(raw.begin() + static_cast<long>(rawOffset(cyl, sector)), kSize, static_cast<uint8_t>(value));
    writeFile(dir / "known.raw", raw);

    const ToolRun r = tool("dsktrans -itype raw -otype imd -format lynx200 known.raw made.imd");
    ASSERT_EQ(r.rc, 0) << r.out;

    FilePtr f = openImage(dir / "made.imd");
    ASSERT_TRUE(f);
    DiskPtr disk;
    // The disk is declared after the file, so it is destroyed first: the disk closes before its
    // FILE does.
    quietly([&] { disk.reset(diskOpen(f.get(), 0)); });
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->ntracks, kCyls);
    EXPECT_EQ(imdGetSides(disk.get()), 1);
    for (unsigned c = 0; c < kCyls; ++c) {
        for (unsigned s = 1; s <= kSects; ++s) {
            SCOPED_TRACE(testing::Message() << "C" << c << " S" << s);
            Bytes buf(kSize);
            // flags starts at 0xFF so the check below only passes if sectRead rewrote it. Every
            // bit but 0x08 must then be clear.
            unsigned flags = 0xFF, len = 0;
            int rc = -1;
            quietly([&] { rc = sectRead(disk.get(), c, 0, s, buf.data(), kSize, &flags, &len); });
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(flags & ~0x08u, 0u);
            ASSERT_EQ(len, kSize);
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), raw.begin() + static_cast<long>(rawOffset(c, s))));
        }
    }
}

TEST_F(LibDsk, ImageFormattedByLibDskReadsAsFiller)
{
    const ToolRun r = tool("dskform -type imd -format lynx200 formed.imd");
    ASSERT_EQ(r.rc, 0) << r.out;

    FilePtr f = openImage(dir / "formed.imd");
    ASSERT_TRUE(f);
    DiskPtr disk;
    quietly([&] { disk.reset(diskOpen(f.get(), 0)); });
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->ntracks, kCyls);
    for (unsigned c = 0; c < kCyls; ++c) {
        for (unsigned s = 1; s <= kSects; ++s) {
            Bytes buf(kSize);
            unsigned flags = 0, len = 0;
            int rc = -1;
            quietly([&] { rc = sectRead(disk.get(), c, 0, s, buf.data(), kSize, &flags, &len); });
            ASSERT_EQ(rc, 0) << c << "/" << s;
            // Only the low three flag bits are checked on these formatted sectors.
            EXPECT_EQ(flags & 0x07u, 0u);
            EXPECT_EQ(buf, Bytes(kSize, 0xE5)) << c << "/" << s;
        }
    }
}

TEST_F(LibDsk, SectorsWrittenHereAreSeenByLibDsk)
{
    create(dir / "written.imd");
    Bytes expect(kDiskBytes, 0xE5);
    {
        FilePtr f = openImage(dir / "written.imd");
        ASSERT_TRUE(f);
        DiskPtr disk;
        quietly([&] { disk.reset(diskOpen(f.get(), 0)); });
        ASSERT_TRUE(disk);
        // The written sectors are the first and last of the disk, one in the middle, and both ends
        // of cylinder 20. Each sector gets a distinct pattern, byte i = cyl * 3 + sector * 11 + i
        // * 7 mod 256; for cylinder 17, sector 5 this starts 106, 113, 120.
        for (auto [cyl, sector] : {std::pair{0u, 1u}, {17u, 5u}, {39u, 10u}, {20u, 1u}, {20u, 10u}}) {
            Bytes data(kSize);
            for (unsigned i = 0; i < kSize; ++i)
                data[i] = static_cast<uint8_t>(cyl * 3 + sector * 11 + i * 7);
            unsigned flags = 0, len = 0;
            ASSERT_EQ(sectWrite(disk.get(), cyl, 0, sector, data.data(), kSize, &flags, &len), 0);
            // expect starts as the all-0xE5 fresh image and receives each written sector at its
            // raw offset, so unwritten sectors must still read as filler.
            std::copy(data.begin(), data.end(), expect.begin() + static_cast<long>(rawOffset(cyl, sector)));
        }
    }
    // The inner block has closed the disk and then the file, so dsktrans reads the image as the
    // module left it.
    EXPECT_EQ(toRaw("written.imd"), expect);
}

} // namespace
