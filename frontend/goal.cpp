#include "frontend/goal.h"

#include "frame/console.h"
#include "frontend/exit_status.h"
#include "frontend/keys_record.h"
#include "frontend/screen.h"
#include "lynx/keyboard.h"
#include "lynx/ports.h"
#include "z80/z80.h"

namespace {

struct GoalState {
    const RunGoal* goal = nullptr;
    std::uint64_t frames = 0;
    std::uint64_t cycles_at_start = 0;
    PrintedSinceKey printed;
};
GoalState state;

void watch_printed(int c)
{
    state.printed.push(static_cast<char>(c), keys_taken());
}

} // namespace

std::unique_ptr<re2::RE2> until_text_compile(const std::string& pattern, std::string& why)
{
    if (pattern.empty()) {
        why = "needs a pattern, not an empty one";
        return nullptr;
    }
    re2::RE2::Options opt;
    opt.set_log_errors(false);
    opt.set_max_mem(8 << 20); // a bound on what one pattern may take
    auto re = std::make_unique<re2::RE2>("(?m)" + pattern, opt);
    if (!re->ok()) {
        why = "bad regular expression: " + re->error();
        return nullptr;
    }
    if (re2::RE2::FullMatch("", *re)) {
        why = "'" + pattern + "' matches empty text, so it would match at once";
        return nullptr;
    }
    return re;
}

bool goal_set_text(RunGoal& goal, const std::string& pattern, std::string& why)
{
    auto re = until_text_compile(pattern, why);
    if (!re) return false;
    goal.text = std::move(re);
    return true;
}

bool goal_set_screen(RunGoal& goal, const std::string& png, std::string& why)
{
    if (!screen_until_prepare(png, why)) return false;
    goal.screen = true;
    return true;
}

bool goal_set_screen_hash(RunGoal& goal, const std::string& hash, std::string& why)
{
    std::uint32_t h = 0;
    if (!screen_hash_parse(hash, h)) {
        why = "must be eight hexadecimal digits (a screen hash), not '" + hash + "'";
        return false;
    }
    goal.screen_hash = h;
    return true;
}

namespace {

// A limit of none is no limit: refused.
bool set_limit(std::optional<std::uint64_t>& limit, std::uint64_t value, std::string& why)
{
    if (value == 0) {
        why = "must be at least 1";
        return false;
    }
    limit = value;
    return true;
}

} // namespace

bool goal_set_frames(RunGoal& goal, std::uint64_t frames, std::string& why)
{
    return set_limit(goal.frames, frames, why);
}

bool goal_set_cycles(RunGoal& goal, std::uint64_t cycles, std::string& why)
{
    return set_limit(goal.cycles, cycles, why);
}

void PrintedSinceKey::start(std::uint64_t keys)
{
    text_.clear();
    text_.reserve(2 * KEEP + 1);
    changed_ = false;
    after_key_ = keys;
}

void PrintedSinceKey::push(char c, std::uint64_t keys)
{
    if (keys != after_key_) {
        after_key_ = keys;
        text_.clear();
    }
    if (text_.size() >= 2 * KEEP) text_.erase(0, text_.size() - KEEP);
    text_.push_back(c);
    changed_ = true;
}

bool PrintedSinceKey::matches_new(const re2::RE2& pattern)
{
    if (!changed_) return false;
    changed_ = false;
    return re2::RE2::PartialMatch(text_, pattern);
}

std::uint64_t keys_taken()
{
    return console_keys_taken() + key_playing_typed();
}

void goal_start(const RunGoal& goal)
{
    goal_stop();
    state.goal = &goal;
    state.frames = 0;
    state.cycles_at_start = z80_cycles_handed;
    if (goal.text) {
        state.printed.start(keys_taken());
        console_add_observer(watch_printed);
    }
}

void goal_stop()
{
    console_remove_observer(watch_printed);
    state.goal = nullptr;
}

std::uint64_t goal_frames()
{
    return state.frames;
}

std::optional<EndReason> goal_frame_end(bool keys_queued)
{
    ++state.frames;
    if (state.goal == nullptr) return std::nullopt;
    const RunGoal& g = *state.goal;
    // Only what the machine shows after it took the last typed key answers
    // the keys: neither the boot text nor the boot screen does. A key taken
    // at this frame's end has nothing printed after it yet.
    const bool keys_done = keys_queued && !console_keys_waiting() && !key_playing_types_more();
    if (g.text && keys_done && state.printed.after_key() == keys_taken() && state.printed.matches_new(*g.text))
        return EndReason::TextMatched;
    // A picture answers once the last key is up: the machine has read it and
    // acted on it.
    if (keys_done && !typing_key() &&
        ((g.screen && screen_until_matches()) || (g.screen_hash && screen_hash() == *g.screen_hash)))
        return EndReason::ScreenMatched;
    if (g.frames && state.frames >= *g.frames) return EndReason::FrameLimit;
    if (g.cycles && z80_cycles_handed - state.cycles_at_start >= *g.cycles) return EndReason::CycleLimit;
    return std::nullopt;
}

int goal_status(EndReason reason)
{
    switch (reason) {
    case EndReason::TextMatched:
    case EndReason::ScreenMatched: return EXIT_DONE;
    case EndReason::FrameLimit:
    case EndReason::CycleLimit: return EXIT_LIMIT;
    default: break;
    }
    return EXIT_FAILED;
}

void reset_goal()
{
    goal_stop();
    state = GoalState{};
}
