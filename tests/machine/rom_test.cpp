/*
 * Tests ROM set configuration and the building of the working ROM. VORNROM.CFG holds eight file
 * slots per set as SETnROMm= lines and one hardware type per set as HWTYPEn= lines.
 * loadROMconfigfile replaces only the slots named by valid lines, and saveROMconfigfile writes
 * them all out. build_rom joins eight parts of 8 KiB each into CURRENT.ROM, and load_lynx_rom
 * loads that file into bank0, patching it according to mc_type. Each test runs in a fresh scratch
 * directory after init_ROMsets has restored the default sets.
 */
#include "fixture.h"

#include <sstream>

#include <sys/stat.h>

#include "rom/rom.h"

namespace {

class RomSets : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_machine_state(0);
        init_ROMsets();
    }
    // romset_files is flat with eight slots per set, so set 3 part 7 is index 31.
    std::string slot(int set, int part) { return romset_files[static_cast<std::size_t>(set * 8 + part)].data(); }
};

TEST_F(RomSets, MissingFileIsReportedThenWrittenFromDefaultsAndReadBack)
{
    // With no config file, loading returns 0 and prints the error in the console's colour-control
    // format.
    const std::string out = captured_stdout([] { EXPECT_EQ(loadROMconfigfile(), 0); });
    EXPECT_EQ(out, "\n\f2\a0Zumo Meditation ERROR:\f7\ncould not open ROM Config file for reading\f7\n");
    saveROMconfigfile();
    const std::string written = read_file("VORNROM.CFG");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 75);
    EXPECT_NE(written.find("SET0ROM0=lynx48-1.rom\nSET0ROM1=lynx48-2.rom\nSET0ROM2=none\n"), std::string::npos);
    EXPECT_NE(written.find("SET4ROM7=dosrom.rom\nHWTYPE4=2\n"), std::string::npos);
    // Snapshot of the defaults: reading back the file just written must reproduce them exactly.
    const auto files = romset_files;
    const auto types = romset_hwtypes;
    EXPECT_EQ(loadROMconfigfile(), 1);
    EXPECT_EQ(romset_files, files);
    EXPECT_EQ(romset_hwtypes, types);
    EXPECT_EQ(slot(3, 7), "dosrom.rom");
    EXPECT_EQ(romset_hwtypes[2], 2);
}

TEST_F(RomSets, LinesReplaceTheirSlotsOnly)
{
    // The junk line is skipped, the CR before LF is stripped, and the unterminated last line is
    // still read.
    write_file("VORNROM.CFG", "junk\nSET1ROM2=x.rom\r\nHWTYPE5=2\nSET6ROM0=last");
    EXPECT_EQ(loadROMconfigfile(), 1);
    EXPECT_EQ(slot(1, 2), "x.rom");
    // A slot that no line names keeps its default.
    EXPECT_EQ(slot(1, 1), "lynx96-2.rom");
    EXPECT_EQ(romset_hwtypes[5], 2);
    EXPECT_EQ(slot(6, 0), "last"); // a last line without line end keeps its last character
}

TEST_F(RomSets, LinesOutsideTheTableAreIgnoredWithAMessage)
{
    // Out-of-range set, part or type indexes, and lines that cannot be parsed or are cut short,
    // each print "was ignored" and leave both tables unchanged.
    for (const char* line : {"SET8ROM0=a.rom\n", "SET0ROM9=a.rom\n", "SET-1ROM0=a.rom\n", "HWTYPE9=1\n",
                             "HWTYPE1=8\n", "SETxROMy=a.rom\n", "SET0\n", "HWTYPE\n"}) {
        init_ROMsets();
        const auto files = romset_files;
        const auto types = romset_hwtypes;
        write_file("VORNROM.CFG", line);
        const std::string out = captured_stderr([] { loadROMconfigfile(); });
        EXPECT_NE(out.find("was ignored"), std::string::npos) << line;
        EXPECT_EQ(romset_files, files) << line;
        EXPECT_EQ(romset_hwtypes, types) << line;
    }
    // A 40-character name is refused and the slot keeps its default, while 39 characters are
    // accepted.
    write_file("VORNROM.CFG", "SET0ROM0=" + std::string(40, 'n') + "\nSET0ROM1=" + std::string(39, 'n') + "\n");
    const std::string out = captured_stderr([] { loadROMconfigfile(); });
    EXPECT_NE(out.find("longer than 39"), std::string::npos);
    EXPECT_EQ(slot(0, 0), "lynx48-1.rom");
    EXPECT_EQ(slot(0, 1), std::string(39, 'n'));
}

class WorkingRom : public RomSets {
protected:
    // Writes a part file of size bytes, all equal to fill.
    void part(const std::string& name, std::size_t size, char fill)
    {
        write_file(name, std::string(size, fill));
    }
};

TEST_F(WorkingRom, BuildsFromPartsAndFillsEmptySlots)
{
    part("a.rom", 8192, 'a');
    part("b.rom", 10000, 'b');
    // The 10000-byte part is cut to 8192. Each "none" slot becomes 8 KiB of 0xFF, so six of them
    // add 0xC000 bytes, and a "none" file of that content is left in the directory.
    ASSERT_EQ(build_rom("a.rom", "b.rom", "none", "none", "none", "none", "none", "none", "."), 1);
    const std::string cur = read_file("CURRENT.ROM");
    EXPECT_EQ(cur, std::string(8192, 'a') + std::string(8192, 'b') + std::string(0xC000, '\xFF'));
    EXPECT_EQ(read_file("none"), std::string(8192, '\xFF'));
}

TEST_F(WorkingRom, ShortOrMissingPartFailsWithItsNumber)
{
    part("a.rom", 8192, 'a');
    part("short.rom", 8000, 's');
    std::string out = captured_stdout(
        [] { EXPECT_EQ(build_rom("a.rom", "short.rom", "none", "none", "none", "none", "none", "none", "."), 0); });
    EXPECT_NE(out.find(":( Encountered a bad ROM size for ROM number 1, size was 8000"), std::string::npos);
    out = captured_stdout(
        [] { EXPECT_EQ(build_rom("a.rom", "none", "gone.rom", "none", "none", "none", "none", "none", "."), 0); });
    EXPECT_NE(out.find(":( Sorry, couldn't find ROM number 2 - gone.rom"), std::string::npos);
    // A set that could not be built boots nothing, not an older image.
    out = captured_stdout([] { EXPECT_EQ(load_lynx_rom(), 0); });
    EXPECT_NE(out.find("Couldnt Load CURRENT.ROM for working\nthe ROM set could not be built"), std::string::npos);
    out = captured_stdout(
        [] { EXPECT_EQ(build_rom("a.rom", ".", "none", "none", "none", "none", "none", "none", "."), 0); });
    // A directory given as a part fails like a missing file, followed by the system error text.
    EXPECT_NE(out.find(":( Sorry, couldn't find ROM number 1 - .\nIs a directory"), std::string::npos);
}

// The working ROM file is replaced in one step and only when it changes; a
// part longer than its slot is named; one that cannot be written fails.
TEST_F(WorkingRom, CurrentRomIsReplacedWholeOrNotAtAll)
{
    part("a.rom", 9000, 'a');
    std::string out = captured_stdout(
        [] { EXPECT_EQ(build_rom("a.rom", "none", "none", "none", "none", "none", "none", "none", "."), 1); });
    // A longer part is accepted with a warning that names it.
    EXPECT_NE(out.find("ROM number 0 - a.rom is longer than 8192 bytes"), std::string::npos) << out;
    struct stat before{};
    ASSERT_EQ(stat("CURRENT.ROM", &before), 0);
    captured_stdout([] { build_rom("a.rom", "none", "none", "none", "none", "none", "none", "none", "."); });
    struct stat after{};
    ASSERT_EQ(stat("CURRENT.ROM", &after), 0);
    // An unchanged rebuild leaves the same inode, so the file was not replaced.
    EXPECT_EQ(before.st_ino, after.st_ino) << "rewritten although unchanged";

    // Read-only, so that a build with different content cannot replace the file. Write permission
    // is restored at the end of the test.
    chmod("CURRENT.ROM", 0444);
    part("b.rom", 8192, 'b');
    out = captured_stdout(
        [] { EXPECT_EQ(build_rom("b.rom", "none", "none", "none", "none", "none", "none", "none", "."), 0); });
    EXPECT_NE(out.find(":( Couldnt write the CURRENT.ROM file - duh!\nPermission denied"), std::string::npos);
    EXPECT_EQ(load_lynx_rom(), 0);
    // After the failed build, loading returns 0 and the file still holds the earlier 'a' image.
    EXPECT_EQ(read_file("CURRENT.ROM").substr(0, 1), "a");
    chmod("CURRENT.ROM", 0644);
}

TEST_F(WorkingRom, ConsolePatchFollowsTheMachineType)
{
    // All-zero parts, so that any patched byte stands out against 0x00.
    part("z.rom", 8192, '\0');
    ASSERT_EQ(build_rom("z.rom", "z.rom", "z.rom", "none", "none", "none", "none", "none", "."), 1);
    struct Case {
        int mc;
        int at; // -1: no patch
    };
    // mc_type 0, 1, 3 and 4 patch at 0x203C, types 2 and 5 at 0x3D26, and types 6 and 7 leave both
    // sites alone. Each site is checked both ways, patched or still zero.
    for (Case c : {Case{0, 0x203C}, Case{1, 0x203C}, Case{3, 0x203C}, Case{4, 0x203C}, Case{2, 0x3D26},
                   Case{5, 0x3D26}, Case{6, -1}, Case{7, -1}}) {
        mc_type = c.mc;
        ASSERT_EQ(load_lynx_rom(), 1);
        for (int a : {0x203C, 0x3D26}) {
            const bool patched = a == c.at;
            EXPECT_EQ(bank0[a], patched ? 0xD3 : 0x00) << c.mc;
            EXPECT_EQ(bank0[a + 1], patched ? 0x94 : 0x00) << c.mc;
            EXPECT_EQ(bank0[a + 2], patched ? 0xC9 : 0x00) << c.mc;
        }
    }
}

TEST_F(WorkingRom, LoadRomsetSetsTheHardwareType)
{
    part("lynx128-1.rom", 8192, 1);
    part("lynx128-2.rom", 8192, 2);
    part("lynx128-3.rom", 8192, 3);
    // Set 2 uses the lynx128 file names and sets hw_type to 2. The third part starts at 0x4000.
    load_romset(2);
    EXPECT_EQ(hw_type, 2);
    EXPECT_EQ(read_file("CURRENT.ROM").substr(0x4000, 1), "\x03");
}

TEST_F(WorkingRom, DummyRomIsEightKOfFF)
{
    create_dummy_rom();
    EXPECT_EQ(read_file("none"), std::string(8192, '\xFF'));
}

TEST_F(WorkingRom, SaveCRomDumpsSixteenKAndEnds)
{
    // Byte i holds i & 0xFF, so each line of the dump can be predicted.
    for (int i = 0; i < 0x4000; ++i) bank0[i] = static_cast<byte>(i);
    saveCRom();
    // saveCRom ends the run through run_end. Resetting it afterwards keeps later tests running.
    EXPECT_EQ(run_end(), RunEnd::RomDumped); // the front end ends the run
    reset_run_end();
    std::istringstream in(read_file(LYNXBOOT_FILE));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "//Hello World - these lines included from the VornSDL Table saving routine");
    std::getline(in, line);
    EXPECT_EQ(line, "");
    std::getline(in, line);
    EXPECT_EQ(line, "//Lynx ROM");
    std::getline(in, line);
    EXPECT_EQ(line, "const byte LynxRom[16384] = {");
    std::getline(in, line);
    // The first value stands alone on its line. After it, lines hold eight values with the address
    // of their last byte as a comment, so 0x01 to 0x08 end with 0008.
    EXPECT_EQ(line, "0x00,    // 0000");
    std::getline(in, line);
    EXPECT_EQ(line, "0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,    // 0008");
    const std::string all = read_file(LYNXBOOT_FILE);
    std::size_t values = 0;
    // Counts every "0x" prefix; the header lines contain none, so all 16384 bytes must appear.
    for (std::size_t at = all.find("0x"); at != std::string::npos; at = all.find("0x", at + 2)) ++values;
    EXPECT_EQ(values, 16384u);
    EXPECT_TRUE(all.ends_with("0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, };\n\n"));
}

} // namespace
