#include "frontend/keys_record.h"

#include <algorithm>

#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "frame/console.h"
#include "frame/frame.h"
#include "lynx/keyboard.h"
#include "lynx/machine.h"
#include "frontend/media.h"
#include "report/file.h"

namespace {

enum class KeyEvent { Type, Press, Release, Quit, End };

struct EventName {
    KeyEvent event;
    const char* name;
};
constexpr EventName event_names[] = {
    {KeyEvent::Type, "type"}, {KeyEvent::Press, "press"}, {KeyEvent::Release, "release"},
    {KeyEvent::Quit, "quit"}, {KeyEvent::End, "end"}};

struct KeyName {
    int key;
    const char* name;
};
constexpr KeyName key_names[] = {
    {' ', "space"},   {13, "return"}, {8, "delete"}, {27, "escape"}, {9, "tab"},
    {CONSOLE_CURSOR_UP, "up"}, {CONSOLE_CURSOR_DOWN, "down"}, {CONSOLE_CURSOR_LEFT, "left"},
    {CONSOLE_CURSOR_RIGHT, "right"},
};

// Held keys are the host keyboard's keys (SDL 1.2 key symbols): a printable
// character stands for its own key, these have names, a character held by
// symbol is "char" and the character, any other is 0xNNN.
constexpr KeyName held_names[] = {
    {' ', "space"},    {13, "return"},   {8, "delete"},   {27, "escape"},  {9, "tab"},
    {273, "up"},       {274, "down"},    {275, "right"},  {276, "left"},   {303, "rshift"},
    {304, "lshift"},   {305, "rctrl"},   {306, "lctrl"},  {290, "f9"},     {292, "f11"},
    {293, "f12"},
};
// The host key symbols a recording can hold.
constexpr int HELD_KEYS = 512;

constexpr std::int64_t UNCHECKED = -1;

struct Recorded {
    std::uint64_t frame = 0;
    std::int64_t tstates = UNCHECKED;
    KeyEvent event = KeyEvent::Type;
    int key = 0;
    std::size_t line = 0;
};

struct KeysState {
    bool recording = false;
    std::string text; // the recording so far
    std::vector<Recorded> playing; // typed keys, quit and end
    std::size_t next = 0;
    std::uint64_t typed = 0;       // keys played so far
    std::size_t types_left = 0;    // typed keys the recording has still to play
    std::vector<Recorded> held;    // presses and releases
    std::size_t next_held = 0;
    bool playing_held = false;
    std::array<std::uint8_t, HELD_KEYS> down{}; // held now: recorded, or played
    std::string play_path;
    std::uint64_t mismatches = 0;
    std::uint64_t start_frame = 0; // lines of earlier frames are passed over
    bool quit_played = false;      // the recorded session ended with the quit key
};
KeysState keys;

std::string key_text(int key)
{
    if (key == CONSOLE_TYPED_O) return "O";
    for (const KeyName& k : key_names)
        if (k.key == key) return k.name;
    if (key > ' ' && key < 0x7F) return std::string(1, static_cast<char>(key));
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", key & 0xFF);
    return buf;
}

bool key_from_text(const std::string& t, int& key)
{
    for (const KeyName& k : key_names)
        if (t == k.name) {
            key = k.key;
            return true;
        }
    if (t.size() == 1 && t[0] > ' ' && t[0] < 0x7F) {
        // Played back, an upper-case O is the letter, never the quit key.
        key = t[0] == 'O' ? static_cast<int>(CONSOLE_TYPED_O) : t[0];
        return true;
    }
    unsigned v = 0;
    if (t.size() == 4 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const auto [end, ec] = std::from_chars(t.data() + 2, t.data() + 4, v, 16);
        if (ec == std::errc{} && end == t.data() + 4) {
            // The letter however it is written: only `quit` quits.
            key = v == 'O' ? static_cast<int>(CONSOLE_TYPED_O) : static_cast<int>(v);
            return true;
        }
    }
    return false;
}

// A character held by symbol (the symbolic keymap) is "char" and the
// character: "char*".
constexpr std::string_view CHAR_PREFIX = "char";

std::string held_text(int sym)
{
    for (const KeyName& k : held_names)
        if (k.key == sym) return k.name;
    if (sym > CHAR_KEYS_FIRST && sym < CHAR_KEYS_END)
        return std::string(CHAR_PREFIX) + static_cast<char>(' ' + sym - CHAR_KEYS_FIRST);
    if (sym > ' ' && sym < 0x7F) return std::string(1, static_cast<char>(sym));
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%03X", sym);
    return buf;
}

bool held_from_text(const std::string& t, int& sym)
{
    for (const KeyName& k : held_names)
        if (t == k.name) {
            sym = k.key;
            return true;
        }
    if (t.size() == 1 && t[0] > ' ' && t[0] < 0x7F) {
        sym = t[0];
        return true;
    }
    if (t.size() == CHAR_PREFIX.size() + 1 && t.starts_with(CHAR_PREFIX) && t.back() > ' ' && t.back() < 0x7F) {
        sym = char_key(t.back());
        return true;
    }
    unsigned v = 0;
    if (t.size() > 2 && t.size() <= 5 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const auto [end, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
        if (ec == std::errc{} && end == t.data() + t.size() && v < HELD_KEYS) {
            sym = static_cast<int>(v);
            return true;
        }
    }
    return false;
}

bool number_from_text(const std::string& t, std::uint64_t& v)
{
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    return !t.empty() && ec == std::errc{} && end == t.data() + t.size();
}

// Parses the whole text; false with "LINE: reason".
bool parse_recording(const std::string& text, std::vector<Recorded>& out, std::string& why)
{
    std::istringstream in(text);
    std::size_t number = 0;
    bool ended = false;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        const auto fail = [&](const std::string& reason) {
            why = std::to_string(number) + ": " + reason;
            return false;
        };
        if (ended) return fail("nothing may follow the end line");
        Recorded r;
        r.line = number;
        if (w.size() < 3) return fail("write FRAME TSTATE EVENT [KEY]");
        if (!number_from_text(w[0], r.frame)) return fail("the frame must be a whole number, not '" + w[0] + "'");
        std::uint64_t t = 0;
        if (w[1] != "-" && !number_from_text(w[1], t))
            return fail("the T-state must be a whole number or '-', not '" + w[1] + "'");
        r.tstates = w[1] == "-" ? UNCHECKED : static_cast<std::int64_t>(t);
        const EventName* ev = nullptr;
        for (const EventName& e : event_names)
            if (w[2] == e.name) ev = &e;
        if (ev == nullptr) return fail("unknown event '" + w[2] + "' (type, press, release or end)");
        r.event = ev->event;
        if (r.event == KeyEvent::End || r.event == KeyEvent::Quit) {
            if (w.size() != 3) return fail(std::string(ev->name) + " takes no key");
            ended = r.event == KeyEvent::End;
        } else {
            if (w.size() != 4) return fail(std::string(ev->name) + " needs one KEY");
            if (r.event == KeyEvent::Type && !key_from_text(w[3], r.key))
                return fail("unknown key '" + w[3] + "' (a character, a name such as return, or 0xNN)");
            if (r.event != KeyEvent::Type && !held_from_text(w[3], r.key))
                return fail("unknown held key '" + w[3] + "' (a character, a name such as lshift, char and a character, or 0xNNN)");
        }
        // Frames never go back; typed keys come one a frame, held keys may
        // go down and up together.
        if (!out.empty() && r.frame < out.back().frame)
            return fail("frame " + w[0] + " comes before the line before's: the lines go in order");
        if (r.event == KeyEvent::Type || r.event == KeyEvent::Quit)
            for (auto it = out.rbegin(); it != out.rend() && it->frame == r.frame; ++it)
                if (it->event == KeyEvent::Type || it->event == KeyEvent::Quit)
                    return fail("frame " + w[0] + " types a second key: one typed key a frame");
        out.push_back(r);
    }
    return true;
}

// The console's own O is the quit key, which ends the session where it is typed.
constexpr int QUIT_KEY = 'O';

void record_key(int key)
{
    char head[48];
    std::snprintf(head, sizeof head, "%llu %lld %s", static_cast<unsigned long long>(frames_ended()),
                  static_cast<long long>(frame_cycles_now()), key == QUIT_KEY ? "quit" : "type ");
    keys.text += head;
    if (key != QUIT_KEY) keys.text += key_text(key);
    keys.text += '\n';
}

// While a typed key waits for the machine, only the quit key is taken, as
// from the console. A key whose frame has passed while the machine was
// still taking the one before is typed as soon as it takes keys again, as
// -k types; only lines of frames before the run began are passed over.
int play_key(bool quit_only)
{
    while (keys.next < keys.playing.size()) {
        const Recorded& r = keys.playing[keys.next];
        if (r.frame > frames_ended() || r.event == KeyEvent::End) return -1;
        if (quit_only && r.event != KeyEvent::Quit) return -1;
        ++keys.next;
        if (r.event == KeyEvent::Type) --keys.types_left;
        if (r.frame < keys.start_frame) continue;
        // The recorded session ended there: so does this one, at the same
        // moment as the quit key ended it, as its played keys' end.
        if (r.event == KeyEvent::Quit) {
            keys.quit_played = true;
            request_run_end(RunEnd::EndOfInput);
            return -1;
        }
        ++keys.typed;
        const std::int64_t now = frame_cycles_now();
        if (r.tstates != UNCHECKED && r.tstates != now) {
            if (keys.mismatches++ == 0)
                std::fprintf(stderr,
                             "vorn: --play-keys: %s:%zu: the key arrives at T-state %lld, recorded at %lld: the "
                             "machine has gone another way since the recording\n",
                             keys.play_path.c_str(), r.line, static_cast<long long>(now),
                             static_cast<long long>(r.tstates));
        }
        return r.key;
    }
    return -1;
}

} // namespace

bool key_recording_check(const std::string& path, std::string& why)
{
    const FileBytes& f = peek_input(path, TEXT_INPUT_LIMIT);
    if (!f.ok()) {
        why = path + ": " + f.why;
        return false;
    }
    std::vector<Recorded> events;
    if (parse_recording(std::string(f.text()), events, why)) return true;
    why = path + ":" + why;
    return false;
}

void key_recording_start()
{
    keys.recording = true;
    keys.text = "# vorn keys: FRAME TSTATE EVENT [KEY]\n";
    keys.text.reserve(64 * 1024);
    set_key_observer(record_key);
}

bool key_recording_write(const std::string& path, std::string& why)
{
    std::string text = keys.text;
    char end[48];
    std::snprintf(end, sizeof end, "%llu %lld end\n", static_cast<unsigned long long>(frames_ended()),
                  static_cast<long long>(frame_cycles_now()));
    text += end;
    why = write_file_atomic(path, text);
    return why.empty();
}

bool key_playing_start(const std::string& path, std::string& why)
{
    const FileBytes& f = peek_input(path, TEXT_INPUT_LIMIT);
    if (!f.ok()) {
        why = path + ": " + f.why;
        return false;
    }
    keys.playing.clear();
    if (!parse_recording(std::string(f.text()), keys.playing, why)) {
        why = path + ":" + why;
        return false;
    }
    // Held keys have a cursor of their own: they are taken when the frame
    // reads the host keyboard, after the typed key of the same frame.
    std::vector<Recorded> typed;
    keys.held.clear();
    for (const Recorded& r : keys.playing)
        (r.event == KeyEvent::Press || r.event == KeyEvent::Release ? keys.held : typed).push_back(r);
    keys.playing = std::move(typed);
    keys.typed = 0;
    keys.types_left = 0;
    for (const Recorded& r : keys.playing) keys.types_left += r.event == KeyEvent::Type ? 1 : 0;
    keys.next = 0;
    keys.next_held = 0;
    keys.playing_held = true;
    keys.down.fill(0);
    keys.play_path = path;
    keys.mismatches = 0;
    keys.start_frame = frames_ended();
    keys.quit_played = false;
    const bool ends = std::any_of(keys.playing.begin(), keys.playing.end(), [](const Recorded& r) {
        return r.event == KeyEvent::End || r.event == KeyEvent::Quit;
    });
    if (!ends)
        std::fprintf(stderr,
                     "vorn: --play-keys: %s has no end line (FRAME TSTATE end): the run goes on after its last key\n",
                     path.c_str());
    set_key_feed(play_key);
    return true;
}

const std::uint8_t* key_host_keys(const std::uint8_t* held, int& count)
{
    const std::uint64_t frame = frames_ended();
    const std::int64_t now = frame_cycles_now();
    if (keys.playing_held) {
        for (; keys.next_held < keys.held.size() && keys.held[keys.next_held].frame <= frame; ++keys.next_held) {
            const Recorded& r = keys.held[keys.next_held];
            if (r.frame < keys.start_frame) continue; // frames before the run began
            keys.down[static_cast<std::size_t>(r.key)] = r.event == KeyEvent::Press ? 1 : 0;
            if (r.tstates != UNCHECKED && r.tstates != now && keys.mismatches++ == 0)
                std::fprintf(stderr,
                             "vorn: --play-keys: %s:%zu: the key arrives at T-state %lld, recorded at %lld: the "
                             "machine has gone another way since the recording\n",
                             keys.play_path.c_str(), r.line, static_cast<long long>(now),
                             static_cast<long long>(r.tstates));
        }
        count = HELD_KEYS;
        return keys.down.data();
    }
    if (keys.recording) {
        for (int k = 0; k < HELD_KEYS; ++k) {
            const std::uint8_t is = held != nullptr && k < count && held[k] != 0 ? 1 : 0;
            if (is == keys.down[static_cast<std::size_t>(k)]) continue;
            keys.down[static_cast<std::size_t>(k)] = is;
            char head[48];
            std::snprintf(head, sizeof head, "%llu %lld %s ", static_cast<unsigned long long>(frame),
                          static_cast<long long>(now), is ? "press" : "release");
            keys.text += head;
            keys.text += held_text(k);
            keys.text += '\n';
        }
    }
    return held;
}

std::uint64_t key_playing_typed()
{
    return keys.typed;
}

bool key_playing_types_more()
{
    return keys.types_left > 0;
}

bool key_playing_at_end()
{
    if (keys.quit_played) return true;
    if (keys.next >= keys.playing.size()) return false;
    const Recorded& r = keys.playing[keys.next];
    return r.event == KeyEvent::End && r.frame <= frames_ended();
}

std::uint64_t key_playing_mismatches()
{
    return keys.mismatches;
}

void reset_key_recording()
{
    keys = KeysState{};
    set_key_observer(nullptr);
    set_key_feed(nullptr);
}

bool key_recording_on()
{
    return keys.recording;
}
