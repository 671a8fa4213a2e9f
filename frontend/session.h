// A run of the machine as the command line asked for it: start-up, media,
// typed keys, the frame loop with its limits, and what is written when the
// run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <re2/re2.h>

#include "frontend/options.h"

// Frames run before media are loaded and typed keys start: two emulated
// seconds at the display rate, time for a ROM to reach its prompt.
constexpr int BOOT_FRAMES = 100;

// Where an interactive session keeps the machine when it ends, in the
// working directory; --resume starts from it.
constexpr const char* RESUME_FILE = "VORNRESUME.LSF";

// A text goal (--until-text, MCP's until_text): an RE2 pattern (no
// back-references or look-around; time linear in the text, memory bounded)
// matched line by line, as a user reads the text: ^ and $ at each line's
// start and end. Null with the reason when it is no pattern, or when it
// matches empty text (it would match before anything was printed).
std::unique_ptr<re2::RE2> until_text_compile(const std::string& pattern, std::string& why);

// What a text goal is matched against: what the machine printed after it
// took the last key typed so far, so that neither the boot text nor the line
// editor's echo of a typed line matches. After a Return it starts with the
// line end the Return's echo prints (as the key goes up): `\n> ` and `^> `
// both wait for the prompt. Only the newest text is kept, trimmed in place, so
// watching never allocates once the run has started; a match looks at most
// at 2*KEEP bytes.
class PrintedSinceKey {
public:
    static constexpr std::size_t KEEP = 16 * 1024;
    // Before the run: `keys` is the count of keys taken so far.
    void start(std::uint64_t keys);
    // One byte printed, with the count of keys taken by then.
    void push(char c, std::uint64_t keys);
    // Whether new text since the last look matches.
    bool matches_new(const re2::RE2& pattern);
    std::uint64_t after_key() const { return after_key_; }

private:
    std::string text_;
    bool changed_ = false;
    std::uint64_t after_key_ = 0;
};

// Runs the session; returns the exit status. The outputs of exit_outputs.h
// are checked before anything runs and written when the run has ended, by
// its own end, a key, the monitor, a signal or a closed standard output; not
// when the machine could not be started or rebuilt.
int run_session(const Options& opt);
