// The Debug Adapter Protocol over standard input and output: messages with a
// Content-Length header. Like the MCP server, a front end over the session:
// `launch` builds the machine as a command line would (session_start), the
// run goes a frame at a time with the client's messages read between frames,
// and a stop inside a frame (a breakpoint, a watchpoint, the end of a step
// over a call) is served where it happened until the client lets the
// machine go on. What the Lynx prints reaches the client as output events.
#include "frontend/dap.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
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
#include "frontend/exit_status.h"
#include "frontend/expr.h"
#include "frontend/frontend.h"
#include "frontend/monitor.h"
#include "frontend/pacing.h"
#include "frontend/parsers.h"
#include "frontend/run_control.h"
#include "frontend/server_io.h"
#include "frontend/session.h"
#include "frontend/window_keys.h"
#include "lynx/memory.h"
#include "lynx/ports.h"
#include "report/hooks.h"
#include "sound/sound.h"
#include "z80/dasm.h"
#include "z80/z80.h"

using json = nlohmann::ordered_json;

namespace {

// The longest message taken.
constexpr std::size_t MESSAGE_LIMIT = 4 * 1024 * 1024;
// A source-line step gives up after this many instructions (a loop on one line).
constexpr int LINE_STEP_LIMIT = 1000000;

// The variablesReference numbers that the scopes request hands out and variables_of switches on;
// they start at 1 because a variablesReference of 0 means a variable with no children.
enum Scope { REGISTERS = 1, FLAGS = 2, SYMBOLS = 3 };
// The Symbols scope shows at most this many.
constexpr std::size_t SYMBOLS_SHOWN = 1000;

// Looked up by find_reg in variables_of; this order is the order in which the Registers scope
// lists them.
constexpr const char* REGISTER_NAMES[] = {"af", "bc", "de", "hl", "ix", "iy", "sp", "pc",
                                          "af'", "bc'", "de'", "hl'", "i", "r"};
// Each is read through find_reg like a register, so a flag that find_reg reports as one bit wide
// is shown in decimal as 0 or 1.
constexpr const char* FLAG_NAMES[] = {"sf", "zf", "hf", "pf", "nf", "cf"};

// What a breakpoint the client set does when it is met.
struct ClientPoint {
    // The id from control_add_break or control_add_watch; the client gets the same number, and
    // client_point matches a run-control hit against it.
    int id = 0;            // the run control's
    // Empty for a plain breakpoint; when it is set, stopped_inside writes it out with each
    // {expression} evaluated and does not stop.
    std::string log;       // a logpoint's message: shown, and the machine runs on
};

// All of the session's state in one global: handle, serve, stopped_inside and the wire functions
// all read and write it.
struct Adapter {
    // The protocol's descriptors from server_take_stdio; they are -1 until dap_serve takes them.
    int in = -1, out = -1;
    std::string buffer;         // read, not yet a whole message
    bool ended = false;         // standard input ended
    // The next sequence number; every event and response takes one and increments it, so numbers
    // are shared across both kinds.
    int seq = 1;
    // The command-line Options copied in dap_serve; each launch starts from them and overrides
    // them with its arguments.
    Options defaults;
    // Set by a successful launch and cleared by terminate and at the run's end, so most requests
    // are refused until a launch.
    bool launched = false;
    bool configured = false;
    // Taken from the launch arguments and read when configurationDone arrives.
    bool stop_on_entry = false;
    bool running = false;       // the client let the machine run
    bool done = false;          // disconnect, terminate, or the run ended
    // What dap_serve returns: set by a signal, a monitor exit command, the monitor's end status or
    // the program's exit port.
    int exit_status = EXIT_DONE;
    // Counts stops being served inside a frame; pause sends no stopped event while it is nonzero,
    // since the machine already stands.
    int nested = 0;             // serving inside a stop
    std::string printed;        // what the Lynx printed since the last output event
    std::string reported;       // what gui_error reported
    // Keyed by the client's full path; each setBreakpoints for a path deletes that path's points
    // before adding the new ones.
    std::map<std::string, std::vector<ClientPoint>> by_source; // setBreakpoints, by path
    // Each list is replaced as a whole by its own set request: function, instruction and data
    // breakpoints.
    std::vector<ClientPoint> functions, instructions, data;
    // A step by source line: the line it started on.
    std::optional<unsigned> line_step_from;
    // Set by failed_here and read by exceptionInfo; an empty value makes exceptionInfo fail.
    std::string failure;        // why the program failed, while stopped there
};
Adapter dap;

// ---- the wire -----------------------------------------------------------------------
void send(const json& message)
{
    // The replace handler swaps invalid UTF-8 (bytes the Lynx printed) for replacement characters
    // instead of throwing.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    // The length counts bytes of the body, which std::string::size gives.
    const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t done = 0;
    // Partial writes are resumed from where they stopped and EINTR is retried; an error or a
    // zero-byte write ends the session through dap.done.
    while (done < framed.size()) {
        const ssize_t n = write(dap.out, framed.data() + done, framed.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            dap.done = true;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void event(const std::string& name, const json& body = json::object())
{
    // Each event takes the next sequence number, shared with responses.
    send({{"seq", dap.seq++}, {"type", "event"}, {"event", name}, {"body", body}});
}

void respond(const json& request, bool ok, const json& body = json::object(), const std::string& message = {})
{
    // request_seq and command are echoed from the request; a malformed request gets 0 and an empty
    // command.
    json r = {{"seq", dap.seq++},
              {"type", "response"},
              {"request_seq", request.value("seq", 0)},
              {"success", ok},
              {"command", request.value("command", "")}};
    if (!message.empty()) r["message"] = message;
    // The default body is an empty object, so a body is left out only when a caller passes null
    // explicitly.
    if (!body.is_null()) r["body"] = body;
    send(r);
}

void flush_output()
{
    // Two kinds of output go out as separate events: the Lynx's printing as stdout and error
    // reports as console; each is cleared so it is sent once.
    if (!dap.printed.empty()) {
        event("output", {{"category", "stdout"}, {"output", dap.printed}});
        dap.printed.clear();
    }
    if (!dap.reported.empty()) {
        event("output", {{"category", "console"}, {"output", dap.reported}});
        dap.reported.clear();
    }
}

// One whole message from the buffer, or nothing yet; a message with a bad
// header or no JSON object in it is dropped, said so, and the next one taken.
std::optional<json> take_message()
{
    // Loops so that once a bad message is dropped, the next one in the buffer is tried straight
    // away.
    for (;;) {
        const std::size_t end = dap.buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            // A buffer over 4096 bytes with no blank line yet is thrown away, so a header that
            // never ends cannot grow it without limit.
            if (dap.buffer.size() > 4096) dap.buffer.clear();
            return std::nullopt;
        }
        std::size_t length = 0;
        bool found = false;
        // Header lines are scanned up to the blank line; any header other than Content-Length is
        // ignored.
        for (std::size_t at = 0; at < end;) {
            const std::size_t eol = dap.buffer.find("\r\n", at);
            const std::string header = dap.buffer.substr(at, (eol == std::string::npos ? end : eol) - at);
            // rfind from position 0 is a prefix test.
            if (header.rfind("Content-Length:", 0) == 0) {
                try {
                    std::size_t used = 0;
                    // 15 is the length of "Content-Length:"; the rest is the number with any
                    // leading spaces.
                    const std::string digits = header.substr(15);
                    length = std::stoul(digits, &used);
                    // stoul alone would read "12abc" as 12, so the value counts only when the rest
                    // holds nothing but spaces and digits.
                    found = digits.find_first_not_of(" 0123456789") == std::string::npos;
                } catch (const std::exception&) {
                    found = false;
                }
            }
            if (eol == std::string::npos || eol >= end) break;
            at = eol + 2;
        }
        if (!found || length > MESSAGE_LIMIT) {
            std::fprintf(stderr, "vorn: --dap: a message without a good Content-Length was dropped\n");
            dap.buffer.erase(0, end + 4);
            continue;
        }
        // The body has not fully arrived: the header stays in the buffer and the next call tries
        // again.
        if (dap.buffer.size() < end + 4 + length) return std::nullopt;
        const std::string body = dap.buffer.substr(end + 4, length);
        dap.buffer.erase(0, end + 4 + length);
        // With exceptions off, bad JSON parses to a discarded value, which is_object rejects along
        // with arrays and scalars.
        json m = json::parse(body, nullptr, false);
        if (m.is_object()) return m;
        std::fprintf(stderr, "vorn: --dap: a message that is no JSON object was dropped\n");
    }
}

// Reads what has come (waiting for it, or not); false when input ended.
bool read_input(bool wait)
{
    // Once end of input has been seen, nothing more is read.
    if (dap.ended) return false;
    pollfd p{dap.in, POLLIN, 0};
    // A waiting poll gives up after 200 ms so that serve can check for signals; a timeout counts
    // as input not ended.
    if (poll(&p, 1, wait ? 200 : 0) <= 0) return true;
    char chunk[65536];
    const ssize_t n = read(dap.in, chunk, sizeof chunk);
    // An interrupted or would-block read counts as nothing read yet.
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        dap.ended = true;
        return false;
    }
    // Appended raw; take_message splits the buffer into messages.
    dap.buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// ---- the machine's words ---------------------------------------------------------------
std::string hex4(unsigned v)
{
    // Masked to 16 bits and written as four uppercase hex digits: 0x1A gives "001A".
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    return text;
}

std::string address_reference(unsigned a)
{
    // The client's memory references look like "0x8000"; parse_address reads them back through
    // Expr.
    return "0x" + hex4(a);
}

// A memory reference or an address as the client writes it: 0x8000, $8000,
// a symbol, or the monitor's forms.
bool parse_address(const std::string& text, unsigned& value, std::string& why)
{
    // Any form Expr accepts is allowed; the value is cut to 16 bits, so an expression worth
    // 0x18000 names 0x8000.
    Expr e;
    if (!e.parse(text, why)) return false;
    value = e.eval() & 0xFFFF;
    return true;
}

std::string base64(const std::string& bytes)
{
    // The standard base64 alphabet, with '=' for padding.
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every three bytes become four characters; a last group of one byte gives two characters and
    // "==", and one of two bytes gives three characters and "=".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        out += digits[b0 >> 2];
        out += digits[(b0 & 3) << 4 | b1 >> 4];
        out += i + 1 < bytes.size() ? digits[(b1 & 15) << 2 | b2 >> 6] : '=';
        out += i + 2 < bytes.size() ? digits[b2 & 63] : '=';
    }
    return out;
}

// Decodes six bits per character and emits a byte whenever eight are held, stopping at the first
// '='; any other character fails. For "QQ==", two Qs give 12 bits, and the top 8 are 0x41, so out
// gets "A".
bool unbase64(const std::string& text, std::string& out)
{
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else return false;
        bits = bits << 6 | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return true;
}

// A breakpoint's condition and hit count as the client gives them: the
// condition is an expression, the hit count a decimal number ("3", ">= 3").
bool condition_from(const json& b, BreakCondition& c, std::string& why)
{
    // An empty condition string means no condition; a condition that does not parse fails the
    // breakpoint, with why saying where.
    if (b.contains("condition") && b["condition"].is_string() && !b["condition"].get<std::string>().empty() &&
        !c.when.parse(b["condition"].get<std::string>(), why))
        return false;
    if (b.contains("hitCondition") && b["hitCondition"].is_string()) {
        std::string h = b["hitCondition"].get<std::string>();
        // Leading spaces, '>' and '=' are stripped, so "3", ">= 3" and "==3" all mean 3; "< 3",
        // "0" and "3x" are refused.
        h.erase(0, h.find_first_not_of(" >="));
        try {
            std::size_t used = 0;
            const unsigned long n = std::stoul(h, &used);
            if (used != h.size() || n == 0 || n > 0xFFFFFFFFu) throw std::invalid_argument(h);
            c.after = static_cast<std::uint32_t>(n);
        } catch (const std::exception&) {
            why = "a hit count is a number of passes, such as 3 or >= 3";
            return false;
        }
    }
    return true;
}

void forget(std::vector<ClientPoint>& points)
{
    // Each point is deleted from the run control before the list is cleared, so no point the
    // client dropped stays armed.
    for (const ClientPoint& p : points) control_delete_point(p.id);
    points.clear();
}

// A breakpoint at `address` for the client; its answer.
json add_break(unsigned address, const json& b, std::vector<ClientPoint>& into)
{
    BreakCondition c;
    std::string why;
    if (!condition_from(b, c, why)) return {{"verified", false}, {"message", why}};
    // Each of the client's points is its own, also where another is.
    if (!c.any()) c.after = 1;
    // The run-control id is the id the client sees; a logpoint is an ordinary stop here too, and
    // stopped_inside turns its hit into output.
    const int id = control_add_break(address, c);
    into.push_back({id, b.value("logMessage", "")});
    return {{"id", id}, {"verified", true}, {"instructionReference", address_reference(address)}};
}

// ---- where the machine is --------------------------------------------------------------
// The frames of the stack view, innermost first: where the machine is, then
// each call under way at the instruction that made it (an interrupt: the
// instruction it came before).
json stack_frames()
{
    auto frame = [](int id, unsigned at, const std::string& suffix) {
        std::string name = symbol_describe(at);
        if (name.empty()) name = hex4(at);
        json f = {{"id", id}, {"name", name + suffix}, {"line", 0}, {"column", 0},
                  {"instructionPointerReference", address_reference(at)}};
        if (const SourceLine* l = source_line_at(at); l != nullptr) {
            f["source"] = {{"name", l->file}, {"path", l->path}};
            f["line"] = l->line;
        }
        return f;
    };
    // The innermost frame is the PC with id 1; the calls are walked from the last recorded down,
    // each frame's id being its position plus one.
    json frames = json::array({frame(1, z80_get_reg(Z80_REG_PC), "")});
    const Z80Call* calls = nullptr;
    const int depth = z80_calls(&calls);
    for (int i = depth - 1; i >= 0; --i) {
        const Z80Call& c = calls[i];
        frames.push_back(frame(static_cast<int>(frames.size()) + 1, c.at, c.interrupt ? " (interrupted)" : ""));
    }
    return frames;
}

// The source line of an address: only an address where a line begins counts.
std::optional<unsigned> line_at(unsigned pc)
{
    // Any address that source_line_at maps gives that line; nullopt makes step go by instruction.
    const SourceLine* l = source_line_at(pc);
    if (l == nullptr) return std::nullopt;
    return l->line;
}

// Each {expression} is replaced by its value in uppercase hex with no prefix, so "{x}" with x at
// 255 gives "FF"; an expression that does not parse is kept with its braces, and a '{' with no '}'
// is copied as it is.
std::string interpolate(const std::string& message)
{
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const std::size_t close = message[i] == '{' ? message.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += message[i];
            continue;
        }
        Expr e;
        std::string why;
        const std::string inner = message.substr(i + 1, close - i - 1);
        if (e.parse(inner, why)) {
            char value[16];
            std::snprintf(value, sizeof value, "%X", e.eval());
            out += value;
        } else {
            out += "{" + inner + "}";
        }
        // Scanning resumes after the closing brace.
        i = close;
    }
    return out;
}

const ClientPoint* client_point(int id)
{
    // Searches every list the client set; a point the client did not set, such as the monitor's
    // own or a temporary stop, gives nullptr.
    for (const auto* list : {&dap.functions, &dap.instructions, &dap.data})
        for (const ClientPoint& p : *list)
            if (p.id == id) return &p;
    for (const auto& [path, list] : dap.by_source)
        for (const ClientPoint& p : list)
            if (p.id == id) return &p;
    return nullptr;
}

void send_stopped(const std::string& reason, const std::string& text = {}, int hit = 0)
{
    // Output is flushed first so that the client sees the text printed before the stop ahead of
    // the stopped event.
    flush_output();
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!text.empty()) body["description"] = text;
    // Only a breakpoint's own id is reported, as the single hit.
    if (hit != 0) body["hitBreakpointIds"] = json::array({hit});
    event("stopped", body);
}

void serve(bool until_resume);

// A stop inside a frame: a logpoint logs and runs on; a source-line step
// that has not left its line steps on; anything else is served here.
void stopped_inside(const std::string& reason)
{
    // The run control's record of what stopped the machine.
    const ControlHit hit = control_last_hit();
    if (hit.kind == ControlHit::Kind::Break)
        if (const ClientPoint* p = client_point(hit.id); p != nullptr && !p->log.empty()) {
            flush_output();
            event("output", {{"category", "console"}, {"output", interpolate(p->log) + "\n"}});
            control_forget_hit();
            return;
        }
    // "breakpoint" is also the reason for run-control points the client did not set.
    std::string why = "breakpoint";
    if (hit.kind == ControlHit::Kind::Temp) why = "step";
    else if (hit.kind == ControlHit::Kind::Watch) why = "data breakpoint";
    else if (const ClientPoint* p = client_point(hit.id); p != nullptr) {
        for (const ClientPoint& f : dap.functions)
            if (f.id == hit.id) why = "function breakpoint";
        for (const ClientPoint& f : dap.instructions)
            if (f.id == hit.id) why = "instruction breakpoint";
    }
    // Any stop ends a step by source line that was under way.
    dap.line_step_from.reset();
    dap.running = false;
    send_stopped(why, reason, hit.kind == ControlHit::Kind::Break ? hit.id : 0);
    // While nested is raised, pause sends nothing; serve(true) returns once a request lets the
    // machine run again.
    ++dap.nested;
    serve(true);
    --dap.nested;
    // A disconnect or monitor exit during the stop ends the run control's runs and sets
    // finish_emu, so the frame ends where it stands.
    if (dap.done) {
        control_end_runs(true);
        quit_emu();
    }
}

// ---- steps -----------------------------------------------------------------------
// One instruction, or over a call: false when the machine runs on (the step
// ends at a temporary stop).
bool step_instruction(bool over)
{
    // Uses the monitor's own s and n commands, so a step behaves exactly as at the monitor; the
    // old hit is forgotten first so control_last_hit afterwards reflects only this step.
    std::string out;
    MonitorCommand cmd;
    std::string error;
    monitor_parse(over ? "n" : "s", cmd, error);
    control_forget_hit();
    // Anything but Resume means the step finished and the machine stands at the new PC.
    return monitor_run_command(cmd, out).action != MonitorAction::Resume;
}

void step(const json& a, bool over)
{
    // Without a granularity the step goes by source line.
    const std::string granularity = a.value("granularity", "statement");
    const std::optional<unsigned> from = line_at(z80_get_reg(Z80_REG_PC));
    // Instruction granularity, or a PC on no source line, takes one instruction.
    if (granularity == "instruction" || !from) {
        if (step_instruction(over)) send_stopped("step");
        else dap.running = true;
        return;
    }
    // By source line: instructions (over calls) until another line begins.
    for (int i = 0; i < LINE_STEP_LIMIT; ++i) {
        if (!step_instruction(over)) {
            dap.running = true; // the call runs; the temporary stop ends the step
            return;
        }
        // A watchpoint met during the step ends it at once.
        if (control_last_hit().kind == ControlHit::Kind::Watch) break;
        const unsigned pc = z80_get_reg(Z80_REG_PC);
        const SourceLine* l = source_line_at(pc);
        // The step ends only where another line begins exactly at the PC; coming back to the same
        // line (a loop) keeps stepping, and LINE_STEP_LIMIT steps end it anyway.
        if (l != nullptr && l->address == pc && l->line != *from) break;
    }
    send_stopped("step");
}

// Out of the routine: on to where the word on the stack returns, with the
// stack above it (a routine that pushed since its entry is left where its
// return address is found).
void step_out()
{
    // The return address is read little-endian from the stack: with SP at 0xFFF0 holding 34 12,
    // the stop goes to 0x1234 with stack value 0xFFF2.
    const unsigned sp = z80_get_reg(Z80_REG_SP);
    const unsigned ret = lynx_decode_read(sp) | lynx_decode_read((sp + 1) & 0xFFFF) << 8;
    control_set_temp_stop(ret, (sp + 2) & 0xFFFF);
    dap.running = true;
}

// ---- requests ------------------------------------------------------------------------
json capabilities()
{
    // The answer to initialize; each capability claimed here has its request served in handle.
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsFunctionBreakpoints", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsLogPoints", true},
            {"supportsInstructionBreakpoints", true},
            {"supportsDataBreakpoints", true},
            {"supportsDisassembleRequest", true},
            {"supportsReadMemoryRequest", true},
            {"supportsWriteMemoryRequest", true},
            {"supportsSteppingGranularity", true},
            {"supportsSetVariable", true},
            {"supportsEvaluateForHovers", true},
            {"supportsTerminateRequest", true},
            {"supportsExceptionInfoRequest", true}};
}

void connect_adapter()
{
    // A stop met inside a frame calls stopped_inside, which serves the client there.
    control_set_stop_handler(stopped_inside);
    control_keep_calls(true);
    // With echo off, the Lynx's output reaches the client only through the observer, as stdout
    // output events.
    set_console_echo(false);
    console_add_observer([](int c) {
        // Characters past MESSAGE_LIMIT since the last flush are dropped.
        if (dap.printed.size() < MESSAGE_LIMIT) dap.printed.push_back(static_cast<char>(c));
    });
    set_error_writer([](const char* text) {
        std::string line;
        // Newlines become ':' so that each report is one console line, and a leading ":( " is
        // removed.
        for (const char* c = text; *c != '\0'; ++c) line += *c == '\n' ? ':' : *c;
        if (line.starts_with(":( ")) line.erase(0, 3);
        dap.reported += line + "\n";
    });
    // A negative grace means the run never ends at end of input; input here is the protocol.
    set_eof_grace(-1.0);
}

// launch: the machine as `vorn -m MACHINE --load ... --pc ... FILE` builds it.
bool launch(const json& a, std::string& why)
{
    Options o = dap.defaults;
    // A missing or non-string argument reads as empty, so it counts as not given.
    auto text = [&](const char* key) { return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : ""; };
    auto list = [&](const char* key) {
        std::vector<std::string> v;
        if (a.contains(key) && a[key].is_array())
            for (const json& e : a[key])
                if (e.is_string()) v.push_back(e.get<std::string>());
        return v;
    };
    // The directory is entered first so that every relative path in the other arguments is taken
    // from it.
    if (const std::string cwd = text("cwd"); !cwd.empty() && chdir(cwd.c_str()) != 0) {
        why = "cwd: cannot enter " + cwd + ": " + std::strerror(errno);
        return false;
    }
    if (const std::string m = text("machine"); !m.empty()) {
        // parse_machine_name gives no value for a name it does not know, and the launch then fails
        // with this message.
        o.machine = parse_machine_name(m);
        if (!o.machine) {
            why = "machine must be 48, 96 or 128, not '" + m + "'";
            return false;
        }
    }
    if (const std::string z = text("z80"); !z.empty()) {
        if (z != "lynx" && z != "exact") {
            why = "z80 must be lynx or exact, not '" + z + "'";
            return false;
        }
        o.z80 = z;
    }
    // Symbols and loads are added to any given on the command line.
    for (const std::string& s : list("symbols")) o.symbols.push_back(s);
    for (const std::string& l : list("load")) o.loads.push_back(l);
    if (const std::string t = text("tape"); !t.empty()) o.file = t;
    if (const std::string s = text("snapshot"); !s.empty()) o.snapshot = s;
    if (a.contains("exitPort")) {
        const json& p = a["exitPort"];
        // As --exit-port writes it: decimal, or 0xNN.
        unsigned v = 0;
        // A JSON number is taken as it is; a string goes to monitor_parse_number, with '#' added
        // unless it starts with 0x, so "240" and "0xF0" both give 240.
        bool ok = p.is_number_unsigned();
        if (ok) v = p.get<unsigned>();
        else if (p.is_string()) {
            const std::string t = p.get<std::string>();
            ok = monitor_parse_number(t.starts_with("0x") || t.starts_with("0X") ? t : "#" + t, v);
        }
        if (!ok || v > 0xFF) {
            why = "exitPort must be a port from 0 to 255 (0xF0 or 240), not " + p.dump();
            return false;
        }
        o.exit_port = static_cast<int>(v);
    }
    dap.stop_on_entry = a.value("stopOnEntry", false);
    // The PC names a symbol perhaps: looked up once the symbols are in.
    const std::string pc = text("pc");
    bool built = false;
    // The machine is built as from the command line, and connect_adapter is installed during the
    // build; the failure message is session_start's own, else the collected error reports, else a
    // fixed text.
    if (!session_start(o, connect_adapter, built, why)) {
        if (why.empty()) why = dap.reported.empty() ? std::string("the machine could not be built") : dap.reported;
        dap.reported.clear();
        return false;
    }
    if (!pc.empty()) {
        unsigned v = 0;
        // monitor_address reads a symbol or a number, so pc works only after session_start has
        // loaded the symbols.
        if (!monitor_address(pc, v, why)) {
            why = "pc: " + why;
            return false;
        }
        z80_set_reg(Z80_REG_PC, static_cast<word>(v));
    }
    // The calls under way start with the program: the firmware's, from
    // before its PC was set, are not the program's callers.
    control_keep_calls(true);
    return true;
}

json variables_of(int reference)
{
    json vars = json::array();
    auto add = [&](const char* name) {
        const int r = find_reg(name);
        const unsigned v = reg_get(r);
        const std::string value = reg_bits(r) == 1 ? std::to_string(v) : reg_bits(r) == 8 ? hex4(v).substr(2) : hex4(v);
        vars.push_back({{"name", name}, {"value", value}, {"variablesReference", 0}});
    };
    if (reference == REGISTERS)
        for (const char* n : REGISTER_NAMES) add(n);
    if (reference == FLAGS)
        for (const char* n : FLAG_NAMES) add(n);
    if (reference == SYMBOLS)
        // The program's own: the firmware's names reach no further than its ROM.
        for (const Symbol& s : symbols_all()) {
            // Symbols past SYMBOLS_SHOWN are skipped, and so are those whose reach is not 0xFFFF.
            if (s.reach != 0xFFFF || vars.size() == SYMBOLS_SHOWN) continue;
            // The byte at the symbol and the little-endian word that starts there.
            const unsigned b = lynx_decode_read(s.address), w = b | lynx_decode_read((s.address + 1) & 0xFFFF) << 8;
            char value[32];
            std::snprintf(value, sizeof value, "%02X (word %04X)", b, w);
            vars.push_back({{"name", s.name}, {"value", value}, {"variablesReference", 0},
                            {"memoryReference", address_reference(s.address)}});
        }
    return vars;
}

json disassemble(const json& a, std::string& why)
{
    unsigned start = 0;
    // A reference that does not parse returns null, which handle turns into a failed response.
    if (!parse_address(a.value("memoryReference", ""), start, why)) return nullptr;
    start = (start + static_cast<unsigned>(a.value("offset", 0))) & 0xFFFF;
    const int skip = a.value("instructionOffset", 0);
    // The count is clamped to 0 to 4096 instructions.
    const int count = std::clamp(a.value("instructionCount", 0), 0, 4096);
    // Instructions before the address: decoded from far enough back that
    // the decode has fallen into step with the program.
    unsigned at = skip < 0 ? (start - static_cast<unsigned>(-skip) * 4u - 16u) & 0xFFFF : start;
    std::vector<unsigned> before;
    if (skip < 0) {
        // Decodes forward until it lands on start; if an instruction jumps past start, the
        // distance wraps above 0x7FFF and the loop stops as well.
        while (((start - at) & 0xFFFF) != 0 && ((start - at) & 0xFFFF) < 0x8000) {
            before.push_back(at);
            std::array<unsigned char, 4> bytes{};
            for (unsigned i = 0; i < 4; ++i) bytes[i] = lynx_decode_read((at + i) & 0xFFFF);
            char text[Z80_DASM_TEXT_SIZE];
            // A length below 1 is taken as 1, so the decode always moves on.
            at = (at + static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, at)))) & 0xFFFF;
        }
        // Only the last -skip addresses decoded before start are kept; with fewer than asked, the
        // list starts closer to start.
        const std::size_t keep = std::min<std::size_t>(before.size(), static_cast<std::size_t>(-skip));
        before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(keep));
        at = before.empty() ? start : before.front();
    } else {
        // A positive offset skips that many instructions forward from start.
        for (int i = 0; i < skip; ++i) {
            std::array<unsigned char, 4> bytes{};
            for (unsigned k = 0; k < 4; ++k) bytes[k] = lynx_decode_read((at + k) & 0xFFFF);
            char text[Z80_DASM_TEXT_SIZE];
            at = (at + static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, at)))) & 0xFFFF;
        }
    }
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        std::array<unsigned char, 4> bytes{};
        for (unsigned k = 0; k < 4; ++k) bytes[k] = lynx_decode_read((at + k) & 0xFFFF);
        char text[Z80_DASM_TEXT_SIZE];
        const unsigned length = static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, at)));
        std::string shown;
        // The instruction's bytes in two-digit hex, separated by spaces.
        for (unsigned k = 0; k < length; ++k) shown += hex4(bytes[k]).substr(2) + (k + 1 < length ? " " : "");
        json ins = {{"address", address_reference(at)}, {"instruction", text}, {"instructionBytes", shown}};
        if (const std::string s = symbol_describe(at); !s.empty()) ins["symbol"] = s;
        // The source location is given only where a line begins exactly at this address.
        if (const SourceLine* l = source_line_at(at); l != nullptr && l->address == at) {
            ins["location"] = {{"name", l->file}, {"path", l->path}};
            ins["line"] = l->line;
        }
        list.push_back(ins);
        at = (at + length) & 0xFFFF;
    }
    return {{"instructions", list}};
}

// What to do next after a request: nothing, or the machine runs.
void handle(const json& m)
{
    // A message that is not a request, or has no string command, is ignored with no response.
    if (m.value("type", "") != "request" || !m.contains("command") || !m["command"].is_string()) return;
    const std::string cmd = m["command"];
    // Missing arguments become an empty object, so every a.value below falls back to its default.
    const json a = m.contains("arguments") && m["arguments"].is_object() ? m["arguments"] : json::object();
    std::string why;
    if (cmd == "initialize") {
        respond(m, true, capabilities());
        return;
    }
    if (cmd == "launch") {
        if (dap.launched) return respond(m, false, {}, "launched already");
        if (!launch(a, why)) return respond(m, false, {}, why);
        dap.launched = true;
        respond(m, true);
        flush_output();
        // After initialized, the client sends its breakpoints and then configurationDone, which
        // starts the run.
        event("initialized");
        return;
    }
    if (cmd == "disconnect") {
        respond(m, true);
        flush_output();
        dap.done = true;
        return;
    }
    if (cmd == "terminate") {
        // The run ends; the client disconnects after it.
        respond(m, true);
        flush_output();
        // Stops the frame loop in serve from running and refuses further requests until another
        // launch.
        dap.running = false;
        dap.launched = false;
        event("exited", {{"exitCode", 0}});
        event("terminated");
        return;
    }
    // Every request below needs a machine.
    if (!dap.launched) return respond(m, false, {}, "no machine: launch first");
    if (cmd == "configurationDone") {
        respond(m, true);
        dap.configured = true;
        // With stopOnEntry the machine stays where launch left it; otherwise the run starts
        // through control_skip_break_once, as continue does.
        if (dap.stop_on_entry) send_stopped("entry");
        else {
            control_skip_break_once();
            dap.running = true;
        }
        return;
    }
    // One thread, id 1, the same threadId that each stopped event names.
    if (cmd == "threads") return respond(m, true, {{"threads", json::array({{{"id", 1}, {"name", "Z80"}}})}});
    if (cmd == "setBreakpoints") {
        const std::string path = a.contains("source") ? a["source"].value("path", "") : "";
        forget(dap.by_source[path]);
        // Only the part after the last '/' is matched against the source lines: "/src/game.asm"
        // looks up "game.asm", and a path with no '/' is used whole.
        const std::string file = path.substr(path.find_last_of('/') + 1);
        json answers = json::array();
        for (const json& b : a.value("breakpoints", json::array())) {
            unsigned found = 0;
            const unsigned line = b.value("line", 0u);
            // found receives the line that actually has code, and the client is told that line,
            // which may differ from the one asked for.
            const std::optional<unsigned> at = source_line_address(file, line, found);
            if (!at) {
                answers.push_back({{"verified", false}, {"line", line}, {"message", "no code at " + file + ":" + std::to_string(line)}});
                continue;
            }
            json r = add_break(*at, b, dap.by_source[path]);
            r["line"] = found;
            answers.push_back(r);
        }
        return respond(m, true, {{"breakpoints", answers}});
    }
    if (cmd == "setFunctionBreakpoints" || cmd == "setInstructionBreakpoints") {
        const bool function = cmd == "setFunctionBreakpoints";
        std::vector<ClientPoint>& list = function ? dap.functions : dap.instructions;
        forget(list);
        json answers = json::array();
        for (const json& b : a.value("breakpoints", json::array())) {
            unsigned address = 0;
            // A function name is any expression parse_address takes, a symbol or an address; an
            // instruction reference is read the same way.
            const std::string name = function ? b.value("name", "") : b.value("instructionReference", "");
            if (!parse_address(name, address, why)) {
                answers.push_back({{"verified", false}, {"message", why}});
                continue;
            }
            // The offset is added and the address wraps at 64K.
            address = (address + static_cast<unsigned>(b.value("offset", 0))) & 0xFFFF;
            answers.push_back(add_break(address, b, list));
        }
        return respond(m, true, {{"breakpoints", answers}});
    }
    if (cmd == "dataBreakpointInfo") {
        unsigned address = 0;
        const std::string name = a.value("name", "");
        // An unreadable name is still a successful answer, with a null dataId meaning no data
        // breakpoint can be set there.
        if (!parse_address(name, address, why))
            return respond(m, true, {{"dataId", nullptr}, {"description", why}});
        // The dataId is the address reference, which setDataBreakpoints reads back through
        // parse_address.
        return respond(m, true, {{"dataId", address_reference(address)},
                                 {"description", name + " (" + address_reference(address) + ")"},
                                 {"accessTypes", {"read", "write", "readWrite"}}});
    }
    if (cmd == "setDataBreakpoints") {
        forget(dap.data);
        json answers = json::array();
        for (const json& b : a.value("breakpoints", json::array())) {
            unsigned address = 0;
            if (!parse_address(b.value("dataId", ""), address, why)) {
                answers.push_back({{"verified", false}, {"message", why}});
                continue;
            }
            // Write is the default; the watch reads unless the access is write-only and writes
            // unless it is read-only, so readWrite arms both.
            const std::string access = b.value("accessType", "write");
            const int id = control_add_watch(address, address, access != "write", access != "read");
            dap.data.push_back({id, ""});
            answers.push_back({{"id", id}, {"verified", true}});
        }
        return respond(m, true, {{"breakpoints", answers}});
    }
    if (cmd == "continue") {
        respond(m, true, {{"allThreadsContinued", true}});
        // The run resumes through control_skip_break_once before dap.running lets serve run frames
        // again.
        control_skip_break_once();
        dap.running = true;
        return;
    }
    if (cmd == "pause") {
        respond(m, true);
        // A pause while stopped, or inside a stop being served, changes nothing and sends no
        // event.
        if (dap.running && dap.nested == 0) {
            dap.running = false;
            send_stopped("pause");
        }
        return;
    }
    if (cmd == "next" || cmd == "stepIn") {
        respond(m, true);
        // next steps over calls and stepIn into them.
        step(a, cmd == "next");
        return;
    }
    if (cmd == "stepOut") {
        respond(m, true);
        step_out();
        return;
    }
    if (cmd == "stackTrace") {
        const json frames = stack_frames();
        // startFrame and levels page the frames, a levels of 0 or less meaning all the rest;
        // totalFrames is always the full count.
        const int start = std::max(0, a.value("startFrame", 0));
        const int levels = a.value("levels", 0);
        json shown = json::array();
        for (int i = start; i < static_cast<int>(frames.size()) && (levels <= 0 || i < start + levels); ++i)
            shown.push_back(frames[static_cast<std::size_t>(i)]);
        return respond(m, true, {{"stackFrames", shown}, {"totalFrames", frames.size()}});
    }
    if (cmd == "scopes")
        return respond(m, true, {{"scopes", json::array({{{"name", "Registers"}, {"variablesReference", REGISTERS}, {"expensive", false}},
                                                          {{"name", "Flags"}, {"variablesReference", FLAGS}, {"expensive", false}},
                                                          {{"name", "Symbols"}, {"variablesReference", SYMBOLS}, {"expensive", false}}})}});
    if (cmd == "variables") return respond(m, true, {{"variables", variables_of(a.value("variablesReference", 0))}});
    if (cmd == "setVariable") {
        const std::string name = a.value("name", "");
        // Only registers can be set; the value is any expression, refused when above the
        // register's reg_max, and shown back as the register view shows it.
        const int r = find_reg(name);
        Expr e;
        if (r < 0) return respond(m, false, {}, "no register " + name);
        if (!e.parse(a.value("value", ""), why)) return respond(m, false, {}, why);
        const std::uint32_t v = e.eval();
        if (v > reg_max(r)) return respond(m, false, {}, name + " must be at most " + hex4(reg_max(r)));
        reg_set(r, v);
        return respond(m, true, {{"value", reg_bits(r) == 1 ? std::to_string(v) : hex4(v)}});
    }
    if (cmd == "evaluate") {
        const std::string expression = a.value("expression", "");
        // The debug console's input is a monitor command; other contexts, such as hover and watch,
        // evaluate an expression.
        if (a.value("context", "") == "repl") {
            MonitorCommand c;
            std::string out;
            if (!monitor_parse(expression, c, why)) return respond(m, false, {}, why);
            const MonitorResult r = monitor_run_command(c, out);
            // A command that would resume is refused, and any temporary stop it set is cleared so
            // it cannot fire later.
            if (r.action == MonitorAction::Resume) {
                control_clear_temp_stop();
                return respond(m, false, {}, "that command runs the machine: continue or step from the debugger");
            }
            if (r.action == MonitorAction::Exit) {
                respond(m, true, {{"result", out}, {"variablesReference", 0}});
                // The monitor's exit command ends the adapter with the exit code it gives.
                dap.exit_status = r.exit_code;
                dap.done = true;
                return;
            }
            if (r.action == MonitorAction::Failed) return respond(m, false, {}, out);
            return respond(m, true, {{"result", out}, {"variablesReference", 0}});
        }
        Expr e;
        if (!e.parse(expression, why)) return respond(m, false, {}, why);
        const std::uint32_t v = e.eval();
        char value[32];
        // The value in hex and decimal, 255 giving "FF (#255)", with a memory reference to it so
        // the client can open memory there.
        std::snprintf(value, sizeof value, "%X (#%u)", v, v);
        return respond(m, true, {{"result", value}, {"variablesReference", 0},
                                 {"memoryReference", address_reference(v)}});
    }
    if (cmd == "readMemory") {
        unsigned address = 0;
        if (!parse_address(a.value("memoryReference", ""), address, why)) return respond(m, false, {}, why);
        address = (address + static_cast<unsigned>(a.value("offset", 0))) & 0xFFFF;
        // At most 64K bytes are read, wrapping past 0xFFFF.
        const unsigned count = std::min(a.value("count", 0u), 0x10000u);
        std::string bytes;
        for (unsigned i = 0; i < count; ++i) bytes += static_cast<char>(lynx_decode_read((address + i) & 0xFFFF));
        return respond(m, true, {{"address", address_reference(address)}, {"data", base64(bytes)}});
    }
    if (cmd == "writeMemory") {
        unsigned address = 0;
        std::string bytes;
        if (!parse_address(a.value("memoryReference", ""), address, why)) return respond(m, false, {}, why);
        if (!unbase64(a.value("data", ""), bytes)) return respond(m, false, {}, "data must be base64");
        address = (address + static_cast<unsigned>(a.value("offset", 0))) & 0xFFFF;
        // Writes wrap past 0xFFFF and stop after 64K bytes.
        for (std::size_t i = 0; i < bytes.size() && i < 0x10000; ++i)
            lynx_decode_write((address + i) & 0xFFFF, static_cast<byte>(bytes[i]));
        return respond(m, true, {{"bytesWritten", bytes.size()}});
    }
    if (cmd == "exceptionInfo") {
        // Only a failure at the exit port, recorded by failed_here, gives exception information.
        if (dap.failure.empty()) return respond(m, false, {}, "no exception: the program has not failed");
        return respond(m, true, {{"exceptionId", "exit_port"}, {"description", dap.failure}, {"breakMode", "always"}});
    }
    if (cmd == "disassemble") {
        const json body = disassemble(a, why);
        if (body.is_null()) return respond(m, false, {}, why);
        return respond(m, true, body);
    }
    // Any other command is answered with a failure, so the client does not wait for a response.
    respond(m, false, {}, "vorn's adapter does not do " + cmd);
}

// The messages that have come, handled in order.
void handle_pending()
{
    // Once the session is done, the remaining messages are left unhandled.
    while (!dap.done) {
        std::optional<json> m = take_message();
        if (!m) return;
        handle(*m);
    }
}

// The program ended with a failure at its exit port: a stop for the user
// to look around in, then the end.
void failed_here(int verdict)
{
    dap.running = false;
    // The same status the adapter will end with, told to the client as the stop's description.
    dap.failure = "the program wrote " + std::to_string(verdict) + " to its exit port: vorn ends with status " +
                  std::to_string(verdict);
    send_stopped("exception", dap.failure);
    ++dap.nested;
    // The machine stays stopped at the failure until the client lets it go on or disconnects;
    // serve then carries the run's end.
    serve(true);
    --dap.nested;
}

// Serves while the machine stands; inside a stop, until the client lets it
// go on (continue, a step that runs); outside, the run goes on a frame at a
// time while it runs.
void serve(bool until_resume)
{
    while (!dap.done) {
        // A signal ends the adapter with EXIT_SIGNAL_BASE plus the signal number.
        if (const int sig = console_end_signal(); sig != 0) {
            dap.exit_status = EXIT_SIGNAL_BASE + sig;
            dap.done = true;
            break;
        }
        handle_pending();
        if (dap.done) break;
        if (dap.running) {
            // Inside a stop, running means the client let the machine go, so control returns into
            // the frame where the stop was met.
            if (until_resume) return;
            // The run has ended, through the frame loop or a request for the run to end.
            if (frame_run() == 0 || frame_ending()) {
                flush_output();
                // The monitor's end status if it set one, else EXIT_DONE; a status written to the
                // program's exit port takes precedence.
                dap.exit_status = monitor_end_status() >= 0 ? monitor_end_status() : EXIT_DONE;
                if (const int verdict = session_exit_port_status(); verdict >= 0) {
                    dap.exit_status = verdict;
                    // The program's own failed check: shown where it failed
                    // before the run ends.
                    if (verdict != 0) failed_here(verdict);
                    if (dap.done) break;
                }
                event("exited", {{"exitCode", dap.exit_status}});
                event("terminated");
                // The client disconnects after it: vorn waits for that (or
                // the end of its input) and ends with the run's status.
                dap.running = false;
                dap.launched = false;
                // The loop goes on serving requests until disconnect or end of input.
                continue;
            }
            // Text typed from the debug console goes in flat out, as at the
            // command line.
            warp_frame_end(dap.defaults);
            // pacing_frame_end runs only when sound_frame_end returns false.
            if (!sound_frame_end()) pacing_frame_end();
            flush_output();
            // A read that does not wait, between frames, so that requests such as pause are seen
            // while the machine runs.
            read_input(false);
            continue;
        }
        flush_output();
        // With the machine standing, waits up to 200 ms for input; the session is done once input
        // has ended and no whole message is left.
        if (!read_input(true) && take_message() == std::nullopt && dap.ended) dap.done = true;
    }
}

} // namespace

int dap_serve(const Options& opt)
{
    // A command-line option that server_options_only refuses is a usage error.
    if (std::string why; !server_options_only(opt, "the launch request", why)) {
        std::fprintf(stderr, "vorn: --dap: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    dap.defaults = opt;
    dap.defaults.dap = false;
    dap.defaults.dir.clear(); // entered already
    // server_take_stdio gives the descriptors the protocol runs on; a failure ends the program
    // with EXIT_FAILED.
    if (std::string why; !server_take_stdio(dap.in, dap.out, why)) {
        std::fprintf(stderr, "vorn: --dap: %s\n", why.c_str());
        return EXIT_FAILED;
    }
    console_open();
    pacing_set(Pacing::RealTime);
    // The outer serve: it runs frames and requests until the session is done.
    serve(false);
    std::fflush(stdout);
    // Sound is ended only after serving stops, and a failure here is reported without changing the
    // status.
    if (std::string why; !sound_end(why)) std::fprintf(stderr, "vorn: audio: could not write %s\n", why.c_str());
    return dap.exit_status;
}
