// What a run tells the program that started it, seen from outside: the exit
// status and the JSON result (checked against the schema in the
// repository), the program's own exit port, screen hashes, and keys recorded
// at a terminal and played back flat out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using vorn_test::read_file;
using vorn_test::write_file;

namespace {

bool required_everywhere()
{
    const char* ci = std::getenv("CI");
    const char* req = std::getenv("VORN_REQUIRE_SHARED");
    return (ci != nullptr && std::string(ci) == "true") || (req != nullptr && std::string(req) == "1");
}

fs::path machine_dir(const std::string& name)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-results-" + name);
    copy_firmware_parts(dir);
    return dir;
}

struct Ran {
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// vorn in `dir` with `args`, `input` on standard input; standard output and
// error kept apart.
Ran run(const fs::path& dir, const std::vector<std::string>& args, const std::string& input = "")
{
    write_file(dir / "stdin.txt", input);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("VORN_DATA_DIR", "", 1);
        const int in = open("stdin.txt", O_RDONLY);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>("vorn")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VORN_EXE, argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(dir / "stdout.txt"), read_file(dir / "stderr.txt")};
}

// Validates every file against the schema in one go; the reason, or empty.
std::string schema_problems(const std::vector<fs::path>& files)
{
    std::string cmd = "python3 -c 'import json,sys,jsonschema\n"
                      "s=json.load(open(sys.argv[1]))\n"
                      "for f in sys.argv[2:]:\n"
                      "  jsonschema.validate(json.load(open(f)),s)' " RESULT_SCHEMA;
    for (const fs::path& f : files) cmd += " '" + f.string() + "'";
    cmd += " 2>&1";
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
        if (pclose(p) == 0) return {};
    }
    return text.empty() ? "python3 did not run" : text;
}

bool have_validator()
{
    return std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
}

void check_against_schema(const std::vector<fs::path>& files)
{
    if (!have_validator()) {
        if (required_everywhere()) FAIL() << "python3 with jsonschema is needed to check results against the schema";
        std::printf("results not checked against the schema: python3 with jsonschema is missing "
                    "(tools/install-deps.sh --test installs it)\n");
        return;
    }
    const std::string problems = schema_problems(files);
    EXPECT_TRUE(problems.empty()) << problems;
}

// The screen hash of a picture of one colour, as zlib computes it.
std::string plain_screen_hash(unsigned char colour)
{
    const std::vector<unsigned char> pixels(256 * 248, colour);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", crc32(crc32(0L, Z_NULL, 0), pixels.data(), static_cast<uInt>(pixels.size())));
    return buf;
}

} // namespace

// How a run ends, by every end it can have: the status, the reason in the
// result, and the result against the schema.
TEST(RunResult, EveryEndHasItsStatusAndReason)
{
    const fs::path dir = machine_dir("ends");
    write_file(dir / "exit.mon", "run #10\nexit 5\n");
    write_file(dir / "assert.mon", "run #10\nassert 1 == 2\n");
    write_file(dir / "short.mon", "run #10\n");
    write_file(dir / "hash.mon", "run #10\nassert screen hash == 00000000\n");
    // A program put into memory ends the run through the exit port: LD A,2A;
    // OUT (F0),A; HALT.
    write_file(dir / "prog.mon", "run #100\n> 7000 3E 2A D3 F0 76\nr pc=7000\ng\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {{"-k", "print 6*7\\r", "--until-text", "42"}, "", 0, "text_matched"},
        // Line by line, after the Return's echo.
        {{"-k", "print 6*7\\r", "--until-text", "^42$"}, "", 0, "text_matched"},
        {{"-k", "paper 1\\rink 1\\rcls\\r", "--until-screen-hash", plain_screen_hash(1)}, "", 0, "screen_matched"},
        {{"--limit-frames", "120"}, "", 3, "frame_limit"},
        {{"--limit-cycles", "5000000", "--z80", "exact"}, "", 3, "cycle_limit"},
        {{"--exit-port", "240", "-k", "out 240,7\\r", "--limit-frames", "3000"}, "", 7, "exit_port"},
        {{"--exit-port", "0xF0", "-x", "prog.mon", "--limit-frames", "3000"}, "", 42, "exit_port"},
        {{"-x", "exit.mon"}, "", 5, "script_exit"},
        {{"-x", "assert.mon"}, "", 4, "assert_failed"},
        {{"-x", "hash.mon"}, "", 4, "assert_failed"},
        {{"-x", "short.mon", "--eof-grace", "0.5"}, "", 0, "script_end"},
        {{"--eof-grace", "0.5"}, "print 1\n", 0, "end_of_input"},
        {{}, "O", 255, "quit_key"},
        {{"--exit-port", "0x94"}, "", 2, "error"},
    };
    std::vector<fs::path> results;
    for (const Case& c : cases) {
        const fs::path result = dir / ("result" + std::to_string(results.size()) + ".json");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--result", result.string()});
        const Ran r = run(dir, args, c.input);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        ASSERT_EQ(r.status, c.status) << line << r.err;
        ASSERT_TRUE(fs::exists(result)) << line;
        const json j = json::parse(read_file(result));
        EXPECT_EQ(j["status"], c.status) << line;
        EXPECT_EQ(j["reason"], c.reason) << line;
        results.push_back(result);
    }
    check_against_schema(results);

    // The program's exit ends the run right after its OUT: PC behind it, A
    // as the program left it, the halt never reached.
    const json prog = json::parse(read_file(results[6]));
    EXPECT_EQ(prog["registers"]["pc"], 0x7004);
    EXPECT_EQ(prog["registers"]["af"].get<int>() >> 8, 0x2A);
    // The processor that ran.
    EXPECT_EQ(json::parse(read_file(results[3]))["machine"]["processor"], "lynx");
    EXPECT_EQ(json::parse(read_file(results[4]))["machine"]["processor"], "exact");
    // A refused port ran nothing.
    EXPECT_TRUE(json::parse(read_file(results.back()))["registers"].is_null());
}

// With --result -, standard output holds the result and nothing else; the
// machine's text goes to standard error, and the result keeps its last lines.
TEST(RunResult, OnStandardOutputTheResultIsAlone)
{
    const fs::path dir = machine_dir("stdout");
    const Ran r = run(dir, {"-k", "print 6*7\\r", "--until-text", "42\\n", "--dump-ram", "end.ram", "--result", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out); // throws on anything but one JSON object
    EXPECT_NE(r.err.find("42"), std::string::npos) << r.err;
    const std::vector<std::string> printed = j["printed"];
    const auto typed = std::find(printed.begin(), printed.end(), "> PRINT 6*7");
    ASSERT_NE(typed, printed.end()) << j["printed"];
    ASSERT_NE(typed + 1, printed.end());
    EXPECT_EQ(typed[1], "42");
    ASSERT_EQ(j["outputs"].size(), 1U);
    EXPECT_EQ(j["outputs"][0]["option"], "--dump-ram");
    EXPECT_EQ(j["outputs"][0]["path"], (dir / "end.ram").string());
}

// The screen hash is zlib's CRC-32 of the colour indices: the monitor, the
// result and a hash computed here agree.
TEST(ScreenHash, MonitorResultAndDefinitionAgree)
{
    const fs::path dir = machine_dir("hash");
    // The text is drawn in the paper's colour too: a screen of one colour.
    write_file(dir / "look.mon", "run #100\ntype paper 2\\rink 2\\rcls\\r\nrun #300\nscreen hash\nexit\n");
    const Ran r = run(dir, {"-x", "look.mon", "--result", "look.json", "--screenshot", "end.png"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string want = plain_screen_hash(2);
    EXPECT_NE(r.out.find("screen hash\n" + want + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(json::parse(read_file(dir / "look.json"))["screen"]["hash"], want);
    // The README's one-liner, from the screenshot, with Debian's Python and
    // its python3-pil.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((python + " -c 'import PIL' 2>/dev/null").c_str()) == 0) {
        std::string said;
        const std::string cmd = "cd '" + dir.string() + "' && " + python + " -c \"import zlib,PIL.Image as I;\n"
                                "print('%08x' % zlib.crc32(I.open('end.png').tobytes()))\"";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[64];
            while (std::fgets(buf, sizeof buf, p) != nullptr) said += buf;
            pclose(p);
        }
        EXPECT_EQ(said, want + "\n");
    } else if (required_everywhere()) {
        ADD_FAILURE() << "python3-pil is needed to check the README's screen hash one-liner";
    }
    EXPECT_EQ(run(dir, {"--until-screen-hash", "12345", "--limit-frames", "150"}).status, 3);
    EXPECT_EQ(run(dir, {"--until-screen-hash", "nothex"}).status, 2);
}

// A session typed at a terminal, recorded, and played back flat out ends
// with the same screen, memory and printed text; a recording edited by hand
// types what it now says, and a malformed line is refused before the run.
TEST(RecordedKeys, ATerminalSessionPlaysBackExactly)
{
    const fs::path dir = machine_dir("keys");
    vorn_test::PtySession term;
    ASSERT_TRUE(term.start(VORN_EXE, dir,
                           {"--record-keys", "rec.txt", "--dump-ram", "a.ram", "--result", "a.json"}));
    ASSERT_TRUE(term.wait_for("bytes free"));
    for (const std::string line : {"10 print 6*7\r", "run\r"}) {
        const std::size_t from = term.output().size();
        for (const char c : line) term.send(std::string(1, c));
        ASSERT_TRUE(term.wait_for(line == "run\r" ? "42" : "> ", from, 20000)) << term.output();
    }
    term.send("O");
    ASSERT_EQ(term.wait_exit(20000), 255) << term.output();

    const std::string recording = read_file(dir / "rec.txt");
    EXPECT_NE(recording.find(" type 6\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find(" quit\n"), std::string::npos) << recording;
    // The recorded quit ends the replay as the recording ended, with status 0.
    const Ran replay = run(dir, {"--play-keys", "rec.txt", "--dump-ram", "b.ram", "--result", "b.json"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(json::parse(read_file(dir / "b.json"))["reason"], "end_of_input");
    EXPECT_EQ(replay.err.find("gone another way"), std::string::npos) << replay.err;
    const json a = json::parse(read_file(dir / "a.json"));
    const json b = json::parse(read_file(dir / "b.json"));
    for (const char* field : {"frames", "tstates", "registers", "screen", "printed"}) EXPECT_EQ(a[field], b[field]) << field;
    EXPECT_EQ(read_file(dir / "a.ram"), read_file(dir / "b.ram"));
    check_against_schema({dir / "a.json", dir / "b.json"});

    // Text answers played keys only after the last of them, as it does typed ones.
    const std::size_t last_type = recording.rfind(" type ");
    const std::uint64_t last_frame = std::stoull(recording.substr(recording.rfind('\n', last_type) + 1));
    const Ran prompt = run(dir, {"--play-keys", "rec.txt", "--until-text", "> ", "--result", "d.json"});
    EXPECT_EQ(prompt.status, 0) << prompt.err;
    EXPECT_GE(json::parse(read_file(dir / "d.json"))["frames"].get<std::uint64_t>(), last_frame) << recording;

    // By hand: the 7 becomes an 8.
    std::string edited = recording;
    const std::size_t seven = edited.find(" type 7\n");
    ASSERT_NE(seven, std::string::npos);
    edited.replace(seven, 8, " type 8\n");
    write_file(dir / "edited.txt", edited);
    const Ran changed = run(dir, {"--play-keys", "edited.txt", "--result", "c.json"});
    EXPECT_EQ(changed.status, 0) << changed.err;
    const std::vector<std::string> printed = json::parse(read_file(dir / "c.json"))["printed"];
    EXPECT_NE(std::find(printed.begin(), printed.end(), "48"), printed.end()) << changed.out;

    // By hand, a key a frame, faster than the machine takes them: every key
    // is typed, late ones as soon as the machine takes keys again; 0x4F is
    // the letter; no end line is said.
    write_file(dir / "fast.txt", "150 - type p\n151 - type r\n152 - type i\n153 - type n\n154 - type t\n"
                                 "155 - type space\n156 - type \"\n157 - type 0x4F\n158 - type \"\n159 - type return\n");
    const Ran fast = run(dir, {"--play-keys", "fast.txt", "--until-text", "^O$", "--limit-frames", "600"});
    EXPECT_EQ(fast.status, 0) << fast.out << fast.err;
    EXPECT_NE(fast.out.find("PRINT \"O\""), std::string::npos) << fast.out;
    EXPECT_NE(fast.err.find("fast.txt has no end line"), std::string::npos) << fast.err;

    // A key the symbolic keymap held as the character it types: char* is the
    // Lynx's SHIFT and its * key.
    write_file(dir / "held.txt", "150 - type p\n151 - type r\n152 - type i\n153 - type n\n154 - type t\n"
                                 "155 - type space\n156 - type 6\n300 - press char*\n305 - release char*\n"
                                 "400 - type 7\n401 - type return\n402 - end\n");
    const Ran held = run(dir, {"--play-keys", "held.txt", "--until-text", "^42$", "--limit-frames", "900"});
    EXPECT_EQ(held.status, 0) << held.out << held.err;

    write_file(dir / "bad.txt", "# a recording\n12 - type a\n11 - type b\n");
    const Ran bad = run(dir, {"--play-keys", "bad.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.txt:3: "), std::string::npos) << bad.err;
    write_file(dir / "bad.txt", "12 - hold a\n");
    EXPECT_NE(run(dir, {"--play-keys", "bad.txt"}).err.find("bad.txt:1: unknown event 'hold'"), std::string::npos);
}
