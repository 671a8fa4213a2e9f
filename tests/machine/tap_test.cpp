/*
 * Tests the TAP format. save_lynx_tap reads the SAVE name at DE and the BASIC start and end
 * pointers in bank1, writes NAME.TAP and points PC behind the ROM save routine. parse_tap reads a
 * const image into a TapImage and changes nothing else. load_tap_image checks the image, copies it
 * into bank1, fills the description and sets PC, HL and DE; load_lynx_tap reads a file and passes
 * it on. set_t_mode(0) patches ROM traps into bank0 for each hardware type, and set_t_mode(1)
 * restores them.
 */
#include "fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class Tap : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_machine_state(0);
    }

    // A BASIC program in bank1 and the SAVE name at DE, as the ROM leaves them.
    void prepare_save(const std::string& quoted_name, word start, const std::vector<byte>& program)
    {
        std::memcpy(bank1.data() + 0x7000, quoted_name.data(), quoted_name.size());
        std::copy(program.begin(), program.end(), bank1.begin() + start);
        const word end = static_cast<word>(start + program.size() - 1);
        bank1[0x61FA] = start & 0xFF;
        bank1[0x61FB] = start >> 8;
        bank1[0x61FC] = end & 0xFF;
        bank1[0x61FD] = end >> 8;
        z80_set_reg(Z80_REG_DE, 0x7000);
        z80_set_reg(Z80_REG_PC, 0x0BD2);
    }
};

TEST_F(Tap, SaveWritesTheLayoutAndReturnsBehindTheRoutine)
{
    prepare_save("\"ab\" rest", 0x6500, {1, 2, 3});
    EXPECT_EQ(save_lynx_tap(), 1);
    // The file holds the quoted name, then 'B', the length 3 low byte first, the three bytes, and
    // four zero bytes.
    EXPECT_EQ(read_file("ab.TAP"), std::string("\"ab\"B\x03\x00\x01\x02\x03\x00\x00\x00\x00", 14));
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0C59);
}

// A hidden ".TAP" could never be named by LOAD: an empty name is refused and
// the ROM goes on behind its save routine.
TEST_F(Tap, SaveWithEmptyNameIsRefused)
{
    prepare_save("\"\"", 0x6500, {7});
    EXPECT_EQ(save_lynx_tap(), 1);
    EXPECT_FALSE(std::filesystem::exists(".TAP"));
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0C59);
}

TEST_F(Tap, SavedFileLoadsBackToTheSamePlace)
{
    const std::vector<byte> program{10, 0, 'P', 'R', 0, 0xFF};
    prepare_save("\"prog\"", 0x6600, program);
    save_lynx_tap();
    // A BASIC image has no load address of its own; it goes to the start pointer at 0x61FA, here
    // 0x6600.
    bank1.fill(0);
    bank1[0x61FA] = 0x00;
    bank1[0x61FB] = 0x66;
    char desc[TAP_DESC_SIZE];
    std::string image = read_file("prog.TAP");
    std::vector<std::uint8_t> bytes(image.begin(), image.end());
    ASSERT_EQ(load_tap_image(bytes, desc, 0), 1);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), bank1.begin() + 0x6600));
    // The end pointer becomes 0x6605, the last byte of the six-byte program.
    EXPECT_EQ(bank1[0x61FC], 0x05);
    EXPECT_EQ(bank1[0x61FD], 0x66);
    EXPECT_STREQ(desc, "Name: prog \n ID:42 \n Start 6600 \n End 6605 \n Length 0005 \n Run 0000\n No Checksum");
    // A BASIC load without a run address goes on at 0x0CFB, with HL at the end address and DE
    // cleared.
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0CFB);
    EXPECT_EQ(z80_get_reg(Z80_REG_HL), 0x6605);
    EXPECT_EQ(z80_get_reg(Z80_REG_DE), 0);
    EXPECT_EQ(file_id, 'B');
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> out;
    for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

TEST_F(Tap, MachineCodeWithAndWithoutSyncStartsAtItsRunAddress)
{
    for (bool sync : {false, true}) {
        auto img = bytes_of({'"', 'm', '"'});
        // An optional 0xA5 sync byte may come before the type byte, and both forms must load the
        // same way.
        if (sync) img.push_back(0xA5);
        for (int b : {int{'M'}, 2, 0, 0x00, 0x80, 0x11, 0x22, 0x33, 0x00, 0x00, 0x80}) img.push_back(static_cast<std::uint8_t>(b));
        char desc[TAP_DESC_SIZE];
        ASSERT_EQ(load_tap_image(img, desc, 0), 1) << sync;
        EXPECT_EQ(bank1[0x8000], 0x11);
        EXPECT_EQ(bank1[0x8001], 0x22);
        EXPECT_STREQ(desc, "Name: m \n ID:4d \n Start 8000 \n End 8001 \n Length 0001 \n Run 8000\n Checksum OK");
        // A machine code run address of 0x8000 is placed in both PC and HL.
        EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x8000);
        EXPECT_EQ(z80_get_reg(Z80_REG_HL), 0x8000);
    }
}

TEST_F(Tap, DataBlockNeverStartsAProgram)
{
    auto img = bytes_of({'A', 0x00, 0x90, 3, 0, 1, 1, 1, 0x99, 0x34, 0x12});
    char desc[TAP_DESC_SIZE];
    // Tape type 1 reads a bare image with no quoted name, so the name shows as n/a.
    ASSERT_EQ(load_tap_image(img, desc, 1), 1);
    EXPECT_STREQ(desc, "Name: n/a \n ID: 0041 \n Start 9000 \n End 9002 \n Length 0002 \n Run 0000");
    // A data block goes on at 0x0CFB like BASIC, with HL at its end address.
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0CFB);
    EXPECT_EQ(z80_get_reg(Z80_REG_HL), 0x9002);
}

// Parsing reads a const image and touches neither it nor the machine; the
// type byte picks the layout, and only machine code and 'A' data carry a
// checksum.
TEST_F(Tap, ParseDescribesWithoutWritingAnything)
{
    struct Case {
        std::vector<std::uint8_t> image;
        TapStart start;
        TapLayout layout;
        word load;
        std::uint32_t length;
        TapChecksum checksum;
        word run;
        const char* name;
    };
    const std::vector<Case> cases{
        {bytes_of({'"', 'p', '"', 'B', 2, 0, 7, 8, 0x34, 0x12}), TapStart::Named, TapLayout::Basic, 0, 2,
         TapChecksum::None, 0x1234, " p"},
        {bytes_of({0xA5, 'M', 1, 0, 0x00, 0x90, 5, 6, 0, 0, 0x90}), TapStart::Bare, TapLayout::MachineCode, 0x9000,
         1, TapChecksum::Bad, 0x9000, " n/a"},
        {bytes_of({'A', 0x00, 0x90, 2, 0, 1, 2, 3}), TapStart::Bare, TapLayout::Data, 0x9000, 2, TapChecksum::Good,
         0, " n/a"},
        {bytes_of({'X', 0x00, 0x90, 1, 0, 1, 9}), TapStart::Bare, TapLayout::Other, 0x9000, 1, TapChecksum::None, 0,
         " n/a"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> image = c.image;
        bank1.fill(0x5A);
        TapImage tap;
        // An empty string means the parse succeeded; the case's first byte labels any failure.
        ASSERT_EQ(parse_tap(image, c.start, tap), "") << int{c.image[0]};
        EXPECT_EQ(image, c.image);
        // Filling bank1 with 0x5A shows any write made by parse_tap.
        EXPECT_TRUE(std::all_of(bank1.begin(), bank1.end(), [](byte b) { return b == 0x5A; }));
        EXPECT_EQ(tap.layout, c.layout);
        EXPECT_EQ(tap.load, c.load);
        EXPECT_EQ(tap.length, c.length);
        EXPECT_EQ(tap.checksum, c.checksum);
        EXPECT_EQ(tap.run, c.run);
        EXPECT_EQ(tap.name, c.name);
        // A named image loads with tape type 0 and a bare one with type 1, and the load must leave
        // the caller's image unchanged too.
        EXPECT_EQ(load_tap_image(image, nullptr, c.start == TapStart::Named ? 0 : 1), 1);
        EXPECT_EQ(image, c.image);
    }
}

// Fields that reach past the file or the bank are refused before anything
// is copied or any register changes.
struct HostileCase {
    // The name labels the generated test, the image is what gets loaded, and tape_type is passed
    // to the loader.
    const char* name;
    std::vector<std::uint8_t> image;
    int tape_type;
};

class HostileTap : public Tap, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTap, IsRefusedWithoutTouchingMemory)
{
    auto img = GetParam().image;
    bank1.fill(0x5A);
    z80_set_reg(Z80_REG_PC, 0x1234);
    char desc[TAP_DESC_SIZE] = "unchanged";
    // Every refused image prints "TAP file not loaded" and returns 0.
    const std::string out = captured_stderr([&] { EXPECT_EQ(load_tap_image(img, desc, GetParam().tape_type), 0); });
    EXPECT_NE(out.find("TAP file not loaded"), std::string::npos);
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x1234);
    EXPECT_STREQ(desc, "unchanged");
    // Each of the BANK_SIZE bytes is checked, so a partial copy before the refusal would show.
    for (std::size_t i = 0; i < BANK_SIZE; ++i) ASSERT_EQ(bank1[i], 0x5A) << i;
}

// Each image is either cut short at some field or gives a length that reaches past the file or
// past the end of the bank, as with load 0xFFFF and length 2.
INSTANTIATE_TEST_SUITE_P(
    Fields, HostileTap,
    ::testing::Values(HostileCase{"no_quotes", bytes_of({'"', 'a', 'b'}), 0},
                      HostileCase{"no_type", bytes_of({'"', 'a', '"'}), 0},
                      HostileCase{"sync_only", bytes_of({0xA5}), 1},
                      HostileCase{"header_short", bytes_of({'M', 5}), 1},
                      HostileCase{"data_past_file", bytes_of({'M', 5, 0, 0, 0x80, 1, 2}), 1},
                      HostileCase{"data_past_bank", bytes_of({'A', 0xFF, 0xFF, 2, 0, 1, 2, 3}), 1},
                      HostileCase{"no_run_address", bytes_of({'M', 1, 0, 0, 0x80, 1, 1, 0}), 1},
                      HostileCase{"basic_no_run", bytes_of({'B', 1, 0, 9, 0}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tap, LoaderReportsMissingFileAndEmptyFile)
{
    char desc[TAP_DESC_SIZE];
    // A missing file is reported on stdout, an empty one on stderr.
    const std::string out = captured_stdout([&] { EXPECT_EQ(load_lynx_tap("missing.tap", desc, 0), 0); });
    EXPECT_NE(out.find("Couldn't Open TAP file missing.tap"), std::string::npos);
    write_file("empty.tap", "");
    EXPECT_NE(captured_stderr([&] { EXPECT_EQ(load_lynx_tap("empty.tap", desc, 0), 0); }).find("empty.tap is empty"),
              std::string::npos);
}

TEST_F(Tap, LoaderReadsAFile)
{
    write_file("m.tap", std::string("\"m\"M\x01\x00\x00\x81\x42\x42\x00\x00\x00", 13));
    char desc[TAP_DESC_SIZE];
    ASSERT_EQ(load_lynx_tap("m.tap", desc, 0), 1);
    EXPECT_EQ(bank1[0x8100], 0x42);
    // Machine code whose run address is 0 goes on at 0x0CFB, as BASIC does.
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0CFB); // run address 0
}

struct NameCase {
    std::string name;
    bool safe;
};

class SaveNames : public Tap, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SaveNames, UnsafeNamesAreRefusedAndTheMachineGoesOn)
{
    const NameCase& c = GetParam();
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.name.data());
    // The name check and the save must agree: the save is refused exactly when the case's safe
    // flag is false.
    EXPECT_EQ(tap_name_is_safe({p, c.name.size()}), c.safe);
    prepare_save("\"" + c.name + "\"", 0x6500, {1});
    const std::string out = captured_stderr([] { save_lynx_tap(); });
    EXPECT_EQ(out.find("SAVE refused") != std::string::npos, !c.safe);
    // Refused or not, the ROM goes on behind its save routine.
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0C59);
    std::size_t files = 0;
    // Counted recursively, so a file written into a subdirectory, for example by "a/b", would also
    // be caught.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, c.safe ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNames,
                         ::testing::Values(NameCase{"plain name", true}, NameCase{"x.bas", true},
                                           NameCase{"../up", false}, NameCase{"/tmp/abs", false},
                                           NameCase{"a/b", false}, NameCase{"..", false},
                                           NameCase{"a\\b", false}, NameCase{"bell\a", false},
                                           NameCase{"del\x7F", false}, NameCase{"line\nfeed", false}));

TEST_F(Tap, SaveRefusesUnclosedOrOverlongNamesAndBackwardsPrograms)
{
    // no closing quote within 98 characters
    prepare_save("\"" + std::string(120, 'n'), 0x6500, {1});
    std::string out = captured_stderr([] { save_lynx_tap(); });
    EXPECT_NE(out.find("SAVE refused"), std::string::npos);
    // 98 characters are fine
    prepare_save("\"" + std::string(98, 'n') + "\"", 0x6500, {1});
    save_lynx_tap();
    EXPECT_TRUE(std::filesystem::exists(std::string(98, 'n') + ".TAP"));
    // end two below start
    prepare_save("\"back\"", 0x6500, {1});
    // Sets the end to 0x64FE, two below the start of 0x6500.
    bank1[0x61FC] = 0xFE;
    bank1[0x61FD] = 0x64;
    out = captured_stderr([] { save_lynx_tap(); });
    EXPECT_NE(out.find("SAVE refused"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("back.TAP"));
}

TEST_F(Tap, TrapsPatchAndRestoreByHardwareType)
{
    struct Case {
        int hw;
        word addr;
        std::vector<byte> patched, restored;
    };
    // Each case gives a hardware type, a bank0 address, the bytes that set_t_mode(0) writes there,
    // and the bytes that set_t_mode(1) puts back. Type 0 has two sites, so it appears twice.
    const std::vector<Case> cases{
        {0, 0x0D67, {0xED, 0x00, 0xC9}, {0xF5, 0xE5, 0xD5}},
        {1, 0x3F62, {0xC3, 0x62, 0x3F}, {0x2A, 0xEE, 0x61}},
        {0, 0x0BCB, {0x20, 0xF4, 0x01, 0x93, 0x00, 0xED, 0x79, 0x00, 0x00},
         {0xCD, 0xB4, 0x0B, 0x13, 0x1A, 0x21, 0x00, 0x00, 0xE5}},
        {2, 0x0D76, {0xED, 0x01, 0xC9}, {0x01, 0x80, 0x00}},
        {3, 0x5F2A, {0xC3, 0x2A, 0x5F}, {0x2A, 0xEE, 0x61}},
        {4, 0x0BCB, {0x20, 0xF4, 0x01, 0x93, 0x00, 0xED, 0x79, 0x00, 0x00},
         {0xCD, 0xB4, 0x0B, 0x13, 0x1A, 0xCD, 0xA6, 0x62, 0xC3}},
    };
    for (const Case& c : cases) {
        reset_machine_state(c.hw);
        // Filling bank0 with 0x77 makes any byte the patch fails to write stand out.
        bank0.fill(0x77);
        set_t_mode(0);
        EXPECT_EQ(tape_mode, 0u);
        EXPECT_TRUE(std::equal(c.patched.begin(), c.patched.end(), bank0.begin() + c.addr)) << c.hw;
        set_t_mode(1);
        EXPECT_EQ(tape_mode, 1u);
        EXPECT_TRUE(std::equal(c.restored.begin(), c.restored.end(), bank0.begin() + c.addr)) << c.hw;
    }
    reset_machine_state(5);
    bank0.fill(0x77);
    set_t_mode(0);
    // Type 5 has no trap, so set_t_mode(0) leaves every byte of bank0 alone.
    EXPECT_TRUE(std::all_of(bank0.begin(), bank0.end(), [](byte b) { return b == 0x77; }));
}

} // namespace
