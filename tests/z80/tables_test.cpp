// The flag tables stay zero until the first run builds them; saveTables
// writes whichever state they are in. One test, as the order matters and
// every ctest case runs in a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tools/flatmachine.h"
#include "z80/z80.h"
#include "z80/z80_tables.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The expected file text for the tables as they are now.
std::string expected_text() {
    std::string s = "{\n//Hello World - these lines included from the VornSDL Table saving routine\n";
    for (const auto& [title, table] : {std::pair{"ZSTable", &ZSTable}, std::pair{"ZSPTable", &ZSPTable},
                                       std::pair{"PTable", &PTable}}) {
        s += std::string("\n//") + title + "\n";
        for (byte v : *table) s += std::to_string(v) + ",\n";
    }
    return s + "\n";
}

TEST(FlagTables, BuiltOnFirstRunAndSavedAsText) {
    const fs::path dir = fs::temp_directory_path() / ("vorn-tables-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);

    ASSERT_EQ(InitTables_virgin, 1);
    saveTables();
    const std::string before = slurp("THETABLES.txt");
    EXPECT_EQ(before, expected_text());
    EXPECT_EQ(before.find("\n1"), std::string::npos); // every entry is 0 so far

    flat_reset();
    Z80_Execute();
    EXPECT_EQ(InitTables_virgin, 0);
    EXPECT_EQ(ZSPTable[0x1FF], 0x85);
    saveTables();
    const std::string after = slurp("THETABLES.txt");
    EXPECT_EQ(after, expected_text());
    EXPECT_NE(after, before);
    std::size_t lines = 0;
    for (char c : after) lines += c == ',';
    EXPECT_EQ(lines, 1536u);

    // A file that cannot be created: reported, nothing written.
    fs::remove("THETABLES.txt");
    fs::create_directory("THETABLES.txt");
    testing::internal::CaptureStdout();
    saveTables();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot open TABLES File for writing"), std::string::npos);
    EXPECT_TRUE(fs::is_directory("THETABLES.txt"));

    fs::current_path(old);
    fs::remove_all(dir);
}

} // namespace
