// reset_program puts the whole program back as it starts: each row changes
// one thing a run can change and checks that the reset undoes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "debug/profile.h"
#include "debug/symbols.h"
#include "frontend/develop.h"
#include "frontend/frontend.h"
#include "frontend/gdb.h"
#include "frontend/goal.h"
#include "frontend/keys_record.h"
#include "frontend/monitor.h"
#include "frontend/run_control.h"
#include "frontend/pacing.h"
#include "frontend/screen.h"
#include "lynx/ports.h"
#include "report/hooks.h"
#include "support/vorn_process.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

namespace {

// Does nothing; the ConsoleWatchers row registers it only so that the observer count rises above
// zero.
void count_printed(int) {}

// One goal, kept while it is watched.
RunGoal text_goal;
GoalRun goal_run;

// change may use the scratch directory for the files it needs; changed must read false at start
// and true after change, or the test stops before the reset it checks.
struct ResetRow {
    const char* name;
    std::function<void(const fs::path& dir)> change;
    std::function<bool()> changed;
};

const ResetRow rows[] = {
    {"Processor", [](const fs::path&) { z80_select_processor(Z80Processor::Exact); },
     [] { return z80_processor() != Z80Processor{}; }},
    {"Symbols",
     [](const fs::path&) {
         SymbolLoad report;
         std::string why;
         // The symbol text is passed as a string, so no file is read; the outcome left in report
         // and why is ignored, and the row relies on symbols_any alone.
         symbols_load("here 1234\n", "names.txt", report, why);
     },
     [] { return symbols_any(); }},
    {"Profile", [](const fs::path&) { profile_counts().runs[0x100] = 1; }, [] { return profile_counted() && profile_counts().runs[0x100] != 0; }},
    {"PendingLoad",
     [](const fs::path& dir) {
         vorn_test::write_file(dir / "three.bin", "\x3E\x41\xC9");
         std::string why;
         // The three-byte file is named with the suffix @7000, which should leave one load pending
         // until a reset clears it.
         loads_parse({(dir / "three.bin").string() + "@7000"}, why);
     },
     [] { return loads_pending() != 0; }},
    {"KeyRecording", [](const fs::path&) { key_recording_start(); }, [] { return key_recording_on(); }},
    {"UntilScreenReference",
     [](const fs::path& dir) {
         std::string why;
         const std::string png = (dir / "screen.png").string();
         // The current screen is saved first so that screen_until_prepare has an existing
         // reference image to read; the row then checks that this reference is ready.
         screen_save(png, why);
         screen_until_prepare(png, why);
     },
     [] { return screen_until_ready(); }},
    {"Pacing", [](const fs::path&) { pacing_set(Pacing::RealTime); }, [] { return pacing_get() != Pacing::FlatOut; }},
    {"ConsoleWatchers", [](const fs::path&) { console_add_observer(count_printed); },
     [] { return console_observer_count() != 0; }},
    {"Goal",
     [](const fs::path&) {
         std::string why;
         goal_set_text(text_goal, "READY", why);
         goal_run.start(text_goal);
     },
     [] { return goal_run.running(); }},
    {"GdbServer",
     [](const fs::path&) {
         std::string why;
         // The probe only asks whether listening began, so any port gdb_listen ends up using is
         // enough.
         gdb_listen(0, why);
     },
     [] { return gdb_listening(); }},
    {"MonitorPoints", [](const fs::path&) { control_add_break(0x100); }, [] { return !control_points().empty(); }},
    {"Profiling", [](const fs::path&) { control_profile(true); }, [] { return control_profiling(); }},
    {"ErrorWriter", [](const fs::path&) { set_error_writer([](const char*) {}); },
     [] {
         // set_error_writer hands back the writer it replaces, so setting null reads the current
         // one and the next line puts it back; the probe leaves the state it checks as it found
         // it.
         const error_writer_fn now = set_error_writer(nullptr);
         set_error_writer(now);
         return now != nullptr;
     }},
};

class Reset : public testing::TestWithParam<ResetRow> {};

TEST_P(Reset, PutsItBackAsTheProgramStarts)
{
    const ResetRow& row = GetParam();
    const fs::path dir = vorn_test::scratch_dir("vorn-reset");
    // Resetting first clears whatever an earlier row or test left behind, so the check that
    // follows sees the program as it starts.
    reset_program();
    ASSERT_FALSE(row.changed()) << "before the change";
    row.change(dir);
    // Without this check, a change that failed would make the final expectation pass while proving
    // nothing.
    ASSERT_TRUE(row.changed()) << "the change did not take";
    reset_program();
    EXPECT_FALSE(row.changed());
    fs::remove_all(dir);
}

// Each instance is named after its row, for example
// EachThing/Reset.PutsItBackAsTheProgramStarts/Processor, so row names must stay unique and usable
// in test names.
INSTANTIATE_TEST_SUITE_P(EachThing, Reset, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<ResetRow>& i) { return std::string(i.param.name); });

} // namespace
