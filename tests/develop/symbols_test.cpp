// Symbol files as the real tools wrote them (fixtures/README), read into
// names and addresses, and the source lines of SDCC's .cdb.
#include <gtest/gtest.h>

#include <string>

#include "debug/symbols.h"
#include "support/vorn_process.h"

namespace {

// One fixture row: the file read from FIXTURES, the format name the loader must report for it, and
// one symbol with the address it must resolve to.
struct SymbolCase {
    const char* file;
    const char* format;
    const char* name;
    unsigned address;
};

// NameToAddress runs once per row of symbol_cases, so a file with several rows is loaded afresh
// for each of them.
class SymbolFiles : public testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolFiles, NameToAddress)
{
    const SymbolCase& c = GetParam();
    // The loaded symbols live outside the test, so each case clears them first; a name left by an
    // earlier case could otherwise answer the lookup.
    reset_symbols();
    SymbolLoad report;
    std::string why;
    const std::string path = std::string(FIXTURES) + "/" + c.file;
    // The second argument is the name used in messages, and why carries the reason when the load
    // fails.
    ASSERT_TRUE(symbols_load(vorn_test::read_file(path), c.file, report, why)) << why;
    EXPECT_EQ(report.format, c.format);
    // Asserted before the dereference on the next line, so an unknown name fails here with the
    // name shown.
    ASSERT_TRUE(symbol_address(c.name).has_value()) << c.name;
    EXPECT_EQ(*symbol_address(c.name), c.address);
}

// labels.pasmo's count at 0x0005 is expected as an ordinary symbol, unlike the .noi lengths that
// NoiceLengthsAreNoLabels expects to be dropped.
const SymbolCase symbol_cases[] = {
    {"count.noi", "SDCC NoICE symbols (.noi)", "_main", 0x7003},
    {"count.noi", "SDCC NoICE symbols (.noi)", "_counter", 0x7800},
    {"count.map", "SDCC linker map (.map)", "_main", 0x7003},
    {"count.cdb", "SDCC debug information (.cdb)", "_step", 0x7000},
    {"count.cdb", "SDCC debug information (.cdb)", "_counter", 0x7800},
    {"labels.pasmo", "pasmo symbol table", "message", 0x700B},
    {"labels.pasmo", "pasmo symbol table", "count", 0x0005},
    {"labels.z80asm", "z80asm label file", "loop", 0x7003},
    {"plain.sym", "NAME ADDR list", "_main", 0x7003},
    {"plain.sym", "NAME ADDR list", "_counter", 0x7800},
    {"plain.sym", "NAME ADDR list", "screen_base", 0xA000},
    {"plain.sym", "NAME ADDR list", "game_loop", 0x7123},
};
INSTANTIATE_TEST_SUITE_P(Formats, SymbolFiles, testing::ValuesIn(symbol_cases));

// A line that cannot be read is named with its file and line; the rest loads.
TEST(Symbols, BadLinesAreReportedAndTheRestLoads)
{
    reset_symbols();
    SymbolLoad report;
    std::string why;
    ASSERT_TRUE(symbols_load("start EQU 07000H\nnonsense here\nend EQU 0FFFFFH\nloop EQU 07003H\n", "a.sym", report, why));
    EXPECT_EQ(report.symbols, 2u);
    ASSERT_EQ(report.bad.size(), 2u);
    EXPECT_EQ(report.bad[0], "a.sym:2: not a line of a pasmo symbol table");
    EXPECT_EQ(report.bad[1], "a.sym:3: end: the address is beyond FFFF");
    // Names that would steer the terminal that shows them.
    ASSERT_TRUE(symbols_load("DEF _ok 0x7000\nDEF _\x1b[2J 0x7001\nDEF _\xc2\x9b" "2J 0x7002\n", "c.noi", report, why));
    // Only _ok loads. The other two names carry a raw ESC and a control character written as two
    // UTF-8 bytes, and both are refused. The counts show that each load refills the report rather
    // than adding to it.
    EXPECT_EQ(report.symbols, 1u);
    ASSERT_EQ(report.bad.size(), 2u);
    EXPECT_EQ(report.bad[0], "c.noi:2: a name with a control character in it");
    ASSERT_TRUE(symbols_load("M:m\nL:C$\x1b]0;x\x07.c$3$1_0$1:7000\n", "d.cdb", report, why));
    // The file name inside the L: record holds an escape sequence, so the only source line is
    // refused and lines stays 0.
    EXPECT_EQ(report.lines, 0u);
    ASSERT_EQ(report.bad.size(), 1u);
    EXPECT_EQ(report.bad[0], "d.cdb:2: a file name with a control character in it");
    // With nothing readable the load itself fails, and why names the file.
    EXPECT_FALSE(symbols_load("just words\n", "b.sym", report, why));
    EXPECT_NE(why.find("b.sym: no symbols"), std::string::npos) << why;
}

// Lengths the linker lists beside the labels name no place in memory.
TEST(Symbols, NoiceLengthsAreNoLabels)
{
    reset_symbols();
    SymbolLoad report;
    std::string why;
    // Of the four DEFs only _start and _copy count as labels; _copy_size and l__CODE are lengths.
    ASSERT_TRUE(symbols_load("DEF _start 0x0\nDEF _copy_size 0x11\nDEF l__CODE 0x1F00\nDEF _copy 0x40\n", "f.noi",
                             report, why));
    EXPECT_EQ(report.symbols, 2u);
    // With the lengths left out, 0x20 is described from _start (0x20 - 0 = hex 20) rather than
    // from _copy_size at 0x11.
    EXPECT_EQ(symbol_describe(0x20), "_start+20");
    EXPECT_FALSE(symbol_address("_copy_size").has_value());
    // 0x41 is one past _copy at 0x40; l__CODE at 0x1F00 is not taken as a label either.
    EXPECT_EQ(symbol_describe(0x41), "_copy+1");
}

// A .cdb's source lines with a damaged number are named; a source that is
// nowhere to be found is named once, and its lines keep the name as written.
TEST(Symbols, CdbLinesThatCannotBeUsedAreNamed)
{
    reset_symbols();
    SymbolLoad report;
    std::string why;
    ASSERT_TRUE(symbols_load("M:gone\nL:C$gone.c$3$1_0$1:7000\nL:C$gone.c$x$1_0$1:7001\n"
                             "L:C$gone.c$99999999999$1_0$1:7002\nL:C$gone.c$4$1_0$1:7003\n",
                             "/nonexistent/out/gone.cdb", report, why));
    EXPECT_EQ(report.lines, 2u);
    ASSERT_EQ(report.bad.size(), 3u);
    EXPECT_EQ(report.bad[0], "/nonexistent/out/gone.cdb:3: not a source line (L:C$FILE$LINE$...:ADDRESS)");
    EXPECT_EQ(report.bad[1], "/nonexistent/out/gone.cdb:4: line number 99999999999 is not a line of a file");
    // The missing source is reported once, after the per-line errors, even though two of its lines
    // loaded.
    EXPECT_EQ(report.bad[2], "/nonexistent/out/gone.cdb: gone.c: no such source beside it, in the folder above or "
                             "here; named as written");
    const SourceLine* at = source_line_at(0x7003);
    ASSERT_NE(at, nullptr);
    // The line keeps the file name as the .cdb wrote it, since no file was found to resolve it
    // against.
    EXPECT_EQ(at->path, "gone.c");
}

TEST(Symbols, NearestAtOrBelowAndSourceLines)
{
    reset_symbols();
    SymbolLoad report;
    std::string why;
    const std::string cdb = std::string(FIXTURES) + "/count.cdb";
    // The full path is passed so that the loader can look for count.c beside the .cdb.
    ASSERT_TRUE(symbols_load(vorn_test::read_file(cdb), cdb, report, why));
    EXPECT_TRUE(report.bad.empty()) << report.bad.front();
    EXPECT_EQ(symbol_describe(0x7003), "_main");
    // 0x700E is 0xB past _main at 0x7003, so the nearest symbol at or below it is named with a hex
    // offset.
    EXPECT_EQ(symbol_describe(0x700E), "_main+B");
    // 0x6FFF is below _step at 0x7000, the lowest symbol in count.cdb, so there is nothing to name
    // it by.
    EXPECT_EQ(symbol_describe(0x6FFF), "");
    unsigned found = 0;
    EXPECT_EQ(source_line_address("count.c", 14, found), 0x7006u);
    EXPECT_EQ(found, 14u);
    EXPECT_EQ(source_line_address("src/count.c", 11, found), 0x7003u); // the next line with code
    EXPECT_EQ(found, 13u);
    const SourceLine* at = source_line_at(0x700E);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->line, 14u);
    EXPECT_EQ(source_files(), std::vector<std::string>{"count.c"});
}

} // namespace
