// The GDB remote protocol over TCP, as z88dk-gdb and DeZog speak it to a
// Z80. One client at a time; the machine waits for it before its first
// instruction, stops at its breakpoints and watchpoints (the run control's),
// at its interrupt (0x03, taken at the end of a frame) and after its steps
// (the monitor's `s` and `n`), and runs on when it detaches or its
// connection drops. Everything else of the run is the session's.
#include "frontend/gdb.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frame/console.h"
#include "frame/frame.h"
#include "frontend/monitor.h"
#include "frontend/run_control.h"
#include "lynx/memory.h"
#include "z80/z80.h"

namespace {

// The longest packet taken (PacketSize, in hexadecimal in qSupported).
constexpr std::size_t PACKET_LIMIT = 0x4000;
// The longest monitor output sent in one `O` packet, before hex doubles it.
constexpr std::size_t OUTPUT_CHUNK = 1024;

// The registers in the order of the target description: g, G, p and P.
constexpr z80_register REGISTERS[] = {Z80_REG_AF,  Z80_REG_BC,  Z80_REG_DE, Z80_REG_HL, Z80_REG_AF2,
                                      Z80_REG_BC2, Z80_REG_DE2, Z80_REG_HL2, Z80_REG_IX, Z80_REG_IY,
                                      Z80_REG_SP,  Z80_REG_PC,  Z80_REG_IR};
constexpr const char* REGISTER_NAMES[] = {"af", "bc", "de", "hl", "af'", "bc'", "de'",
                                          "hl'", "ix", "iy", "sp", "pc", "ir"};
constexpr std::size_t REGISTER_COUNT = std::size(REGISTERS);

std::string target_xml()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                      "<target version=\"1.0\">\n<architecture>z80</architecture>\n"
                      "<feature name=\"org.gnu.gdb.z80.cpu\">\n";
    for (std::size_t i = 0; i < REGISTER_COUNT; ++i) {
        const char* type = i == 10 ? "data_ptr" : i == 11 ? "code_ptr" : "int";
        xml += std::string("<reg name=\"") + REGISTER_NAMES[i] + "\" bitsize=\"16\" type=\"" + type + "\"/>\n";
    }
    return xml + "</feature>\n</target>\n";
}

// A point the client set: the run control's id, and how the client named it.
struct ClientPoint {
    int id = 0;
    char type = '0';
    unsigned address = 0;
    unsigned length = 0;
};

enum class Action { Stay, Resume, Detach, Kill };

struct Server {
    int listener = -1;
    int port = 0;
    int client = -1;
    std::string in;                   // received, not yet taken
    std::vector<ClientPoint> points;  // set by the client, taken away when it leaves
    control_stop_fn before = nullptr; // the stop handler the client took over
    bool serving = false;             // inside serve(): a stop is being served
};
Server server;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex_bytes(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A register's value as the protocol writes it: little-endian.
std::string le16(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
    return text;
}

bool parse_hex(const std::string& text, unsigned& value)
{
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (const char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        value = value << 4 | static_cast<unsigned>(d);
    }
    return true;
}

// "ADDR,LEN" in hexadecimal.
bool parse_range(const std::string& text, unsigned& address, unsigned& length)
{
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && parse_hex(text.substr(0, comma), address) &&
           parse_hex(text.substr(comma + 1), length);
}

bool write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void send_raw(const std::string& bytes)
{
    if (server.client >= 0) write_all(server.client, bytes);
}

void send_packet(const std::string& body)
{
    std::string framed = "$";
    unsigned sum = 0;
    for (const char c : body) {
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            framed += '}';
            framed += static_cast<char>(c ^ 0x20);
            sum += static_cast<unsigned char>('}') + static_cast<unsigned char>(c ^ 0x20);
        } else {
            framed += c;
            sum += static_cast<unsigned char>(c);
        }
    }
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    send_raw(framed + tail);
}

// ---- the connection ---------------------------------------------------------------
void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Another client while one is attached: told no on standard error, and the
// first one left undisturbed.
void refuse_others()
{
    for (;;) {
        const int other = ::accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (other < 0) return;
        std::fflush(stdout);
        std::fprintf(stderr, "vorn: gdb: a second client refused: one is attached already\n");
        ::close(other);
    }
}

void attach(int fd)
{
    server.client = fd;
    server.in.clear();
    server.before = control_set_stop_handler(nullptr);
}

// The client is gone: its points go with it, the stops are the monitor's
// again, and the machine runs on.
void detach()
{
    for (const ClientPoint& p : server.points) control_delete_point(p.id);
    server.points.clear();
    control_clear_temp_stop();
    close_fd(server.client);
    server.in.clear();
    control_set_stop_handler(server.before);
    server.before = nullptr;
}

// Reads what has arrived (waiting up to `wait_ms`, -1: until something
// does); false when the connection closed.
bool receive(int wait_ms)
{
    for (;;) {
        pollfd fds[2] = {{server.client, POLLIN, 0}, {server.listener, POLLIN, 0}};
        // A wait is cut into slices, so that a signal ends it.
        const int slice = wait_ms < 0 || wait_ms > 200 ? 200 : wait_ms;
        const int n = ::poll(fds, 2, slice);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && (fds[1].revents & POLLIN) != 0) refuse_others();
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t got = ::recv(server.client, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return false;
            server.in.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        if (console_end_signal() != 0) return true;
        if (wait_ms >= 0) {
            wait_ms -= slice;
            if (wait_ms <= 0) return true;
        }
    }
}

enum class Got { Nothing, Packet, Interrupt, Bad, Oversized };

// Takes one thing from what has arrived: acknowledgements are skipped, a
// packet is checked and unescaped.
Got take(std::string& packet)
{
    std::string& in = server.in;
    std::size_t i = 0;
    while (i < in.size() && in[i] != '$' && in[i] != '\x03') ++i;
    if (i == in.size()) {
        in.clear();
        return Got::Nothing;
    }
    if (in[i] == '\x03') {
        in.erase(0, i + 1);
        return Got::Interrupt;
    }
    const std::size_t hash = in.find('#', i);
    if (hash == std::string::npos) {
        in.erase(0, i);
        // Longer than any packet taken: dropped up to its end.
        if (in.size() > PACKET_LIMIT + 1) {
            in = "$";
            return Got::Oversized;
        }
        return Got::Nothing;
    }
    if (hash + 2 >= in.size()) {
        in.erase(0, i);
        return Got::Nothing;
    }
    const std::string body = in.substr(i + 1, hash - i - 1);
    const int hi = hex_digit(in[hash + 1]);
    const int lo = hex_digit(in[hash + 2]);
    in.erase(0, hash + 3);
    // The rest of a packet that was too long.
    if (body.size() > PACKET_LIMIT) return Got::Oversized;
    unsigned sum = 0;
    for (const char c : body) sum += static_cast<unsigned char>(c);
    if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != (sum & 0xFF)) return Got::Bad;
    packet.clear();
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k] == '}' && k + 1 < body.size()) packet += static_cast<char>(body[++k] ^ 0x20);
        else packet += body[k];
    }
    return Got::Packet;
}

// ---- answers ----------------------------------------------------------------------
std::string stop_reply()
{
    std::string reply = "T05";
    const ControlHit& hit = control_last_hit();
    if (hit.kind == ControlHit::Kind::Watch) {
        const char* kind = hit.write ? "watch" : "rwatch";
        for (const ControlPoint& p : control_points())
            if (p.id == hit.id && p.on_read && p.on_write) kind = "awatch";
        char text[32];
        std::snprintf(text, sizeof text, "%s:%04x;", kind, hit.address);
        reply += text;
    }
    return reply + "0a:" + le16(z80_get_reg(Z80_REG_SP)) + ";0b:" + le16(z80_get_reg(Z80_REG_PC)) + ";";
}

// A monitor command run for the client; what it printed in `out`.
MonitorResult run_monitor(const std::string& line, std::string& out)
{
    MonitorCommand cmd;
    std::string error;
    if (!monitor_parse(line, cmd, error)) {
        out = "error: " + error + "\n";
        return MonitorResult{MonitorAction::Failed, 1};
    }
    return monitor_run_command(cmd, out);
}

std::string read_memory(const std::string& args)
{
    unsigned address = 0, length = 0;
    if (!parse_range(args, address, length) || length > PACKET_LIMIT / 2) return "E01";
    std::string bytes;
    for (unsigned i = 0; i < length; ++i) bytes += static_cast<char>(lynx_decode_read((address + i) & 0xFFFF));
    return hex_bytes(bytes);
}

std::string write_memory(const std::string& args)
{
    const std::size_t colon = args.find(':');
    unsigned address = 0, length = 0;
    if (colon == std::string::npos || !parse_range(args.substr(0, colon), address, length)) return "E01";
    const std::string data = args.substr(colon + 1);
    if (data.size() != 2 * static_cast<std::size_t>(length)) return "E01";
    for (unsigned i = 0; i < length; ++i) {
        const int hi = hex_digit(data[2 * i]);
        const int lo = hex_digit(data[2 * i + 1]);
        if (hi < 0 || lo < 0) return "E01";
    }
    for (unsigned i = 0; i < length; ++i)
        lynx_decode_write((address + i) & 0xFFFF, static_cast<byte>(hex_digit(data[2 * i]) * 16 + hex_digit(data[2 * i + 1])));
    return "OK";
}

std::string read_registers()
{
    std::string out;
    for (const z80_register r : REGISTERS) out += le16(z80_get_reg(r));
    return out;
}

// A register's value as the protocol sends it: four hex digits, low byte first.
bool parse_le16(const std::string& text, unsigned& value)
{
    unsigned raw = 0;
    if (text.size() != 4 || !parse_hex(text, raw)) return false;
    value = (raw >> 8) | (raw & 0xFF) << 8;
    return true;
}

std::string write_registers(const std::string& data)
{
    if (data.size() < 4 * REGISTER_COUNT) return "E01";
    std::vector<unsigned> values(REGISTER_COUNT);
    for (std::size_t i = 0; i < REGISTER_COUNT; ++i)
        if (!parse_le16(data.substr(4 * i, 4), values[i])) return "E01";
    for (std::size_t i = 0; i < REGISTER_COUNT; ++i) z80_set_reg(REGISTERS[i], static_cast<word>(values[i]));
    return "OK";
}

std::string read_register(const std::string& args)
{
    unsigned n = 0;
    if (!parse_hex(args, n) || n >= REGISTER_COUNT) return "E01";
    return le16(z80_get_reg(REGISTERS[n]));
}

std::string write_register(const std::string& args)
{
    const std::size_t eq = args.find('=');
    unsigned n = 0, value = 0;
    if (eq == std::string::npos || !parse_hex(args.substr(0, eq), n) || n >= REGISTER_COUNT ||
        !parse_le16(args.substr(eq + 1), value))
        return "E01";
    z80_set_reg(REGISTERS[n], static_cast<word>(value));
    return "OK";
}

// Z and z: TYPE,ADDR,KIND (a breakpoint's kind is its length, ignored; a
// watchpoint's is the bytes watched).
std::string set_point(const std::string& args, bool insert)
{
    unsigned address = 0, length = 0;
    if (args.size() < 2 || args[1] != ',' || !parse_range(args.substr(2), address, length)) return "E01";
    const char type = args[0];
    if (type < '0' || type > '4') return ""; // not a kind of point this server has
    const bool watch = type >= '2';
    if (watch && (length == 0 || length > 0x10000)) return "E01";
    address &= 0xFFFF;
    for (auto it = server.points.begin(); it != server.points.end(); ++it) {
        if (it->type != type || it->address != address || (watch && it->length != length)) continue;
        if (insert) return "OK";
        control_delete_point(it->id);
        server.points.erase(it);
        return "OK";
    }
    if (!insert) return "OK";
    if (!watch) {
        // A breakpoint the monitor set already stays the monitor's.
        for (const ControlPoint& p : control_points())
            if (!p.watch && p.start == address && !p.condition.any()) return "OK";
        server.points.push_back({control_add_break(address), type, address, length});
        return "OK";
    }
    const unsigned end = address + length - 1;
    const int id = control_add_watch(address, end > 0xFFFF ? 0xFFFF : end, type != '2', type != '3');
    server.points.push_back({id, type, address, length});
    return "OK";
}

// qRcmd: a monitor command, its text as O packets, then OK or E01.
std::string monitor_command(const std::string& hex)
{
    std::string line;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]);
        const int lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return "E01";
        line += static_cast<char>(hi * 16 + lo);
    }
    std::string out;
    MonitorResult r;
    line = monitor_strip_comment(line);
    if (monitor_is_blank(line)) r = MonitorResult{};
    else r = run_monitor(line, out);
    if (r.action == MonitorAction::Resume) {
        // The client runs the machine itself (continue, step).
        control_clear_temp_stop();
        out = "error: that command runs the machine: continue or step from the debugger\n";
        r.action = MonitorAction::Failed;
    }
    for (std::size_t at = 0; at < out.size(); at += OUTPUT_CHUNK) send_packet("O" + hex_bytes(out.substr(at, OUTPUT_CHUNK)));
    if (r.action == MonitorAction::Exit) monitor_end_run(r.exit_code);
    return r.action == MonitorAction::Failed ? "E01" : "OK";
}

// One packet; what the machine does next.
Action handle(const std::string& p, std::string& reply)
{
    if (p.empty()) return Action::Stay;
    const std::string args = p.substr(1);
    switch (p[0]) {
    case '?': reply = stop_reply(); return Action::Stay;
    case 'g': reply = read_registers(); return Action::Stay;
    case 'G': reply = write_registers(args); return Action::Stay;
    case 'p': reply = read_register(args); return Action::Stay;
    case 'P': reply = write_register(args); return Action::Stay;
    case 'm': reply = read_memory(args); return Action::Stay;
    case 'M': reply = write_memory(args); return Action::Stay;
    case 'Z': reply = set_point(args, true); return Action::Stay;
    case 'z': reply = set_point(args, false); return Action::Stay;
    case 'H': reply = "OK"; return Action::Stay;
    case 'D': reply = "OK"; return Action::Detach;
    case 'k': return Action::Kill;
    case 'c':
        if (unsigned pc = 0; !args.empty()) {
            if (!parse_hex(args, pc)) {
                reply = "E01";
                return Action::Stay;
            }
            z80_set_reg(Z80_REG_PC, static_cast<word>(pc));
        }
        return Action::Resume;
    case 's':
    case 'i': {
        // A step, or a step over a call that stops where it returns.
        std::string out;
        control_forget_hit();
        const MonitorResult r = run_monitor(p[0] == 's' ? "s" : "n", out);
        if (r.action == MonitorAction::Resume) return Action::Resume;
        reply = stop_reply();
        return Action::Stay;
    }
    default: break;
    }
    if (p.starts_with("qSupported")) reply = "PacketSize=4000;qXfer:features:read+";
    else if (p.starts_with("qXfer:features:read:target.xml:")) {
        unsigned offset = 0, length = 0;
        const std::string xml = target_xml();
        if (!parse_range(p.substr(std::strlen("qXfer:features:read:target.xml:")), offset, length)) reply = "E01";
        else reply = "l" + (offset < xml.size() ? xml.substr(offset) : std::string());
    } else if (p.starts_with("qXfer:features:read:")) reply = "E00";
    else if (p == "qC") reply = "QC1";
    else if (p == "qfThreadInfo") reply = "m1";
    else if (p == "qsThreadInfo") reply = "l";
    else if (p.starts_with("qAttached")) reply = "1";
    else if (p.starts_with("qRcmd,")) reply = monitor_command(p.substr(6));
    return Action::Stay;
}

// Serves the attached client while the machine stands still; returns when
// it lets the machine run (or leaves, or the run ends).
void serve()
{
    stop_emu();
    server.serving = true;
    bool resume = false;
    while (!resume && server.client >= 0 && console_end_signal() == 0 && !frame_ending() &&
           monitor_end_status() < 0) {
        std::string packet;
        const Got got = take(packet);
        if (got == Got::Nothing) {
            if (!receive(-1)) detach();
            continue;
        }
        if (got == Got::Interrupt) continue; // stopped already
        if (got == Got::Bad) {
            send_raw("-");
            continue;
        }
        send_raw("+");
        if (got == Got::Oversized) {
            send_packet("E01");
            continue;
        }
        std::string reply;
        switch (handle(packet, reply)) {
        case Action::Stay: send_packet(reply); break;
        case Action::Resume: resume = true; break;
        case Action::Detach:
            send_packet(reply);
            detach();
            break;
        case Action::Kill:
            detach();
            monitor_end_run(0);
            break;
        }
    }
    server.serving = false;
    control_forget_hit();
    control_skip_break_once();
    start_emu();
}

// The run control stopped the machine inside a frame: the client hears why.
void stopped(const std::string&)
{
    if (server.client < 0) return;
    send_packet(stop_reply());
    serve();
}

// A client that connected: it finds the machine stopped, and may look at it.
bool accept_client()
{
    const int fd = ::accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    attach(fd);
    control_forget_hit();
    control_set_stop_handler(stopped);
    return true;
}

} // namespace

bool gdb_listen(int port, std::string& why)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The loopback only: a debugger reads and writes everything.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        why = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    server.listener = fd;
    server.port = ntohs(address.sin_port);
    std::fflush(stdout);
    std::fprintf(stderr, "vorn: gdb server on 127.0.0.1:%d\n", server.port);
    return true;
}

bool gdb_listening()
{
    return server.listener >= 0;
}

int gdb_port()
{
    return server.port;
}

void gdb_begin()
{
    if (server.listener < 0) return;
    // As gdbserver: nothing runs before a client is there.
    while (server.client < 0 && console_end_signal() == 0) {
        pollfd fd{server.listener, POLLIN, 0};
        if (::poll(&fd, 1, 200) > 0) accept_client();
    }
    if (server.client >= 0) serve();
}

void gdb_frame_end()
{
    if (server.listener < 0 || server.serving) return;
    if (server.client < 0) {
        if (accept_client()) serve();
        return;
    }
    if (!receive(0)) {
        detach();
        return;
    }
    // An interrupt stops the machine here; packets wait for the stop.
    const std::size_t at = server.in.find('\x03');
    if (at == std::string::npos) return;
    server.in.erase(at, 1);
    control_clear_temp_stop();
    send_packet(stop_reply());
    serve();
}

void reset_gdb()
{
    if (server.client >= 0) detach();
    close_fd(server.listener);
    server = Server{};
}
