// vorn end to end: each case prepares a working directory, feeds keys on
// standard input and compares what vorn printed and wrote, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/vorn_process.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;
using VornRun = vorn_test::VornProcess;

VornRun run_vorn(const fs::path& dir, const std::string& keys, int timeout_s = 60)
{
    return vorn_test::run_vorn(VORN_EXE, dir, keys, timeout_s);
}

std::string error_banner(const std::string& msg)
{
    return "\n\f2\a0Zumo Meditation ERROR:\f7\n" + msg + "\f7\n";
}

const std::string BANNER = "vorn 1.33 - Lynx emulator, console edition\n";
const std::string EQ67(67, '=');

std::string default_romcfg()
{
    const char* sets[8][8] = {
        {"lynx48-1.rom", "lynx48-2.rom", "none", "none", "none", "none", "none", "none"},
        {"lynx96-1.rom", "lynx96-2.rom", "lynx96-3.rom", "none", "none", "none", "none", "none"},
        {"lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom", "none", "none", "none", "none", "none"},
        {"lynx96-1.rom", "lynx96-2.rom", "lynx96-3.rom", "none", "none", "none", "none", "dosrom.rom"},
        {"lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom", "none", "none", "none", "none", "dosrom.rom"},
        {"none", "none", "none", "none", "none", "none", "none", "none"},
        {"none", "none", "none", "none", "none", "none", "none", "none"},
        {"none", "none", "none", "none", "none", "none", "none", "none"},
    };
    const int hw[8] = {0, 1, 2, 1, 2, 0, 0, 0};
    std::string s = EQ67 + "\nVORNSDL rom configuration file\n" + EQ67 + "\n";
    for (int set = 0; set < 8; ++set) {
        for (int part = 0; part < 8; ++part)
            s += "SET" + std::to_string(set) + "ROM" + std::to_string(part) + "=" + sets[set][part] + "\n";
        s += "HWTYPE" + std::to_string(set) + "=" + std::to_string(hw[set]) + "\n";
    }
    return s;
}

std::string config_text(int speed, int machine)
{
    char buf[600];
    std::snprintf(buf, sizeof buf,
                  "%s\nVORNSDL configuration file\n%s\n"
                  "emu_speed= %6d\t\t#emulator speed\n"
                  "show_memmap= %6d\nshow_status= %6d\nshow_sysvars= %6d\nmemmap_bankno= %6d\n"
                  "emu_display= %6d\nSoundEnable= %6d\nmc_type= %6d\t\t#machine type\n",
                  EQ67.c_str(), EQ67.c_str(), speed, 0, 0, 0, 0, 0, 0, machine);
    return buf;
}

class VornE2E : public ::testing::Test {
protected:
    fs::path dir;
    std::string rom; // the assembled test ROM, 24 KiB

    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-e2e");
        rom = read_file(TESTROM_BIN);
        ASSERT_EQ(rom.size(), 0x6000u);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lays the test ROM out as the part files of a ROM set.
    void install_parts(const std::string& stem, int parts)
    {
        for (int p = 0; p < parts; ++p)
            write_file(dir / (stem + "-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    }
};

TEST_F(VornE2E, FirstStartInEmptyDirectoryWritesDefaultsAndStopsWithoutRom)
{
    const VornRun r = run_vorn(dir, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + error_banner("could not open ROM Config file for reading") +
                         error_banner("could not open COnfig for reading") +
                         error_banner(":( Sorry, couldn't find ROM number 0 - lynx48-1.rom\n"
                                      "No such file or directory") +
                         error_banner("Couldnt Load CURRENT.ROM for working\nthe ROM set could not be built; "
                                      "the old CURRENT.ROM is not used") +
                         "Couldn't open the working ROM\n"
                         "vorn: no ROM files for this machine in " + dir.string() +
                         " (lynx48-1.rom, lynx48-2.rom missing): put the Lynx's own there, start vorn with "
                         "tools/run.sh, which uses the free firmware, or name the firmware's folder "
                         "(build/firmware) in VORN_DATA_DIR\n");
    EXPECT_EQ(read_file(dir / "VORNROM.CFG"), default_romcfg());
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config_text(2, 0));
    EXPECT_EQ(read_file(dir / "none"), std::string(8192, '\xFF'));
    EXPECT_FALSE(fs::exists(dir / "CURRENT.ROM"));
}

// The 48K echoes each key with two backspaces from the frame; Return has none.
TEST_F(VornE2E, Session48kEchoesKeysSavesTapAndEndsOnUpperCaseO)
{
    install_parts("lynx48", 2);
    const VornRun r = run_vorn(dir, "k\rlo\rsave \"prog\"\rO");
    EXPECT_EQ(r.status, 255);
    const std::string lynx = "LYNX TESTROM 48K VIA 203C\n>"
                             "k\b\b\n08\n>"
                             "l\b\bo\b\b\n?\n>"
                             "s\b\ba\b\bv\b\be\b\b \b\b\"\b\bp\b\br\b\bo\b\bg\b\b\"\b\b\nSAVED\n>";
    EXPECT_EQ(r.out, BANNER + error_banner("could not open ROM Config file for reading") +
                         error_banner("could not open COnfig for reading") + lynx);

    EXPECT_EQ(read_file(dir / "VORNROM.CFG"), default_romcfg());
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config_text(2, 0));
    EXPECT_EQ(read_file(dir / "none"), std::string(8192, '\xFF'));
    EXPECT_EQ(read_file(dir / "CURRENT.ROM"), rom.substr(0, 0x4000) + std::string(0xC000, '\xFF'));

    const std::string program("\x0A\x00PRINT 42\x00\x00\x00\x00\x00\xFF", 16);
    EXPECT_EQ(read_file(dir / "prog.TAP"), std::string("\"prog\"B\x10\x00", 9) + program + std::string(4, '\0'));
}

struct MachineCase {
    const char* name;
    int mc_type;
    const char* stem;
    int parts;
    const char* banner;
    const char* typed;     // keys before 'O'
    const char* echoed;    // what follows the prompt
};

void PrintTo(const MachineCase& c, std::ostream* os)
{
    *os << c.name;
}

class VornMachines : public VornE2E, public ::testing::WithParamInterface<MachineCase> {};

// Each machine boots its set, shows its memory decode and prints through the
// patch at its own address; the echo after a key depends on the machine.
TEST_P(VornMachines, BootsAndEchoes)
{
    const MachineCase& c = GetParam();
    install_parts(c.stem, c.parts);
    write_file(dir / "VORNCONF.CFG", "mc_type= " + std::to_string(c.mc_type) + "\n");
    const VornRun r = run_vorn(dir, std::string(c.typed) + "O");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER + error_banner("could not open ROM Config file for reading") +
                         "LYNX TESTROM " + c.banner + "\n>" + c.echoed);
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config_text(2, c.mc_type));
}

INSTANTIATE_TEST_SUITE_P(
    Machines, VornMachines,
    ::testing::Values(
        MachineCase{"m48k", 0, "lynx48", 2, "48K VIA 203C", "ab\b\r", "a\b\bb\b\b\x08\b\b\n?\n>"},
        MachineCase{"m96k", 1, "lynx96", 3, "96K VIA 203C", "ab\b\r", "a\b\bb\b\b\x08\b\b\n?\n>"},
        MachineCase{"m128k", 2, "lynx128", 3, "128K VIA 3D26", "ab\b\r", "ab\x08\b \n?\n>"}),
    [](const auto& info) { return std::string(info.param.name); });

// At the end of piped input the machine runs on for the grace period and
// vorn then ends with status 0, all it was given done.
TEST_F(VornE2E, EndOfPipedInputEndsWithStatusZero)
{
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", config_text(2, 0));
    const VornRun r = run_vorn(dir, "k\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + "LYNX TESTROM 48K VIA 203C\n>k\b\b\n08\n>");
}

// What terminals send for keys, piped in: each sequence and what the test ROM
// echoes for it (the 48K frame adds two backspaces after every key but a
// cursor key or Return).
struct KeyCase {
    const char* name;
    const char* sent;
    const char* echoed;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class VornKeys : public VornE2E, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(VornKeys, ReachTheMatrixAsTheLynxKey)
{
    const KeyCase& c = GetParam();
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", config_text(2, 0));
    const VornRun r = run_vorn(dir, std::string(c.sent) + "O");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER + "LYNX TESTROM 48K VIA 203C\n>" + c.echoed);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, VornKeys,
    ::testing::Values(
        KeyCase{"del_deletes", "ab\x7f", "a\b\bb\b\b\b\b\b"},
        KeyCase{"csi_cursor_keys", "\x1b[A\x1b[B\x1b[C\x1b[D", "UDRL"},
        KeyCase{"ss3_cursor_keys", "\x1bOA\x1bOB\x1bOC\x1bOD", "UDRL"},
        KeyCase{"modified_cursor_key", "\x1b[1;5D", "L"},
        KeyCase{"other_sequence_dropped", "\x1b[3~k", "k\b\b"},
        KeyCase{"lone_esc_then_key", "\x1bk", "\b\bk\b\b"},
        KeyCase{"esc_esc_bracket", "\x1b\x1b[A", "\b\bU"}),
    [](const auto& info) { return std::string(info.param.name); });

// SAVE to a file that cannot be written says why and the machine goes on as
// after a refused save; nothing is left behind.
TEST_F(VornE2E, SaveThatCannotWriteIsReportedAndLosesNothing)
{
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", config_text(2, 0));
    fs::create_directory(dir / "prog.TAP");
    const VornRun r = run_vorn(dir, "save \"prog\"\rk\rO");
    EXPECT_EQ(r.status, 255);
    const std::string typed = "s\b\ba\b\bv\b\be\b\b \b\b\"\b\bp\b\br\b\bo\b\bg\b\b\"\b\b\n";
    EXPECT_EQ(r.out, BANNER + "LYNX TESTROM 48K VIA 203C\n>" + typed +
                         error_banner(":( Couldnt write the TAP file\nprog.TAP: Is a directory") +
                         "SAVED\n>k\b\b\n08\n>");
    EXPECT_TRUE(fs::is_directory(dir / "prog.TAP"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("prog.TAP."), std::string::npos) << e.path();

}

// Where the directory cannot be written, the file saved before stays.
TEST_F(VornE2E, SaveIntoAnUnwritableDirectoryKeepsTheOldFile)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere: this case needs a normal user";
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", config_text(2, 0));
    ASSERT_EQ(run_vorn(dir, "O").status, 255); // CURRENT.ROM and the rest exist now
    write_file(dir / "prog.TAP", "old");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const VornRun ro = run_vorn(dir, "save \"prog\"\rO");
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_NE(ro.out.find(error_banner(":( Couldnt write the TAP file\nprog.TAP: Permission denied") + "SAVED"),
              std::string::npos)
        << ro.out;
    EXPECT_EQ(read_file(dir / "prog.TAP"), "old");
}

// Sets 5-7 name only fillers: one line says so, then the machine runs the
// empty ROM as specified until the input's end ends it.
TEST_F(VornE2E, RomSetWithoutFilesSaysSoOnce)
{
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", config_text(2, 6));
    const VornRun r = run_vorn(dir, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + "ROM set 6 has no ROM files (all its parts are \"none\"): name its part files in "
                              "VORNROM.CFG (SET6ROM0=... up to SET6ROM7=...) and put them in the working directory\n");
    EXPECT_EQ(read_file(dir / "CURRENT.ROM"), std::string(0x10000, '\xFF'));
}

TEST_F(VornE2E, SpeedSettingScalesKeyRateAndIsWrittenBack)
{
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", "emu_speed=5\nmc_type=0\n");
    const VornRun r = run_vorn(dir, "k\rO");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER + "LYNX TESTROM 48K VIA 203C\n>k\b\b\n20\n>");
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config_text(5, 0));
}

TEST_F(VornE2E, OutOfRangeSettingsAreRefusedAndTheFileCorrected)
{
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", "emu_speed=12\nmc_type=9\n");
    const VornRun r = run_vorn(dir, "k\rO");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER + "vorn: emu_speed must be a setting from 0 to 9: the setting was ignored\n" +
                         "vorn: mc_type must be a machine from 0 to 7: the setting was ignored\n" +
                         "LYNX TESTROM 48K VIA 203C\n>k\b\b\n08\n>");
}

// SAVE takes its name from emulated memory: a name that would leave the
// working directory is refused, and the machine goes on behind the save.
TEST_F(VornE2E, SaveRefusesNamesThatLeaveTheWorkingDirectory)
{
    install_parts("lynx48", 2);
    write_file(dir / "VORNROM.CFG", default_romcfg());
    write_file(dir / "VORNCONF.CFG", config_text(2, 0));
    const VornRun r2 = run_vorn(dir, "save \"../x\"\rsave \"\"\rsave \".\"\rO");
    EXPECT_EQ(r2.status, 255);
    const std::string refused = "vorn: SAVE refused: the name must be a plain file name (no /, \\, .., leading dot or control characters)\n";
    const std::string typed1 = "s\b\ba\b\bv\b\be\b\b \b\b\"\b\b.\b\b.\b\b/\b\bx\b\b\"\b\b\n";
    const std::string typed2 = "s\b\ba\b\bv\b\be\b\b \b\b\"\b\b\"\b\b\n";
    // An empty name would be a hidden ".TAP" that no LOAD can name.
    const std::string unnamed = "vorn: SAVE refused: the program needs a name, as in SAVE \"NAME\"\n";
    // A name with a leading dot would be a hidden file too ("..TAP").
    const std::string typed3 = "s\b\ba\b\bv\b\be\b\b \b\b\"\b\b.\b\b\"\b\b\n";
    EXPECT_EQ(r2.out, BANNER + "LYNX TESTROM 48K VIA 203C\n>" + typed1 + refused + "SAVED\n>" + typed2 + unnamed +
                          "SAVED\n>" + typed3 + refused + "SAVED\n>");
    EXPECT_FALSE(fs::exists(dir.parent_path() / "x.TAP"));
    EXPECT_FALSE(fs::exists(dir / ".TAP"));
    EXPECT_FALSE(fs::exists(dir / "..TAP"));
}

} // namespace
