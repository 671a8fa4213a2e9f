#include "frontend/goal.h"

#include <array>

#include "frame/console.h"
#include "frontend/exit_status.h"
#include "frontend/keys_record.h"
#include "frontend/screen.h"
#include "lynx/keyboard.h"
#include "lynx/ports.h"
#include "z80/z80.h"

namespace {

// The runs whose goal has a text: few at once (the command line's, the
// monitor's, a call's), so a fixed list and nothing allocated.
std::array<GoalRun*, 4> watchers{};

void watch_printed(int c)
{
    const std::uint64_t keys = keys_taken();
    for (GoalRun* run : watchers)
        if (run != nullptr) run->printed(static_cast<char>(c), keys);
}

bool add_watcher(GoalRun* run)
{
    for (GoalRun*& slot : watchers)
        if (slot == nullptr) {
            slot = run;
            console_add_observer(watch_printed);
            return true;
        }
    return false;
}

void remove_watcher(GoalRun* run)
{
    bool any = false;
    for (GoalRun*& slot : watchers) {
        if (slot == run) slot = nullptr;
        any = any || slot != nullptr;
    }
    if (!any) console_remove_observer(watch_printed);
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

void GoalRun::start(const RunGoal& goal)
{
    stop();
    goal_ = &goal;
    frames_ = 0;
    cycles_at_start_ = z80_cycles_handed;
    if (goal.text) {
        printed_.start(keys_taken());
        watching_ = add_watcher(this);
    }
}

void GoalRun::stop()
{
    if (watching_) remove_watcher(this);
    watching_ = false;
    goal_ = nullptr;
}

std::optional<EndReason> GoalRun::frame_end(bool keys_queued)
{
    ++frames_;
    if (goal_ == nullptr) return std::nullopt;
    const RunGoal& g = *goal_;
    // Only what the machine shows after it took the last typed key answers
    // the keys: neither the boot text nor the boot screen does. A key taken
    // at this frame's end has nothing printed after it yet.
    const bool keys_done = keys_queued && !console_keys_waiting() && !key_playing_types_more();
    if (g.text && watching_ && keys_done && printed_.after_key() == keys_taken() && printed_.matches_new(*g.text))
        return EndReason::TextMatched;
    // A picture answers once the last key is up: the machine has read it and
    // acted on it.
    if (keys_done && !typing_key() &&
        ((g.screen && screen_until_matches()) || (g.screen_hash && screen_hash() == *g.screen_hash)))
        return EndReason::ScreenMatched;
    if (g.frames && frames_ >= *g.frames) return EndReason::FrameLimit;
    if (g.cycles && z80_cycles_handed - cycles_at_start_ >= *g.cycles) return EndReason::CycleLimit;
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
    for (GoalRun* run : watchers)
        if (run != nullptr) run->stop();
}
