// `vorn disk` and the monitor's disk commands as a user drives them, each
// image checked with LibDsk's own tools (Debian package libdsk-utils).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/vorn_process.h"

namespace {

namespace fs = std::filesystem;
using vorn_test::read_file;
using vorn_test::write_file;

// kDisk is the full Lynx layout: 40 cylinders × 10 sectors × 512 bytes = 204800, the byte count
// that disk dump reports.
constexpr std::size_t kSector = 512;
constexpr std::size_t kDisk = 40 * 10 * kSector;

// The shell's command -v exits 0 only when the tool can be found on PATH.
bool have_tool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives the byte offset of a sector in the raw single-sided image. Sectors count from 1, so
// cylinder 3, sector 5 is at (30 + 4) × 512 = 17408.
std::size_t raw_offset(unsigned cyl, unsigned sector)
{
    return (cyl * 10 + (sector - 1)) * kSector;
}

// Each seed gives different bytes, so a sector landing in the wrong place or file shows up; seed 5
// starts at 65 and steps by 7, modulo 256.
std::string pattern(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
    return s;
}

class DiskCli : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the whole test, so a machine without libdsk-utils skips these
        // tests rather than failing them.
        for (const char* tool : {"dskid", "dsktrans", "dskform"})
            if (!have_tool(tool)) GTEST_SKIP() << "'" << tool << "' is not installed (it comes with libdsk-utils)";
        dir = vorn_test::scratch_dir("vorn-disk-cli");
        // LibDsk knows the Lynx layout only from its rc file. Mode 0 is 500 kbps FM.
        write_file(dir / ".libdskrc", "[lynx200]\ndescription = Lynx 40 track single-sided\nsidedness = alt\n"
                                      "cylinders = 40\nheads = 1\nsectors = 10\nsecbase = 1\nsecsize = 512\n"
                                      "datarate = HD\nfm = Y\n");
    }
    void TearDown() override
    {
        // dir is still empty when SetUp skipped before creating it, and then there is nothing to
        // remove.
        if (!dir.empty()) fs::remove_all(dir);
    }

    vorn_test::ApartRun vorn(const std::vector<std::string>& args)
    {
        // Runs vorn from VORN_EXE with the scratch directory, giving back its exit status,
        // standard output and standard error.
        return vorn_test::run_apart(VORN_EXE, dir, args);
    }

    // A LibDsk tool in the scratch directory; its output and errors together.
    std::string tool(const std::string& args, int& status)
    {
        // HOME points at dir so that LibDsk reads the .libdskrc written in SetUp. timeout stops a
        // hung tool after 60 seconds, and stdin from /dev/null keeps a tool from waiting for
        // input.
        const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' timeout 60 " + args +
                                " > tool.out 2>&1 </dev/null";
        const int st = std::system(cmd.c_str());
        // A tool ended by a signal has no exit code; status becomes -1, which no check expecting 0
        // accepts.
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return read_file(dir / "tool.out");
    }

    std::string libdsk_raw(const std::string& image)
    {
        int st = -1;
        // dsktrans produces a raw copy without going through vorn, so the copy is an outside
        // reference for the byte comparisons in these tests.
        const std::string out = tool("dsktrans -itype imd -otype raw -format lynx200 " + image + " libdsk.raw", st);
        EXPECT_EQ(st, 0) << out;
        return read_file(dir / "libdsk.raw");
    }

    void create(const std::string& image)
    {
        const auto r = vorn({"disk", "create", image, "--comment", "test disk"});
        ASSERT_EQ(r.end.status, 0) << r.err;
    }
};

std::string field(const std::string& out, const std::string& name)
{
    std::smatch m;
    // Takes the text after "name:" and any blanks, up to the end of the line, from the first
    // match. A missing field gives "", which differs from every expected value. name is used as a
    // regex pattern as written.
    return std::regex_search(out, m, std::regex(name + ":[ \t]*([^\r\n]*)")) ? std::string(m[1]) : std::string();
}

TEST_F(DiskCli, CreatedImageIsTheLynxLayoutForLibDskAndForInfo)
{
    create("new.imd");
    int st = -1;
    const std::string id = tool("dskid -type imd new.imd", st);
    ASSERT_EQ(st, 0) << id;
    EXPECT_EQ(field(id, "Cylinders"), "40");
    EXPECT_EQ(field(id, "Heads"), "1");
    EXPECT_EQ(field(id, "Sectors"), "10");
    EXPECT_EQ(field(id, "Sector size"), "512");
    // As LibDsk reads it back, a new image has all 400 sectors filled with E5.
    EXPECT_EQ(libdsk_raw("new.imd"), std::string(kDisk, '\xE5'));

    const auto info = vorn({"disk", "info", "new.imd"});
    ASSERT_EQ(info.end.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(field(info.out, "tracks"), "40 (cylinders 0-39)");
    EXPECT_EQ(field(info.out, "sides"), "1");
    EXPECT_EQ(field(info.out, "sectors"), "10 a track, 400 in all, numbered 1-10");
    EXPECT_EQ(field(info.out, "sector size"), "512 bytes");
    EXPECT_EQ(field(info.out, "compressed"), "none");
    EXPECT_EQ(field(info.out, "write-locked"), "no");
    EXPECT_NE(info.out.find("test disk"), std::string::npos) << info.out;

    // An existing file is never created over.
    const std::string before = read_file(dir / "new.imd");
    const auto again = vorn({"disk", "create", "new.imd"});
    // Status 1 together with unchanged bytes shows the existing file was refused, not rewritten.
    EXPECT_EQ(again.end.status, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(dir / "new.imd"), before);
}

TEST_F(DiskCli, SectorWrittenReadsBackAndDumpsAsLibDskSeesIt)
{
    create("d.imd");
    const std::string data = pattern(kSector, 5);
    write_file(dir / "sector.bin", data);
    // The arguments are cylinder, head, sector and a file of exactly 512 bytes.
    const auto w = vorn({"disk", "write", "d.imd", "3", "0", "5", "sector.bin"});
    ASSERT_EQ(w.end.status, 0) << w.err;
    EXPECT_EQ(w.out, "C:3/H:0/S:5: 512 bytes written\n");

    const auto r = vorn({"disk", "read", "d.imd", "3", "0", "5", "back.bin"});
    ASSERT_EQ(r.end.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "back.bin"), data);
    // Standard output that is no terminal takes the bytes themselves.
    EXPECT_EQ(vorn({"disk", "read", "d.imd", "3", "0", "5"}).out, data);

    std::string expect(kDisk, '\xE5');
    // The expected raw image is blank E5 except for the written sector at raw_offset(3, 5) =
    // 17408.
    expect.replace(raw_offset(3, 5), kSector, data);
    EXPECT_EQ(libdsk_raw("d.imd"), expect);
    const auto dump = vorn({"disk", "dump", "d.imd", "d.raw"});
    ASSERT_EQ(dump.end.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "400 sectors, 204800 bytes, written to d.raw\n");
    EXPECT_EQ(read_file(dir / "d.raw"), expect);
}

TEST_F(DiskCli, ImageLibDskWroteIsReadWithItsMarks)
{
    // dskform writes every sector compressed: the image is write-locked.
    int st = -1;
    const std::string out = tool("dskform -type imd -format lynx200 lib.imd", st);
    ASSERT_EQ(st, 0) << out;
    const auto info = vorn({"disk", "info", "lib.imd"});
    ASSERT_EQ(info.end.status, 0) << info.err;
    EXPECT_EQ(field(info.out, "tracks"), "40 (cylinders 0-39)");
    // All 400 sectors are listed as compressed, starting with the first sector of track 0.
    EXPECT_TRUE(field(info.out, "compressed").starts_with("400: C:0/H:0/S:1, ")) << info.out;
    EXPECT_TRUE(field(info.out, "write-locked").starts_with("yes")) << info.out;
    const auto dump = vorn({"disk", "dump", "lib.imd", "lib.raw"});
    ASSERT_EQ(dump.end.status, 0) << dump.err;
    // vorn's dump must match LibDsk's own raw copy of the same image byte for byte.
    EXPECT_EQ(read_file(dir / "lib.raw"), libdsk_raw("lib.imd"));
}

// Each refused request says why, ends with status 1 or 2, and leaves the
// image as it was.
TEST_F(DiskCli, RefusedRequestsChangeNothing)
{
    create("d.imd");
    int st = -1;
    // The comma operator runs tool first and then compares the status it set.
    ASSERT_EQ((tool("dskform -type imd -format lynx200 locked.imd", st), st), 0);
    write_file(dir / "short.bin", pattern(kSector - 1, 1));
    write_file(dir / "sector.bin", pattern(kSector, 2));
    {
        std::string damaged = read_file(dir / "d.imd");
        // With 100 bytes cut off the end, the image is still recognised as IMD, but as a damaged
        // one.
        damaged.resize(damaged.size() - 100);
        write_file(dir / "cut.imd", damaged);
        // An IMD header whose comment never ends, so the file is not taken as an image at all.
        write_file(dir / "nocomment.imd", "IMD 1.18 no end to this comment");
    }
    // image names the file that must be byte-for-byte the same after the command.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
        std::string image;
    };
    // The table fixes which refusals give which status. A missing image gives 1, but a missing
    // input file gives 2, as do malformed or missing arguments. Sectors outside 1-10, cylinders
    // outside 0-39, any head but 0, and track 0 without --anew are all refused with 1.
    const Case cases[] = {
        {{"disk", "write", "d.imd", "0", "0", "1", "short.bin"}, 1, "C:0/H:0/S:1 holds 512 bytes, not 511", "d.imd"},
        {{"disk", "write", "d.imd", "0", "0", "11", "sector.bin"}, 1, "no sector C:0/H:0/S:11 (the track has sectors 1-10)",
         "d.imd"},
        {{"disk", "read", "d.imd", "0", "0", "0"}, 1, "no sector C:0/H:0/S:0", "d.imd"},
        {{"disk", "read", "d.imd", "40", "0", "1"}, 1, "no track C:40/H:0 in the image (cylinders 0-39, heads 0)",
         "d.imd"},
        {{"disk", "write", "d.imd", "0", "1", "1", "sector.bin"}, 1, "no track C:0/H:1", "d.imd"},
        {{"disk", "write", "locked.imd", "0", "0", "1", "sector.bin"}, 1, "write-locked", "locked.imd"},
        {{"disk", "format", "locked.imd", "0", "1"}, 1, "write-protected", "locked.imd"},
        {{"disk", "format", "d.imd", "3", "0"}, 1, "track already exists", "d.imd"},
        {{"disk", "format", "d.imd", "0", "0"}, 1, "starts the disk anew and drops all 40 tracks", "d.imd"},
        {{"disk", "format", "d.imd", "80", "0"}, 1, "C:80/H:0: no such track", "d.imd"},
        {{"disk", "info", "cut.imd"}, 1, "a damaged IMD image", "cut.imd"},
        {{"disk", "write", "cut.imd", "0", "0", "1", "sector.bin"}, 1, "truncated", "cut.imd"},
        {{"disk", "info", "nocomment.imd"}, 1, "not an IMD image", "nocomment.imd"},
        {{"disk", "info", "missing.imd"}, 1, "missing.imd: ", "missing.imd"},
        {{"disk", "write", "d.imd", "0", "0", "1", "missing.bin"}, 2, "missing.bin: ", "d.imd"},
        {{"disk", "read", "d.imd", "0", "0"}, 2, "S is required", "d.imd"},
        {{"disk", "read", "d.imd", "x", "0", "1"}, 2, "C", "d.imd"},
        {{"disk", "spin", "d.imd"}, 2, "see vorn disk --help", "d.imd"},
        {{"d.imd"}, 2, "d.imd: an IMD disk image, which the Lynx here has no drive for; vorn disk info d.imd", "d.imd"},
    };
    for (const Case& c : cases) {
        // The snapshot is taken before each run, so each case is judged against the image as the
        // earlier cases left it.
        const std::string before = read_file(dir / c.image);
        const auto r = vorn(c.args);
        std::string line;
        // The arguments are joined so that a failing check names its case.
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(r.end.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
        // A refusal writes nothing to standard output, only its reason to standard error.
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(read_file(dir / c.image), before) << line;
        // Any file with .vorn- in its name counts as left behind by the refused command.
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".vorn-"), std::string::npos) << line << ": " << e.path()
                                                                                       << " left behind";
    }
}

TEST_F(DiskCli, FormatAddsATrackAndTrackZeroStartsTheDiskAnew)
{
    create("d.imd");
    // Formatting track 0 needs --anew, because it drops every other track; the refused case
    // without --anew says so.
    const auto anew = vorn({"disk", "format", "d.imd", "0", "0", "--anew"});
    ASSERT_EQ(anew.end.status, 0) << anew.err;
    EXPECT_NE(anew.out.find("every other track is gone"), std::string::npos) << anew.out;
    const auto one = vorn({"disk", "format", "d.imd", "1", "0"});
    ASSERT_EQ(one.end.status, 0) << one.err;
    EXPECT_EQ(one.out, "C:1/H:0: 10 sectors of 512 bytes, filled with E5\n");
    // After --anew only track 0 remained, so adding track 1 leaves two tracks.
    EXPECT_EQ(field(vorn({"disk", "info", "d.imd"}).out, "tracks"), "2 (cylinders 0-1)");
    int st = -1;
    // LibDsk must still read the reshaped image and find 512-byte sectors in it.
    const std::string id = tool("dskid -type imd d.imd", st);
    ASSERT_EQ(st, 0) << id;
    EXPECT_EQ(field(id, "Sector size"), "512");
}

// The same operations from a monitor script: a refused one ends the script
// with status 1.
TEST_F(DiskCli, MonitorCommandsWorkAndAFailedOneEndsTheScript)
{
    const std::string rom = read_file(TESTROM_BIN);
    // The test ROM is split into two halves of 0x2000 bytes, written as lynx48-1.rom and
    // lynx48-2.rom in the working directory.
    for (int p = 0; p < 2; ++p)
        write_file(dir / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    write_file(dir / "sector.bin", pattern(kSector, 9));
    // The write gives cylinder and sector with # and the read uses plain numbers; back.bin
    // matching the written data shows both name the same sector.
    write_file(dir / "ok.mon", "disk create m.imd a monitor's disk\n"
                               "disk write m.imd #3 0 #5 sector.bin\n"
                               "disk read m.imd 3 0 5 back.bin\n"
                               "disk info m.imd\n"
                               "exit\n");
    const auto ok = vorn({"-x", "ok.mon"});
    EXPECT_EQ(ok.end.status, 0) << ok.out << ok.err;
    EXPECT_EQ(read_file(dir / "back.bin"), pattern(kSector, 9));
    EXPECT_NE(ok.out.find("a monitor's disk"), std::string::npos) << ok.out;

    // $B is read as sector 11, past the track's sectors 1-10, so the read is refused.
    write_file(dir / "bad.mon", "disk read m.imd 0 0 $B\nexit 0\n");
    const std::string before = read_file(dir / "m.imd");
    const auto bad = vorn({"-x", "bad.mon"});
    // Status 1 rather than the 0 that exit asks for shows the failed command ended the script
    // before exit ran.
    EXPECT_EQ(bad.end.status, 1) << bad.out << bad.err;
    // The monitor reports the refusal on its standard output, prefixed with disk:.
    EXPECT_NE(bad.out.find("disk: no sector C:0/H:0/S:11"), std::string::npos) << bad.out;
    EXPECT_EQ(read_file(dir / "m.imd"), before);
}

} // namespace
