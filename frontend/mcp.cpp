// The Model Context Protocol server: JSON-RPC 2.0 messages, one a line, on
// the standard input and output that vorn was started with. Standard input
// is kept for the protocol and the console reads nothing (keys come from the
// `type` tool); standard output is kept for the protocol and everything else
// that would be written there goes to standard error. The Lynx's printed
// text is kept for the `read_text` tool.
//
// A front end over the session: `start` builds the machine as a command line
// with the same options would (those given with --mcp are its defaults), and
// `run` runs towards the same goals, answering with the same end reasons as
// --result. Between frames the server reads its input: `ping` is answered
// and `notifications/cancelled` ends the run in flight at the frame's end;
// other requests wait for the run to end. A signal that ends a command-line
// run ends the server the same way: the call in flight answered, the sound
// recording completed.
//
// When a break- or watchpoint stops the machine inside a frame, the answer
// goes out and the requests that follow are served right there, inside the
// core's run, until one runs the machine on; it then goes on from exactly
// where it stopped.
#include "frontend/mcp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "debug/symbols.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "frame/hostwin.h"
#include "frontend/develop.h"
#include "frontend/exit_status.h"
#include "frontend/frontend.h"
#include "frontend/exit_outputs.h"
#include "frontend/goal.h"
#include "frontend/server_io.h"
#include "frontend/line_log.h"
#include "frontend/media.h"
#include "frontend/monitor.h"
#include "frontend/run_control.h"
#include "frontend/result.h"
#include "frontend/screen.h"
#include "frontend/session.h"
#include "lynx/machine.h"
#include "lynx/ports.h"
#include "picture/picture.h"
#include "report/file.h"
#include "report/hooks.h"
#include "rom/rom.h"
#include "sound/sound.h"
#include "tape/tap.h"
#include "tape/tapedeck.h"
#include "z80/z80.h"

namespace {

using json = nlohmann::ordered_json; // a schema keeps its fields in the command's order

// The versions of the protocol this server speaks, newest first.
constexpr const char* PROTOCOL_VERSIONS[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Frames a run may take when it names no limit of its own: a minute of the
// Lynx's time.
constexpr std::uint64_t DEFAULT_RUN_LIMIT = 3000;
constexpr std::int64_t MOST_FRAMES = 10'000'000;
// The printed text kept for read_text, at most.
constexpr std::size_t TEXT_KEEP = 64 * 1024;
// The longest message taken; a longer line is answered with an error and
// dropped without being kept whole.
constexpr std::size_t MESSAGE_LIMIT = 4 * MIB;

// The run a call asked for, while it goes on.
struct Call {
    bool active = false;
    json id;
    RunGoal goal;
    bool limit_is_goal = false; // no condition: running `frames` frames is what was asked
};

struct Input {
    int fd = -1;
    std::string buffer;      // bytes read that end no line yet
    bool ended = false;
    bool oversized = false;  // the line under way passed the limit: dropped up to its end
    std::deque<std::string> lines; // whole lines not yet served
    std::size_t looked_at = 0;     // of those, the ones a run has already looked at
};

struct Server {
    Input in;
    int out = -1;
    Options defaults;         // the command line's: what start uses unless it names another
    bool started = false;
    bool done = false;        // input ended, the monitor's exit, or a signal
    int exit_status = EXIT_DONE;
    int nested = 0;           // serving inside a stop
    Call call;
    GoalRun run;              // the call's goal, counted
    std::string text;         // printed, for read_text
    std::string reported;     // what gui_error reported during a call
};
Server server;

// ---- the wire ----------------------------------------------------------------------
void send(const json& message)
{
    const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(server.out, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            server.done = true; // the client has gone
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void reply(const json& id, const json& result)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void reply_error(const json& id, int code, const std::string& message)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// Whole lines from the buffer into the queue; a line past the limit is
// answered as soon as it is known to be one, and skipped to its end.
void split_lines()
{
    Input& in = server.in;
    std::size_t from = 0;
    for (std::size_t nl; (nl = in.buffer.find('\n', from)) != std::string::npos; from = nl + 1) {
        if (in.oversized) in.oversized = false;
        else in.lines.emplace_back(in.buffer, from, nl - from);
    }
    in.buffer.erase(0, from);
    if (in.buffer.size() > MESSAGE_LIMIT) {
        if (!in.oversized)
            reply_error(nullptr, -32600, "a message longer than " + std::to_string(MESSAGE_LIMIT / MIB) +
                                             " MiB (the limit) was dropped");
        in.oversized = true;
        in.buffer.clear();
    }
}

// Reads what the client has sent; with `wait`, waits until something comes
// (or a signal). False once the input has ended.
bool read_input(bool wait)
{
    Input& in = server.in;
    if (in.ended) return false;
    pollfd p{in.fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait ? -1 : 0);
    if (ready <= 0) return true; // nothing yet, or a signal
    char chunk[65536];
    const ssize_t n = read(in.fd, chunk, sizeof chunk);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        in.ended = true;
        // A last message without its line end is still one.
        if (!in.buffer.empty() && !in.oversized) in.lines.push_back(std::move(in.buffer));
        in.buffer.clear();
        return false;
    }
    in.buffer.append(chunk, static_cast<std::size_t>(n));
    split_lines();
    return true;
}

json text_content(const std::string& text, bool error = false)
{
    json r = {{"content", json::array({{{"type", "text"}, {"text", text}}})}};
    if (error) r["isError"] = true;
    return r;
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += digits[(v >> k) & 0x3F];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[(v >> 18) & 0x3F];
        out += digits[(v >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

// ---- what the Lynx prints, and what vorn reports -----------------------------------------
void watch_printed(int c)
{
    if (server.text.size() >= 2 * TEXT_KEEP) server.text.erase(0, server.text.size() - TEXT_KEEP);
    server.text.push_back(static_cast<char>(c));
}

// The machine's code reports its errors through gui_error: the call in
// progress answers with them.
void keep_report(const char* lbl)
{
    std::string line;
    for (const char* c = lbl; *c != '\0'; ++c) line += *c == '\n' ? ':' : *c;
    // The banner's own marks: a leading colour digit and smiley.
    if (line.starts_with(":( ")) line.erase(0, 3);
    server.reported += monitor_printable(line, 400) + "\n";
}

// The hooks the server lives by: installed once, and again after start
// rebuilds the whole program.
void stopped_inside(const std::string& reason);

void connect_server()
{
    control_set_stop_handler(stopped_inside);
    set_console_echo(false);
    console_add_observer(watch_printed);
    set_error_writer(keep_report);
    // Keys come from the type tool only; nothing ends for want of input.
    set_eof_grace(-1.0);
}

// ---- the tools' arguments ----------------------------------------------------------------
// A tool's arguments, checked against its schema's required names and types;
// false with a reason.
bool check_arguments(const json& schema, const json& args, std::string& why)
{
    if (!args.is_object()) {
        why = "the arguments must be an object";
        return false;
    }
    for (const auto& name : schema.value("required", json::array()))
        if (!args.contains(name.get<std::string>())) {
            why = "missing argument '" + name.get<std::string>() + "'";
            return false;
        }
    const json& props = schema["properties"];
    for (const auto& [name, value] : args.items()) {
        if (!props.contains(name)) {
            why = "unknown argument '" + name + "'";
            return false;
        }
        const std::string type = props[name].value("type", "string");
        const bool ok = (type == "string" && value.is_string()) || (type == "integer" && value.is_number_integer()) ||
                        (type == "boolean" && value.is_boolean()) ||
                        (type == "array" && value.is_array() &&
                         std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); }));
        if (!ok) {
            why = "argument '" + name + "' must be " + (type == "array" ? "an array of strings" : "a " + type);
            return false;
        }
    }
    return true;
}

// ---- the monitor's rows as tools -----------------------------------------------------------
std::string tool_name(const MonitorCommandDef& def)
{
    struct Symbol {
        const char* name;
        const char* word;
    };
    static constexpr Symbol symbols[] = {{">", "write"}, {"?", "help"}};
    std::string n = def.name;
    for (const Symbol& s : symbols)
        if (n == s.name) n = s.word;
    std::string out = "monitor_";
    for (const char c : n) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// A row's fields as the tool's properties, in the row's order.
json row_schema(const MonitorCommandDef& def)
{
    json props = json::object();
    json required = json::array();
    for (const MonitorParam& p : def.params) {
        if (p.name == nullptr) break;
        std::string what = p.what;
        if (p.kind == MonitorField::Number)
            what += ": a hexadecimal number (#decimal), a register, [ADDR], {ADDR} or a symbol";
        props[p.name] = p.repeats ? json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", what}}
                                  : json{{"type", "string"}, {"description", what}};
        if (!p.optional) required.push_back(p.name);
    }
    json schema = {{"type", "object"}, {"properties", props}};
    if (!required.empty()) schema["required"] = required;
    return schema;
}

// The command line a tool call stands for: the fields given, in the row's order.
std::string row_line(const MonitorCommandDef& def, const json& args)
{
    std::string line = def.name;
    for (const MonitorParam& p : def.params) {
        if (p.name == nullptr) break;
        if (!args.contains(p.name)) continue;
        if (p.before != nullptr) line += std::string(" ") + p.before;
        const json& v = args[p.name];
        if (v.is_array())
            for (const json& e : v) line += " " + e.get<std::string>();
        else line += " " + v.get<std::string>();
    }
    return line;
}

// ---- runs ---------------------------------------------------------------------------
struct Tool {
    const char* name;
    const char* description;
    json schema;
    json (*call)(const json& id, const json& args, bool& answered);
    const MonitorCommandDef* row = nullptr;
};

std::vector<Tool>& tools();
void handle_line(const std::string& line);

json no_machine()
{
    return text_content("no machine: call start first", true);
}

// The answer to a run: how it ended, in the words of --result, how far it
// got, and where the processor is.
json run_answer(const std::string& reason, std::optional<int> status, const std::string& detail = {})
{
    const std::uint64_t frames = server.run.frames();
    std::string text = reason + (detail.empty() ? "" : ": " + detail) + " after " + std::to_string(frames) +
                       " frame" + (frames == 1 ? "" : "s") + "\n";
    if (server.started) text += monitor_here();
    json r = text_content(text);
    r["structuredContent"] = {{"reason", reason}, {"frames", frames}};
    if (status) r["structuredContent"]["status"] = *status;
    return r;
}

void finish_call(const json& result)
{
    if (!server.call.active) return;
    server.call.active = false;
    server.run.stop();
    reply(server.call.id, result);
}

void finish_goal(EndReason reason)
{
    const Call& c = server.call;
    std::string detail;
    if (reason == EndReason::FrameLimit && c.goal.has_condition())
        detail = "not met within " + std::to_string(*c.goal.frames) + " frames";
    finish_call(run_answer(end_reason_name(reason), goal_status(reason), detail));
}

// A signal that ends a command-line run ends the server: the call in flight
// is answered first.
bool ended_by_signal()
{
    const int sig = console_end_signal();
    if (sig == 0) return false;
    if (server.call.active) {
        json r = run_answer(end_reason_name(EndReason::Signal), EXIT_SIGNAL_BASE + sig, strsignal(sig));
        r["isError"] = true;
        finish_call(r);
    }
    server.done = true;
    server.exit_status = EXIT_SIGNAL_BASE + sig;
    return true;
}

// Whether a message read during a run is one it answers at once: `ping`,
// or the cancellation of the call in flight.
bool served_while_running(const std::string& line)
{
    if (line.find("\"ping\"") == std::string::npos && line.find("notifications/cancelled") == std::string::npos)
        return false;
    const json m = json::parse(line, nullptr, false);
    if (!m.is_object() || !m.contains("method") || !m["method"].is_string()) return false;
    const std::string method = m["method"];
    if (method == "ping") {
        handle_line(line);
        return true;
    }
    if (method != "notifications/cancelled") return false;
    const json params = m.value("params", json::object());
    if (params.is_object() && params.contains("requestId") && server.call.active &&
        params["requestId"] == server.call.id) {
        std::string why = params.contains("reason") && params["reason"].is_string()
                              ? monitor_printable(params["reason"].get<std::string>(), 200)
                              : std::string();
        finish_call(run_answer("cancelled", std::nullopt, why));
    }
    return true; // a cancellation of nothing under way: nothing to do
}

// Between two frames of a run: what the client sent since, and signals.
void between_frames()
{
    read_input(false);
    Input& in = server.in;
    for (std::size_t i = in.looked_at; i < in.lines.size();) {
        if (served_while_running(in.lines[i])) in.lines.erase(in.lines.begin() + static_cast<std::ptrdiff_t>(i));
        else ++i;
    }
    in.looked_at = in.lines.size();
    ended_by_signal();
}

// Runs frames for the call now set, answering it when its goal ends the
// run; inside a stop the machine is only let go, and the run already under
// way takes the goal over.
void drive()
{
    if (server.nested > 0) return;
    control_skip_break_once();
    while (server.call.active && !server.done) {
        if (frame_run() == 0 || frame_ending()) {
            json r = run_answer(end_reason_name(EndReason::Error), EXIT_FAILED,
                                "the machine ended its run (it could not be rebuilt)");
            r["isError"] = true;
            finish_call(r);
            break;
        }
        sound_frame_end();
        if (std::string why; sound_record_failed(why))
            std::fprintf(stderr, "vorn: audio: recording stopped: could not write %s: %s\n",
                         sound_record_path().c_str(), why.c_str());
        if (const std::optional<EndReason> end = server.run.frame_end(); end && server.call.active) finish_goal(*end);
        between_frames();
    }
    server.in.looked_at = 0;
}

// A break- or watchpoint inside a frame: answered here, and the requests that
// follow are served here until one lets the machine go on.
void serve(bool until_resume);

void stopped_inside(const std::string& reason)
{
    if (!server.call.active) return;
    finish_call(reason.empty() ? run_answer("until_break", std::nullopt) : run_answer("stopped", std::nullopt, reason));
    ++server.nested;
    serve(true);
    --server.nested;
    if (server.done) {
        control_end_runs(true);
        quit_emu();
        return;
    }
    control_skip_break_once();
}

// A run with `frames` as its limit (or its goal, without a condition).
void begin_call(const json& id, Call&& call)
{
    server.call = std::move(call);
    server.call.id = id;
    server.call.active = true;
    server.run.start(server.call.goal);
}

// Sets the run's goal from a call's arguments; false with a reason.
bool set_goal(const json& a, Call& c, std::string& why)
{
    const bool conditions =
        a.contains("until_text") || a.contains("until_screen") || a.contains("until_screen_hash") ||
        a.contains("until_break");
    c.limit_is_goal = !conditions && !a.contains("cycles");
    const std::int64_t frames = a.value("frames", conditions ? static_cast<std::int64_t>(DEFAULT_RUN_LIMIT) : 50);
    if (frames < 1 || frames > MOST_FRAMES) {
        why = "frames must be from 1 to " + std::to_string(MOST_FRAMES);
        return false;
    }
    goal_set_frames(c.goal, static_cast<std::uint64_t>(frames), why);
    if (a.contains("cycles")) {
        const std::int64_t cycles = a["cycles"].get<std::int64_t>();
        if (cycles < 1) {
            why = "cycles must be at least 1";
            return false;
        }
        goal_set_cycles(c.goal, static_cast<std::uint64_t>(cycles), why);
    }
    if (a.contains("until_text") && !goal_set_text(c.goal, a["until_text"].get<std::string>(), why)) {
        why = "until_text: " + why;
        return false;
    }
    if (a.contains("until_screen") && !goal_set_screen(c.goal, a["until_screen"].get<std::string>(), why)) {
        why = "until_screen: " + why;
        return false;
    }
    if (a.contains("until_screen_hash") && !goal_set_screen_hash(c.goal, a["until_screen_hash"].get<std::string>(), why)) {
        why = "until_screen_hash " + why;
        return false;
    }
    if (a.contains("until_break")) {
        unsigned at = 0;
        if (!monitor_address(a["until_break"].get<std::string>(), at, why)) {
            why = "until_break " + why;
            return false;
        }
        control_set_temp_stop(at, 0);
    }
    return true;
}

json call_run(const json& id, const json& a, bool& answered)
{
    if (!server.started) return no_machine();
    Call c;
    std::string why;
    if (!set_goal(a, c, why)) return text_content(why, true);
    begin_call(id, std::move(c));
    answered = true; // the goal answers
    drive();
    return {};
}

// The machine built as a command line with these options would build it,
// booted to its prompt, with the media that go in there.
json call_start(const json&, const json& a, bool&)
{
    if (server.nested > 0) return text_content("the machine is stopped inside a frame: run it on first", true);
    Options o = server.defaults;
    if (a.contains("machine")) {
        o.machine = parse_machine_name(a["machine"].get<std::string>());
        if (!o.machine) return text_content("machine must be 48, 96, 128 or a ROM set 0-7", true);
    }
    if (a.contains("speed")) {
        const std::int64_t speed = a["speed"].get<std::int64_t>();
        if (speed < 0 || speed >= SPEED_SETTINGS) return text_content("speed must be 0-9", true);
        o.speed = static_cast<int>(speed);
    }
    if (a.contains("dir") && chdir(a["dir"].get<std::string>().c_str()) != 0)
        return text_content("dir: cannot enter " + a["dir"].get<std::string>() + ": " + std::strerror(errno), true);
    if (a.contains("snapshot")) o.snapshot = a["snapshot"].get<std::string>();
    if (a.contains("tape")) {
        o.file = a["tape"].get<std::string>();
        const MediumKind kind = classify_file(o.file);
        if (!medium_is_tap(kind))
            return text_content("tape: " + o.file + " is not a TAP file", true);
    }
    server.started = false;
    server.text.clear();
    std::string why;
    bool built = false;
    if (!session_start(o, connect_server, built, why)) {
        // A machine that was built may be looked at; one that was not is not there.
        server.started = built;
        if (why.empty()) why = server.reported.empty() ? std::string("the machine could not be built\n") : server.reported;
        return text_content(server.text + why, true);
    }
    server.started = true;
    return text_content(server.text);
}

json call_type(const json&, const json& a, bool&)
{
    if (!server.started) return no_machine();
    std::string keys;
    std::string why;
    if (!decode_key_escapes(a["text"].get<std::string>(), keys, why)) return text_content(why, true);
    console_type(keys.data(), keys.size());
    return text_content("queued " + std::to_string(keys.size()) + " keys; they are typed as the machine runs");
}

json call_read_screen(const json&, const json&, bool&)
{
    if (!server.started) return no_machine();
    auto picture = std::make_unique<Picture>();
    picture_build(*picture);
    std::string png;
    std::string why;
    if (!picture_encode_png(*picture, png, why)) return text_content(why, true);
    return {{"content", json::array({{{"type", "image"}, {"data", base64(png)}, {"mimeType", "image/png"}},
                                     {{"type", "text"},
                                      {"text", std::to_string(picture->width) + "x" + std::to_string(picture->height) +
                                                   ", screen hash " + screen_hash_text(picture_hash(*picture))}}})}};
}

json call_read_text(const json&, const json& a, bool&)
{
    if (!server.started) return no_machine();
    std::string text = std::move(server.text);
    server.text.clear();
    if (a.value("raw", false)) return text_content(text);
    return text_content(terminal_view(text));
}

// A monitor command: whether it worked is its result's, never its text's.
json call_row(const Tool& tool, const json& id, const json& a, bool& answered)
{
    if (!server.started) return no_machine();
    MonitorCommand cmd;
    std::string error;
    if (!monitor_parse(row_line(*tool.row, a), cmd, error)) return text_content(error, true);
    std::string out;
    const MonitorResult r = monitor_run_command(cmd, out);
    switch (r.action) {
    case MonitorAction::Stay: return text_content(out);
    case MonitorAction::Failed: return text_content(out, true);
    case MonitorAction::Exit:
        server.done = true;
        server.exit_status = r.exit_code;
        return text_content(out + "vorn ends with status " + std::to_string(r.exit_code));
    case MonitorAction::Resume: break;
    }
    Call c;
    goal_set_frames(c.goal, r.frames > 0 ? r.frames : DEFAULT_RUN_LIMIT, error);
    c.limit_is_goal = r.frames > 0;
    begin_call(id, std::move(c));
    answered = true;
    drive();
    return {};
}

json string_prop(const char* what)
{
    return {{"type", "string"}, {"description", what}};
}

std::vector<Tool> make_tools()
{
    std::vector<Tool> t;
    t.push_back({"start",
                 "Build the Lynx afresh, as a command line with the same options would, and boot it (two emulated "
                 "seconds) to its prompt; returns what it printed. Options given with --mcp are the defaults",
                 {{"type", "object"},
                  {"properties",
                   {{"machine", string_prop("48, 96, 128, or a ROM set 0-7, as -m takes it (default: -m, else VORNCONF.CFG's)")},
                    {"speed", {{"type", "integer"}, {"description", "speed setting 0-9 (2: the Lynx's own)"}}},
                    {"dir", string_prop("working directory: ROM part files (else the free firmware), VORNCONF.CFG, "
                                        "SAVEd tapes")},
                    {"snapshot", string_prop("an LSF snapshot to load")},
                    {"tape", string_prop("a TAP file to load once booted")}}}},
                 call_start});
    t.push_back({"run",
                 "Run the machine: `frames` frames (default 50), or until a condition holds (then `frames` is the "
                 "limit, default 3000); break- and watchpoints stop it too. The answer's reason is --result's "
                 "(text_matched, screen_matched, frame_limit, cycle_limit), or stopped, until_break, cancelled",
                 {{"type", "object"},
                  {"properties",
                   {{"frames", {{"type", "integer"}, {"description", "frames (fiftieths of an emulated second)"}}},
                    {"cycles", {{"type", "integer"}, {"description", "at most this many T-states"}}},
                    {"until_text",
                     string_prop("RE2 pattern matched line by line against what the machine printed after it took "
                                 "the last key typed")},
                    {"until_screen", string_prop("a PNG: until the screen shows it")},
                    {"until_screen_hash", string_prop("until the screen hash is this (eight hexadecimal digits)")},
                    {"until_break", string_prop("until PC reaches this address (hexadecimal, or a symbol)")}}}},
                 call_run});
    t.push_back({"type",
                 "Type keys on the Lynx as the machine runs (escapes \\r \\n \\t \\e \\\\ \\xNN; Return is \\r)",
                 {{"type", "object"}, {"properties", {{"text", string_prop("the keys")}}}, {"required", {"text"}}},
                 call_type});
    t.push_back({"read_screen", "The Lynx's screen as a PNG image, with its size and screen hash",
                 {{"type", "object"}, {"properties", json::object()}}, call_read_screen});
    t.push_back({"read_text",
                 "What the Lynx printed since the last read_text (or since start), as a terminal shows it: each "
                 "line as the line editor's last redraw left it",
                 {{"type", "object"},
                  {"properties",
                   {{"raw", {{"type", "boolean"},
                             {"description", "the bytes as printed, redraws, carriage returns and backspaces too"}}}}}},
                 call_read_text});
    for (const MonitorCommandDef& def : monitor_commands()) {
        Tool tool{nullptr, nullptr, row_schema(def), nullptr, &def};
        t.push_back(tool);
    }
    return t;
}

std::vector<Tool>& tools()
{
    static std::vector<Tool> all = make_tools();
    return all;
}

// Names and descriptions of the rows' tools, made once.
struct RowText {
    std::string name;
    std::string description;
};
const RowText& row_text(const Tool& t)
{
    static std::vector<RowText> texts;
    const std::size_t i = static_cast<std::size_t>(&t - tools().data());
    if (texts.size() != tools().size()) {
        texts.assign(tools().size(), {});
        for (std::size_t k = 0; k < tools().size(); ++k) {
            const Tool& r = tools()[k];
            if (r.row == nullptr) continue;
            texts[k] = {tool_name(*r.row), std::string("monitor: ") + r.row->help + " (" + monitor_usage(*r.row) + ")"};
        }
    }
    return texts[i];
}

std::string name_of(const Tool& t)
{
    return t.row != nullptr ? row_text(t).name : t.name;
}

json list_tools()
{
    json list = json::array();
    for (const Tool& t : tools())
        list.push_back({{"name", name_of(t)},
                        {"description", t.row != nullptr ? row_text(t).description : t.description},
                        {"inputSchema", t.schema}});
    return {{"tools", list}};
}

void call_tool(const json& id, const json& params)
{
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        return reply_error(id, -32602, "tools/call needs a tool name");
    const std::string name = params["name"];
    const json args = params.value("arguments", json::object());
    for (const Tool& t : tools()) {
        if (name_of(t) != name) continue;
        std::string why;
        if (!check_arguments(t.schema, args, why)) return reply(id, text_content(name + ": " + why, true));
        bool answered = false;
        server.reported.clear();
        json result = t.row != nullptr ? call_row(t, id, args, answered) : t.call(id, args, answered);
        if (answered) return;
        // What the machine's code reported while the call ran belongs to its answer.
        if (!server.reported.empty() && result.contains("content") && name != "start")
            result["content"][0]["text"] = result["content"][0]["text"].get<std::string>() + server.reported;
        reply(id, result);
        return;
    }
    reply_error(id, -32602, "unknown tool: " + name);
}

// JSON-RPC's ids: a string or a whole number (one that fits 64 bits).
bool valid_id(const json& id)
{
    return id.is_string() || id.is_number_integer();
}

void handle(const json& m)
{
    if (!m.is_object()) return reply_error(nullptr, -32600, "not a JSON-RPC 2.0 request: a message is one object");
    // A response from the client (it sends none we ask for) is dropped.
    if (!m.contains("method") && (m.contains("result") || m.contains("error"))) return;
    const bool has_id = m.contains("id");
    if (has_id && !valid_id(m["id"]))
        return reply_error(nullptr, -32600, "not a JSON-RPC 2.0 request: its id must be a string or an integer");
    const json id = has_id ? m["id"] : json(nullptr);
    const auto version = m.find("jsonrpc");
    if (version == m.end() || !version->is_string() || *version != "2.0" || !m.contains("method") ||
        !m["method"].is_string())
        return reply_error(id, -32600, "not a JSON-RPC 2.0 request: it needs \"jsonrpc\": \"2.0\" and a method");
    const std::string method = m["method"];
    if (!has_id) return; // notifications: initialized, and cancelled with nothing under way
    const json params = m.value("params", json::object());
    if (!params.is_object()) return reply_error(id, -32602, "params must be an object");
    if (method == "initialize") {
        std::string version = PROTOCOL_VERSIONS[0];
        const auto asked = params.find("protocolVersion");
        for (const char* v : PROTOCOL_VERSIONS)
            if (asked != params.end() && asked->is_string() && *asked == v) version = v;
        return reply(id, {{"protocolVersion", version},
                          {"capabilities", {{"tools", json::object()}}},
                          {"serverInfo", {{"name", "vorn"}, {"version", vorn_version_text()}}},
                          {"instructions", "Call start, then type and run; read_text and read_screen show the result. "
                                           "The monitor_ tools are the monitor's commands."}});
    }
    if (method == "ping") return reply(id, json::object());
    if (method == "tools/list") return reply(id, list_tools());
    if (method == "tools/call") return call_tool(id, params);
    reply_error(id, -32601, "unknown method: " + method);
}

void handle_line(const std::string& line)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    // JSON text has no NUL byte; the parser would end the message at one and
    // take what follows for nothing.
    if (line.find('\0') != std::string::npos) return reply_error(nullptr, -32700, "parse error: a NUL byte in the message");
    json m;
    try {
        m = json::parse(line);
    } catch (const json::parse_error&) {
        return reply_error(nullptr, -32700, "parse error: not JSON");
    }
    try {
        handle(m);
    } catch (const json::exception&) {
        const bool id_ok = m.is_object() && m.contains("id") && valid_id(m["id"]);
        reply_error(id_ok ? m["id"] : json(nullptr), -32603, "internal error: a value of an unexpected type");
    }
}

void serve(bool until_resume)
{
    Input& in = server.in;
    while (!server.done) {
        if (until_resume && server.call.active) return; // a call let the machine go on
        if (ended_by_signal()) return;
        if (!in.lines.empty()) {
            const std::string line = std::move(in.lines.front());
            in.lines.pop_front();
            handle_line(line);
            continue;
        }
        if (!read_input(true) && in.lines.empty()) server.done = true;
    }
}

} // namespace

int mcp_serve(const Options& opt)
{
    if (std::string why; !server_options_only(opt, "the start tool", why)) {
        std::fprintf(stderr, "vorn: --mcp: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    server.defaults = opt;
    server.defaults.dir.clear(); // entered already
    // The protocol's own ends: standard input and output as vorn got them.
    if (std::string why; !server_take_stdio(server.in.fd, server.out, why)) {
        std::fprintf(stderr, "vorn: --mcp: %s\n", why.c_str());
        return EXIT_FAILED;
    }
    // The session's signals: SIGINT, SIGTERM and the others end the server
    // at a frame's end or while it waits, with the call in flight answered;
    // SIGPIPE and SIGXFSZ are failed writes. Standard input is no terminal
    // now, so nothing else of the console changes.
    console_open();
    connect_server();
    control_set_stop_handler(stopped_inside);
    serve(false);
    std::fflush(stdout);
    if (std::string why; !sound_end(why)) {
        std::fprintf(stderr, "vorn: audio: could not write %s\n", why.c_str());
        if (server.exit_status == EXIT_DONE) server.exit_status = EXIT_FAILED;
    }
    return server.exit_status;
}
