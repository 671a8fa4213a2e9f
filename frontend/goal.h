// How a run ends, written once for every front end: the command line's
// --limit-frames, --limit-cycles, --until-text, --until-screen and
// --until-screen-hash, the monitor's `run N`, and MCP's `run` all fill in a
// RunGoal and read back one EndReason, with the status --result gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <re2/re2.h>

#include "frontend/result.h"

struct RunGoal {
    std::optional<std::uint64_t> frames;      // at most this many frames
    std::optional<std::uint64_t> cycles;      // at most this many T-states
    std::unique_ptr<re2::RE2> text;           // what the machine prints (goal_set_text)
    bool screen = false;                      // the reference of goal_set_screen
    std::optional<std::uint32_t> screen_hash; // the picture's hash

    // A condition that is met, rather than a limit that is reached.
    bool has_condition() const { return text || screen || screen_hash; }
    // An end of its own: the run ends by it, never because input ran out.
    bool has_end() const { return has_condition() || frames || cycles; }
};

// Each false with the reason, the goal unchanged. A pattern that matches
// empty text is refused (it would match before anything was printed); the
// screen's reference is checked against the machine as built.
bool goal_set_text(RunGoal& goal, const std::string& pattern, std::string& why);
bool goal_set_screen(RunGoal& goal, const std::string& png, std::string& why);
bool goal_set_screen_hash(RunGoal& goal, const std::string& hash, std::string& why);
bool goal_set_frames(RunGoal& goal, std::uint64_t frames, std::string& why);
bool goal_set_cycles(RunGoal& goal, std::uint64_t cycles, std::string& why);

// A text goal's pattern (RE2: no back-references or look-around; time linear
// in the text, memory bounded), matched line by line as a user reads the
// text: ^ and $ at each line's start and end. Null with the reason when it
// is no pattern or matches empty text.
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

// Keys the machine has been given: from the console (typed, -k, the monitor's
// and MCP's `type`) and from a recording played.
std::uint64_t keys_taken();

// Running towards a goal. Each front end that runs the machine has its own
// (the command line's run, the monitor's `run N`, an MCP call), and they
// run side by side: `run 100` in a script counts its frames while the
// command line's --until-text watches. start counts frames and T-states
// from now and watches what is printed; frame_end, at each frame's end,
// says whether the goal ends the run there. Text and pictures answer only
// after the last key typed or played has been taken and is up
// (`keys_queued` false: keys are still to be typed, so nothing answers yet).
// The goal given to start must outlive the run.
class GoalRun {
public:
    GoalRun() = default;
    GoalRun(const GoalRun&) = delete;
    GoalRun& operator=(const GoalRun&) = delete;
    ~GoalRun() { stop(); }

    void start(const RunGoal& goal);
    std::optional<EndReason> frame_end(bool keys_queued = true);
    void stop();
    bool running() const { return goal_ != nullptr; }
    // Frames run since start.
    std::uint64_t frames() const { return frames_; }
    // Printed text reaches the runs that watch it.
    void printed(char c, std::uint64_t keys) { printed_.push(c, keys); }

private:
    const RunGoal* goal_ = nullptr;
    std::uint64_t frames_ = 0;
    std::uint64_t cycles_at_start_ = 0;
    bool watching_ = false;
    PrintedSinceKey printed_;
};

// No run watches what is printed.
void reset_goal();

// The exit status a run's own end gives: 0 for a condition met, 3 for a
// limit reached first.
int goal_status(EndReason reason);
