// Held keys at a terminal that speaks the kitty keyboard protocol, through a
// pseudo-terminal that answers vorn's query as such a terminal does: key
// events as byte sequences to the Lynx's keyboard over frames (read with the
// firmware's INKEY), and the terminal's keyboard mode and line mode given
// back on every way out. A terminal that does not know the protocol keeps
// today's typed keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::write_file;

constexpr const char* PUSH = "\x1b[>15u";
constexpr const char* POP = "\x1b[<u";
constexpr const char* KITTY_ANSWER = "\x1b[?0u\x1b[?62;22c";
constexpr const char* PLAIN_ANSWER = "\x1b[?62;22c";

std::size_t count(const std::string& s, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

class HeldKeys : public ::testing::Test {
protected:
    fs::path dir;
    vorn_test::PtySession pty;

    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-heldkeys");
        copy_firmware_parts(dir);
        write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts vorn, answers its query, waits for the prompt.
    void start(const char* answer, const std::vector<std::string>& args = {})
    {
        ASSERT_TRUE(pty.start(VORN_EXE, dir, args));
        ASSERT_TRUE(pty.wait_for("\x1b[?u\x1b[c")) << pty.output();
        pty.send(answer);
        ASSERT_TRUE(pty.wait_for("bytes free")) << pty.output();
    }

    // The pushes and pops of the keyboard mode balance, the terminal is in
    // line mode again: the terminal is as it was.
    void expect_given_back(const char* how, bool line_mode = true)
    {
        if (line_mode) {
            EXPECT_TRUE(pty.wait_line_mode(true)) << how << ": " << pty.modes();
        }
        EXPECT_EQ(count(pty.output(), PUSH), count(pty.output(), POP)) << how;
    }
};

// A program that prints K and INKEY's value each time it changes.
const std::vector<std::string> WATCH = {"-k", "10 k=inkey:if k<>l then print \"K\";k:l=k\r20 goto 10\rrun\r"};

TEST_F(HeldKeys, KeyEventsHoldAndReleaseTheLynxsKeys)
{
    start(KITTY_ANSWER, WATCH);
    ASSERT_TRUE(pty.wait_for(PUSH));
    ASSERT_TRUE(pty.wait_for("RUN")) << pty.output();
    struct Step {
        const char* bytes;
        const char* then; // printed after them; "" for nothing new
    };
    const Step steps[] = {
        {"\x1b[97u", "K65"},                       // a pressed
        {"\x1b[97;1:2u", ""},                      // repeated: still held
        {"\x1b[97;1:3u", "K0"},                    // released
        {"\x1b[57441u\x1b[49;2u", "K33"},          // SHIFT and 1
        {"\x1b[49;2:3u\x1b[57441;2:3u", "K0"},
        {"\x1b[D", "K28"},                         // cursor left, the short form
        {"\x1b[1;1:3D", "K0"},
        {"\x1b[1;1:1A", "K30"},                    // cursor up, the long form
        {"\x1b[1;1:3A", "K0"},
        {"\x1b[32u\x1b[32;1:3u", "K32"},           // pressed and released at once
        {"\x1b[57441u\x1b[56:42;2u", "K42"},       // SHIFT and 8, shifted *: the Lynx's *
        {"\x1b[56:42;2:3u\x1b[57441;2:3u", "K0"},
        {"\x1b[57441u\x1b[59:58;2u", "K58"},       // SHIFT and ;, shifted :: the Lynx's : unshifted
        {"\x1b[59:58;2:3u\x1b[57441;2:3u", "K0"},
        {"x", "K88"},                              // a plain byte is typed as before
    };
    for (const Step& s : steps) {
        const std::size_t from = pty.output().size();
        pty.send(s.bytes);
        if (*s.then != '\0') {
            EXPECT_TRUE(pty.wait_for(s.then, from)) << s.bytes << "\n" << pty.output().substr(from);
        } else {
            pty.wait_quiet(300);
            EXPECT_EQ(pty.output().find('K', from), std::string::npos) << s.bytes << "\n" << pty.output().substr(from);
        }
    }
    pty.send("\x1b[111;2u"); // upper-case O
    EXPECT_EQ(pty.wait_exit(), 255) << pty.output();
    expect_given_back("O");
}

// --keymap positional: SHIFT and 8 are SHIFT and the Lynx's 8 key, its (.
TEST_F(HeldKeys, ThePositionalKeymapTakesTheKeysPlaces)
{
    std::vector<std::string> args = WATCH;
    args.insert(args.end(), {"--keymap", "positional"});
    start(KITTY_ANSWER, args);
    ASSERT_TRUE(pty.wait_for("RUN")) << pty.output();
    std::size_t from = pty.output().size();
    pty.send("\x1b[57441u\x1b[56:42;2u");
    EXPECT_TRUE(pty.wait_for("K40", from)) << pty.output().substr(from);
    from = pty.output().size();
    pty.send("\x1b[56:42;2:3u\x1b[57441;2:3u");
    EXPECT_TRUE(pty.wait_for("K0", from)) << pty.output().substr(from);
    pty.send("\x1b[111;2u"); // upper-case O
    EXPECT_EQ(pty.wait_exit(), 255) << pty.output();
}

// A sequence the terminal sends in two reads is one key, not ESC and text.
TEST_F(HeldKeys, ASequenceSplitAcrossReadsIsOneKey)
{
    start(KITTY_ANSWER, WATCH);
    ASSERT_TRUE(pty.wait_for(PUSH));
    ASSERT_TRUE(pty.wait_for("RUN")) << pty.output();
    struct Split {
        const char* first;
        const char* rest;
        const char* then;
    };
    const Split splits[] = {
        {"\x1b[97", ";1:1u", "K65"},  // a pressed
        {"\x1b[97;1", ":3u", "K0"},   // and released
        {"\x1b", "[D", "K28"},        // the legacy cursor left, cut after its ESC
        {"\x1b[1;1:3", "D", "K0"},
    };
    for (const Split& s : splits) {
        const std::size_t from = pty.output().size();
        pty.send(s.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pty.send(s.rest);
        EXPECT_TRUE(pty.wait_for(s.then, from)) << s.first << s.rest << "\n" << pty.output().substr(from);
        EXPECT_EQ(pty.output().find("K27", from), std::string::npos) << "ESC typed: " << pty.output().substr(from);
    }
    pty.send("\x1b[111;2u"); // upper-case O
    EXPECT_EQ(pty.wait_exit(), 255) << pty.output();
}

// The quit key's release, sent by the terminal before it took the pop, is
// read and dropped: nothing of it is left for the shell.
TEST_F(HeldKeys, AReleaseAfterTheQuitIsNotLeftForTheShell)
{
    const std::string script = std::string("'") + VORN_EXE +
                               "'; stty -icanon min 0 time 5; od -An -c > left.txt; echo shell-read-it";
    ASSERT_TRUE(pty.start("/bin/sh", dir, {"-c", script}));
    ASSERT_TRUE(pty.wait_for("\x1b[?u\x1b[c")) << pty.output();
    pty.send(KITTY_ANSWER);
    ASSERT_TRUE(pty.wait_for("bytes free")) << pty.output();
    ASSERT_TRUE(pty.wait_for(PUSH));
    pty.send("\x1b[111;2u"); // upper-case O
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pty.send("\x1b[111;2:3u\x1b[57441;2:3u"); // O and SHIFT let go
    ASSERT_TRUE(pty.wait_for("shell-read-it")) << pty.output();
    const std::string left = vorn_test::read_file(dir / "left.txt");
    EXPECT_EQ(left.find('u'), std::string::npos) << "left for the shell: " << left;
}

TEST_F(HeldKeys, EveryWayOutGivesTheKeyboardModeBack)
{
    start(KITTY_ANSWER);
    ASSERT_TRUE(pty.wait_for(PUSH));
    // Ctrl-Z, then fg.
    pty.send("\x1b[122;5u");
    ASSERT_TRUE(pty.wait_for("[stopped]")) << pty.output();
    expect_given_back("Ctrl-Z");
    pty.send("fg\n");
    EXPECT_TRUE(pty.wait_line_mode(false));
    EXPECT_TRUE(pty.wait_for(PUSH, pty.output().rfind("[stopped]")));
    // The monitor's prompt, then back to the Lynx.
    pty.send("\x1b[93;5u");
    ASSERT_TRUE(pty.wait_for("(mon")) << pty.output();
    expect_given_back("the monitor", false); // its line editor has a mode of its own
    const std::size_t at_prompt = pty.output().size();
    pty.send("g\r");
    EXPECT_TRUE(pty.wait_for(PUSH, at_prompt)) << pty.output();
    // Ctrl-C ends the run as the signal does.
    pty.send("\x1b[99;5u");
    EXPECT_EQ(pty.wait_exit(), 130) << pty.output();
    expect_given_back("Ctrl-C");
}

TEST_F(HeldKeys, SignalsAndFaultsGiveTheKeyboardModeBack)
{
    for (int sig : {SIGTERM, SIGSEGV}) {
        vorn_test::PtySession one;
        ASSERT_TRUE(one.start(VORN_EXE, dir));
        ASSERT_TRUE(one.wait_for("\x1b[?u\x1b[c"));
        one.send(KITTY_ANSWER);
        ASSERT_TRUE(one.wait_for("bytes free")) << one.output();
        ASSERT_TRUE(one.wait_for(PUSH));
        // The job is the terminal's foreground process group.
        const pid_t job = one.foreground();
        ASSERT_GT(job, 0);
        kill(-job, sig);
        one.wait_exit();
        EXPECT_TRUE(one.wait_line_mode(true)) << sig;
        EXPECT_EQ(count(one.output(), PUSH), count(one.output(), POP)) << sig;
    }
}

TEST_F(HeldKeys, ATerminalWithoutTheProtocolKeepsTypedKeys)
{
    start(PLAIN_ANSWER);
    pty.send("print 6*7\r");
    EXPECT_TRUE(pty.wait_for("42")) << pty.output();
    EXPECT_EQ(pty.output().find(PUSH), std::string::npos);
    pty.send("O");
    EXPECT_EQ(pty.wait_exit(), 255);
}

} // namespace
