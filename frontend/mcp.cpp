// The Model Context Protocol server: JSON-RPC 2.0 messages, one a line, on
// the standard input and output that vorn was started with. Standard input
// is kept for the protocol and the console reads nothing (keys come from the
// `type` tool); standard output is kept for the protocol and everything else
// that would be written there goes to standard error. The Lynx's printed
// text is kept for the `read_text` tool.
//
// A `run` is served the way the monitor serves a stop: the frames run here,
// and when a break- or watchpoint stops the machine inside a frame, the
// answer goes out and the requests that follow are served right there,
// inside the core's run, until one runs the machine on; it then goes on from
// exactly where it stopped.
#include "frontend/mcp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "frame/console.h"
#include "frame/frame.h"
#include "frame/hostwin.h"
#include "frontend/exit_status.h"
#include "frontend/line_log.h"
#include "frontend/media.h"
#include "frontend/monitor.h"
#include "frontend/monitor_run.h"
#include "frontend/screen.h"
#include "frontend/session.h"
#include "lynx/machine.h"
#include "lynx/ports.h"
#include "picture/picture.h"
#include "z80/z80.h"

namespace {

using json = nlohmann::json;

// The versions of the protocol this server speaks, newest first.
constexpr const char* PROTOCOL_VERSIONS[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Frames a run may take when it names no limit of its own: a minute of the
// Lynx's time.
constexpr std::uint64_t DEFAULT_RUN_LIMIT = 3000;
// The printed text kept for read_text, at most.
constexpr std::size_t TEXT_KEEP = 64 * 1024;

struct Goal {
    bool active = false;
    json id;
    std::uint64_t frames = 0; // run so far
    std::uint64_t limit = 0;  // most frames
    bool exact = false;       // no condition: `limit` frames are the goal
    std::unique_ptr<re2::RE2> until_text;
    bool until_screen = false;
    std::optional<std::uint32_t> until_hash;
};

struct Server {
    std::FILE* in = nullptr;
    int out = -1;
    bool started = false;
    bool done = false;        // input ended, or the monitor's exit
    int exit_status = EXIT_DONE;
    int nested = 0;           // serving inside a stop
    Goal goal;
    std::string text;         // printed, for read_text
    PrintedSinceKey watched;  // for until_text
    std::string stop_reason;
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

// ---- what the Lynx prints ------------------------------------------------------------
void watch_printed(int c)
{
    if (server.text.size() >= 2 * TEXT_KEEP) server.text.erase(0, server.text.size() - TEXT_KEEP);
    server.text.push_back(static_cast<char>(c));
    server.watched.push(static_cast<char>(c), console_keys_taken());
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
std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> usage_words(const char* usage)
{
    std::vector<std::string> words;
    std::string w;
    for (const char* p = usage;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!w.empty()) words.push_back(w);
            w.clear();
            if (*p == '\0') break;
            continue;
        }
        w += *p;
    }
    return words;
}

std::string strip_marks(std::string w)
{
    std::erase(w, '[');
    std::erase(w, ']');
    if (w.ends_with("...")) w.resize(w.size() - 3);
    return w;
}

// The row's operands, when its usage names exactly them: one property each.
std::vector<const MonitorArg*> named_operands(const MonitorCommandDef& def)
{
    std::vector<const MonitorArg*> named;
    for (const MonitorArg& a : def.args)
        if (a.name != nullptr) named.push_back(&a);
    const std::vector<std::string> words = usage_words(def.usage);
    if (named.empty() || words.size() != named.size()) return {};
    for (std::size_t i = 0; i < named.size(); ++i)
        if (strip_marks(words[i]) != named[i]->name) return {};
    return named;
}

// The property of a row whose words are taken as written (a file, keys, an
// assertion): named after a usage of one word, else "arguments".
std::string text_property(const MonitorCommandDef& def)
{
    const std::vector<std::string> words = usage_words(def.usage);
    if (words.size() == 1 && words[0].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos)
        return lower(words[0]);
    return "arguments";
}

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

std::string hex(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

json row_schema(const MonitorCommandDef& def)
{
    json props = json::object();
    json required = json::array();
    const std::vector<const MonitorArg*> named = named_operands(def);
    if (!named.empty()) {
        const std::size_t repeats = def.most > named.size() ? named.size() - 1 : named.size();
        for (std::size_t i = 0; i < named.size(); ++i) {
            const MonitorArg& a = *named[i];
            const std::string what = std::string(a.what) + " from " + hex(a.min) + " to " + hex(a.max) +
                                     ": a hexadecimal number (#decimal), a register, [ADDR] or {ADDR}";
            json p;
            if (i == repeats) {
                p = {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", what},
                     {"maxItems", def.most - named.size() + 1}};
                if (def.least > i) p["minItems"] = def.least - i;
            } else {
                p = {{"type", "string"}, {"description", what}};
            }
            props[lower(a.name)] = p;
            if (i < def.least) required.push_back(lower(a.name));
        }
    } else if (def.usage[0] != '\0') {
        const std::string name = text_property(def);
        props[name] = {{"type", "string"}, {"description", std::string("as the monitor takes it: ") + def.usage}};
        if (def.usage[0] != '[') required.push_back(name);
    }
    json schema = {{"type", "object"}, {"properties", props}};
    if (!required.empty()) schema["required"] = required;
    return schema;
}

// The command line a tool call stands for.
std::string row_line(const MonitorCommandDef& def, const json& args)
{
    std::string line = def.name;
    const std::vector<const MonitorArg*> named = named_operands(def);
    if (!named.empty()) {
        for (const MonitorArg* a : named) {
            const std::string key = lower(a->name);
            if (!args.contains(key)) break;
            const json& v = args[key];
            if (v.is_array())
                for (const json& e : v) line += " " + e.get<std::string>();
            else line += " " + v.get<std::string>();
        }
    } else if (def.usage[0] != '\0') {
        const std::string key = text_property(def);
        if (args.contains(key)) line += " " + args[key].get<std::string>();
    }
    return line;
}

// ---- the tools of the server's own -----------------------------------------------------
struct Tool {
    const char* name;
    const char* description;
    json schema;
    json (*call)(const json& id, const json& args, bool& answered);
    const MonitorCommandDef* row = nullptr;
};

std::vector<Tool>& tools();

json no_machine()
{
    return text_content("no machine: call start first", true);
}

// Runs frames for the goal now set, answering its call when it is met;
// inside a stop the machine is only let go, and the run already under way
// takes the goal over.
void drive();

json goal_text(const std::string& why)
{
    std::string text = why + " after " + std::to_string(server.goal.frames) + " frame" +
                       (server.goal.frames == 1 ? "" : "s") + "\n";
    text += monitor_here();
    return text_content(text);
}

void finish_goal(const json& result)
{
    if (!server.goal.active) return;
    server.goal.active = false;
    reply(server.goal.id, result);
}

// The run's conditions, at the end of each frame.
void goal_frame_end()
{
    Goal& g = server.goal;
    ++g.frames;
    if (g.until_text && !console_keys_waiting() && server.watched.matches_new(*g.until_text))
        return finish_goal(goal_text("until_text matched"));
    if (g.until_screen && screen_until_matches()) return finish_goal(goal_text("until_screen matched"));
    if (g.until_hash && screen_hash() == *g.until_hash) return finish_goal(goal_text("until_screen_hash matched"));
    if (g.frames >= g.limit) {
        if (g.exact) return finish_goal(goal_text("ran"));
        return finish_goal(goal_text("not met: the limit of " + std::to_string(g.limit) + " frames was reached"));
    }
}

// A break- or watchpoint inside a frame: answered here, and the requests that
// follow are served here until one lets the machine go on.
void serve(bool until_resume);

void stopped_inside(const std::string& reason)
{
    if (!server.goal.active) return;
    finish_goal(goal_text(reason.empty() ? std::string("stopped") : reason));
    ++server.nested;
    serve(true);
    --server.nested;
    if (server.done) {
        monitor_end_runs(true);
        quit_emu();
        return;
    }
    monitor_skip_break_once();
}

void drive()
{
    if (server.nested > 0) return; // the run under way takes the goal over
    monitor_skip_break_once();
    while (server.goal.active && !server.done) {
        if (frame_run() == 0 || frame_ending()) {
            finish_goal(text_content("the machine ended its run (it could not be rebuilt)", true));
            break;
        }
        if (server.goal.active) goal_frame_end();
    }
}

// Sets the goal of a run from a call's arguments; false with a reason.
bool set_goal(const json& id, const json& a, std::string& why)
{
    Goal g;
    g.id = id;
    const bool conditions =
        a.contains("until_text") || a.contains("until_screen") || a.contains("until_screen_hash") ||
        a.contains("until_break");
    g.exact = !conditions;
    const std::int64_t frames = a.value("frames", conditions ? static_cast<std::int64_t>(DEFAULT_RUN_LIMIT) : 50);
    if (frames < 1 || frames > 10'000'000) {
        why = "frames must be from 1 to 10000000";
        return false;
    }
    g.limit = static_cast<std::uint64_t>(frames);
    if (a.contains("until_text")) {
        g.until_text = until_text_compile(a["until_text"].get<std::string>(), why);
        if (!g.until_text) {
            why = "until_text: " + why;
            return false;
        }
    }
    if (a.contains("until_screen")) {
        if (!screen_until_prepare(a["until_screen"].get<std::string>(), why)) {
            why = "until_screen: " + why;
            return false;
        }
        g.until_screen = true;
    }
    if (a.contains("until_screen_hash")) {
        std::uint32_t h = 0;
        if (!screen_hash_parse(a["until_screen_hash"].get<std::string>(), h)) {
            why = "until_screen_hash must be eight hexadecimal digits";
            return false;
        }
        g.until_hash = h;
    }
    if (a.contains("until_break")) {
        unsigned at = 0;
        if (!monitor_parse_number(a["until_break"].get<std::string>(), at) || at > 0xFFFF) {
            why = "until_break must be an address 0-FFFF";
            return false;
        }
        monitor_set_temp_stop(at, 0);
    }
    server.goal = std::move(g);
    server.goal.active = true;
    return true;
}

json call_run(const json& id, const json& a, bool& answered)
{
    if (!server.started) return no_machine();
    std::string why;
    if (!set_goal(id, a, why)) return text_content(why, true);
    answered = true; // the goal answers
    drive();
    return {};
}

json call_start(const json&, const json& a, bool&)
{
    if (server.nested > 0) return text_content("the machine is stopped inside a frame: run it on first", true);
    std::optional<int> machine;
    if (a.contains("model")) {
        machine = parse_machine_name(a["model"].get<std::string>());
        if (!machine) return text_content("model must be 48, 96, 128 or a ROM set 0-7", true);
    }
    const std::int64_t speed = a.value("speed", std::int64_t{-1});
    if (a.contains("speed") && (speed < 0 || speed > 9)) return text_content("speed must be 0-9", true);
    if (a.contains("dir") && chdir(a["dir"].get<std::string>().c_str()) != 0)
        return text_content("dir: cannot enter " + a["dir"].get<std::string>() + ": " + std::strerror(errno), true);
    server.text.clear();
    if (!server.started) {
        if (!start_up()) return text_content("the machine could not be built: " + server.text, true);
        server.started = true;
    }
    if (machine && !apply_machine(*machine)) return text_content("the machine could not be built", true);
    if (!machine) reset_emu();
    if (speed >= 0) apply_speed(static_cast<int>(speed));
    if (run_end() != RunEnd::None) return text_content("the machine could not be built", true);
    if (SnapshotLoad how{machine}; a.contains("snapshot") && !load_snapshot_file(a["snapshot"].get<std::string>(), &how))
        return text_content("snapshot: could not load " + a["snapshot"].get<std::string>() +
                                (how.contradicts ? ": it was taken on another model than the one asked for" : ""),
                            true);
    // Two emulated seconds: the ROM reaches its prompt.
    for (int f = 0; f < BOOT_FRAMES && frame_run() != 0; ++f) {
    }
    if (a.contains("tape")) {
        const std::string tape = a["tape"].get<std::string>();
        if (!load_tap_medium(tape, classify_file(tape) == MediumKind::TapNamed))
            return text_content("tape: could not load " + tape, true);
    }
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

json call_row(const Tool& tool, const json& id, const json& a, bool& answered)
{
    if (!server.started) return no_machine();
    MonitorCommand cmd;
    std::string error;
    if (!monitor_parse(row_line(*tool.row, a), cmd, error)) return text_content(error, true);
    std::string out;
    const MonitorResult r = monitor_run_command(cmd, out);
    switch (r.action) {
    // A value out of range when the command ran is the monitor's "error:" line.
    case MonitorAction::Stay: return text_content(out, out.starts_with("error: "));
    case MonitorAction::Failed: return text_content(out, true);
    case MonitorAction::Exit:
        server.done = true;
        server.exit_status = r.exit_code;
        return text_content(out + "vorn ends with status " + std::to_string(r.exit_code));
    case MonitorAction::Resume: break;
    }
    server.goal = Goal{};
    server.goal.id = id;
    server.goal.limit = r.frames > 0 ? r.frames : DEFAULT_RUN_LIMIT;
    server.goal.exact = r.frames > 0;
    server.goal.active = true;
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
                 "Build the Lynx afresh and boot it (two emulated seconds) to its prompt; returns what it printed",
                 {{"type", "object"},
                  {"properties",
                   {{"model", string_prop("48, 96, 128, or a ROM set 0-7 (default: VORNCONF.CFG's)")},
                    {"speed", {{"type", "integer"}, {"description", "speed setting 0-9 (2: the Lynx's own)"}}},
                    {"dir", string_prop("working directory: ROM part files (else the free firmware), VORNCONF.CFG, "
                                        "SAVEd tapes")},
                    {"snapshot", string_prop("an LSF snapshot to load")},
                    {"tape", string_prop("a TAP file to load once booted")}}}},
                 call_start});
    t.push_back({"run",
                 "Run the machine: `frames` frames (default 50), or until a condition holds (then `frames` is the "
                 "limit, default 3000); break- and watchpoints stop it too",
                 {{"type", "object"},
                  {"properties",
                   {{"frames", {{"type", "integer"}, {"description", "frames (fiftieths of an emulated second)"}}},
                    {"until_text",
                     string_prop("RE2 pattern matched against what the machine printed after it took the last key "
                                 "typed")},
                    {"until_screen", string_prop("a PNG: until the screen shows it")},
                    {"until_screen_hash", string_prop("until the screen hash is this (eight hexadecimal digits)")},
                    {"until_break", string_prop("until PC reaches this address (hexadecimal)")}}}},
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
        const json result = t.row != nullptr ? call_row(t, id, args, answered) : t.call(id, args, answered);
        if (!answered) reply(id, result);
        return;
    }
    reply_error(id, -32602, "unknown tool: " + name);
}

void handle(const json& m)
{
    const bool has_id = m.contains("id") && (m["id"].is_string() || m["id"].is_number_integer());
    const json id = has_id ? m["id"] : json(nullptr);
    if (!m.is_object() || m.value("jsonrpc", "") != "2.0" || !m.contains("method") || !m["method"].is_string()) {
        // A response from the client (it sends none we ask for) is dropped.
        if (m.is_object() && (m.contains("result") || m.contains("error"))) return;
        return reply_error(id, -32600, "not a JSON-RPC 2.0 request");
    }
    const std::string method = m["method"];
    if (!has_id) return; // notifications: initialized, cancelled; nothing to answer
    const json params = m.value("params", json::object());
    if (method == "initialize") {
        std::string version = PROTOCOL_VERSIONS[0];
        const std::string asked = params.is_object() ? params.value("protocolVersion", "") : "";
        for (const char* v : PROTOCOL_VERSIONS)
            if (asked == v) version = v;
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

void serve(bool until_resume)
{
    std::string line;
    char buf[4096];
    while (!server.done) {
        if (until_resume && server.goal.active) return; // a call let the machine go on
        line.clear();
        bool got = false;
        while (std::fgets(buf, sizeof buf, server.in) != nullptr) {
            got = true;
            line += buf;
            if (!line.empty() && line.back() == '\n') break;
        }
        if (!got) {
            server.done = true;
            return;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        json m;
        try {
            m = json::parse(line);
        } catch (const json::parse_error&) {
            reply_error(nullptr, -32700, "parse error: not JSON");
            continue;
        }
        try {
            handle(m);
        } catch (const json::exception& e) {
            reply_error(m.is_object() && m.contains("id") ? m["id"] : json(nullptr), -32603,
                        std::string("internal error: ") + e.what());
        }
    }
}

} // namespace

int mcp_serve(const Options&)
{
    // The protocol's own ends: standard input and output as vorn got them.
    std::fflush(stdout);
    const int in = dup(STDIN_FILENO);
    server.out = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (in < 0 || server.out < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 ||
        dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "vorn: --mcp: %s\n", std::strerror(errno));
        return EXIT_FAILED;
    }
    close(null);
    // A client that has gone shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    server.in = fdopen(in, "r");
    // Keys come from the type tool only; nothing ends for want of input.
    set_eof_grace(-1.0);
    set_console_echo(false);
    set_console_observer(watch_printed);
    monitor_set_stop_handler(stopped_inside);
    serve(false);
    std::fflush(stdout);
    return server.exit_status;
}
