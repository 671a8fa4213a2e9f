/*
 * Runs `vorn disk`, a command line for IMD floppy images with six subcommands: info, create, read,
 * write, dump and format. CLI11 parses exactly one of them into variables that all subcommands
 * share, and the disk_* operations then act on the image and return a DiskAnswer, which holds ok,
 * text and bytes. Read and dump go through deliver, which picks raw bytes on standard output, a
 * written file, or a hex dump. The others go through answer, which prints the text. Every failed
 * answer prints each of its lines as a "vorn: disk:" message and exits with EXIT_FAILED, while a
 * bad command line or an unreadable sector file gives EXIT_USAGE.
 */
#include "frontend/disk_command.h"

#include <cstdio>
#include <sstream>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "disk/imd.h"
#include "frontend/exit_status.h"
#include "report/file.h"

namespace {

// Sixteen bytes a line: the offset, the bytes, and those that are printable.
std::string hex_dump(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // Sixteen bytes is room for both formats: "%06zX " needs eight with its terminator and " %02X"
    // needs four.
    char buf[16];
    // A short last line is padded with three blanks per missing byte, so its text column lines up
    // with full lines; 20 bytes give a line at 000000 with 16 bytes and one at 000010 with 4 bytes
    // and 12 pads.
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::snprintf(buf, sizeof buf, "%06zX ", at);
        out += buf;
        std::string text;
        for (std::size_t i = at; i < at + 16; ++i) {
            if (i < bytes.size()) {
                std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
                out += buf;
                // Only bytes 0x20 to 0x7E are shown as themselves; control codes and bytes with
                // the top bit set show as '.'.
                text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
            } else {
                out += "   ";
            }
        }
        out += "  " + text + "\n";
    }
    return out;
}

// Each line of a failure as one of vorn's messages.
int report_failure(const std::string& text)
{
    // Splits the text on newlines and drops empty lines, so a reason ending in '\n' gives no blank
    // message; the return is always EXIT_FAILED so callers can return it directly.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) std::fprintf(stderr, "vorn: disk: %s\n", line.c_str());
    return EXIT_FAILED;
}

// A read or a dump: its bytes into FILE, raw on standard output when that
// is a file or a pipe, or a hex dump at a terminal.
int deliver(DiskAnswer a, const std::string& file)
{
    // A failed operation has no bytes worth delivering; its text is the reason.
    if (!a.ok) return report_failure(a.text);
    // "-" always means raw bytes on standard output; with no FILE, raw bytes go out only when
    // standard output is not a terminal, and otherwise disk_deliver turns them into a hex dump.
    if (file == "-" || (file.empty() && !isatty(STDOUT_FILENO))) {
        // With no bytes the write is skipped, and a write shorter than the byte count counts as
        // failure.
        if (!a.bytes.empty() && std::fwrite(a.bytes.data(), 1, a.bytes.size(), stdout) != a.bytes.size())
            return report_failure("standard output could not be written");
        // The flush is checked too, since a write error can stay buffered until then.
        return std::fflush(stdout) == 0 ? EXIT_DONE : report_failure("standard output could not be written");
    }
    // On failure disk_deliver has replaced the text with the reason naming the file.
    if (!disk_deliver(a, file)) return report_failure(a.text);
    // The text printed is the operation's summary, followed by the hex dump or by the note of
    // where the bytes were written.
    std::fputs(a.text.c_str(), stdout);
    return EXIT_DONE;
}

// Used for info, create, format and write, whose answers carry only text.
int answer(const DiskAnswer& a)
{
    if (!a.ok) return report_failure(a.text);
    std::fputs(a.text.c_str(), stdout);
    return EXIT_DONE;
}

} // namespace

bool disk_deliver(DiskAnswer& a, const std::string& file)
{
    if (file.empty()) {
        // No file: the dump is appended to the answer's text and nothing can fail.
        a.text += hex_dump(a.bytes);
        return true;
    }
    // write_file_atomic returns an empty string on success and the reason otherwise.
    if (std::string why = write_file_atomic(file, a.bytes); !why.empty()) {
        a.text = file + ": " + why + "\n";
        return false;
    }
    // The note goes in just before the text's last character, the line's ending newline, so the
    // summary line ends with ", written to FILE".
    a.text.insert(a.text.size() - 1, ", written to " + file);
    return true;
}

// This only reads the bytes; the check that they match the sector's size is left to disk_write.
bool disk_sector_input(const std::string& file, std::vector<std::uint8_t>& bytes, std::string& why)
{
    // A sector is at most 8 KiB: a file far larger is no sector.
    const FileBytes r = read_file(file, 64 * KIB);
    if (!r.ok()) {
        why = file + ": " + r.why;
        return false;
    }
    // The bytes are copied out only on success, so `bytes` is untouched when the file cannot be
    // read.
    bytes = r.bytes;
    return true;
}

int disk_main(int argc, char** argv)
{
    CLI::App app{"vorn disk - ImageDisk (IMD) floppy images in the Lynx's layout: 40 cylinders, one side,\n"
                 "ten 512-byte sectors numbered 1-10. Cylinders, heads and sectors are decimal. Every change\n"
                 "is written beside the image and renamed over it, so a refused or failed one changes nothing.",
                 "vorn disk"};
    // Exactly one subcommand, so the dispatch below sees one parsed subcommand and the shared
    // variables hold only its values.
    app.require_subcommand(1, 1);
    // Every subcommand writes into these same variables; the comment default applies only to
    // create.
    std::string image, file, comment = "Lynx disk made by vorn";
    unsigned cyl = 0, head = 0, sector = 0;
    bool anew = false;
    auto image_arg = [&](CLI::App* sub) { sub->add_option("IMAGE", image, "The IMD image")->required(); };
    auto track_args = [&](CLI::App* sub) {
        sub->add_option("C", cyl, "Cylinder")->required();
        sub->add_option("H", head, "Head")->required();
    };

    CLI::App* info = app.add_subcommand("info", "The comment, tracks, sides, sectors and their sizes, which sectors "
                                                "are compressed, deleted or bad, and whether it is write-locked");
    image_arg(info);
    CLI::App* create = app.add_subcommand("create", "A new image in the Lynx layout, every sector filled with E5 "
                                                    "(an existing file is kept: refused)");
    image_arg(create);
    create->add_option("--comment", comment, "Text for the image's comment")->capture_default_str();
    CLI::App* read = app.add_subcommand("read", "One sector out: into FILE, or on standard output (a hex dump at "
                                                "a terminal, the bytes elsewhere; FILE '-': the bytes)");
    image_arg(read);
    track_args(read);
    read->add_option("S", sector, "Sector")->required();
    read->add_option("FILE", file, "Where the sector's bytes go");
    CLI::App* write = app.add_subcommand("write", "One sector in from FILE, which must hold exactly its size");
    image_arg(write);
    track_args(write);
    write->add_option("S", sector, "Sector")->required();
    write->add_option("FILE", file, "The sector's new bytes")->required();
    CLI::App* dump = app.add_subcommand("dump", "Every sector in order (cylinder, head, sector) as a raw image: "
                                                "into FILE, or on standard output as read does");
    image_arg(dump);
    dump->add_option("FILE", file, "Where the raw image goes");
    CLI::App* format = app.add_subcommand("format", "One track in the Lynx layout where the image has none");
    image_arg(format);
    track_args(format);
    format->add_flag("--anew", anew, "Formatting C 0 H 0 starts the disk anew, dropping every other track: "
                                     "refused without this when the image holds tracks");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return EXIT_DONE;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return EXIT_DONE;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "vorn: disk: %s; see vorn disk --help\n", e.what());
        return EXIT_USAGE;
    }
    // Built for every subcommand; values a subcommand does not take stay 0 and are unused.
    const SectorPlace at{cyl, head, sector};
    if (info->parsed()) return answer(disk_info(image));
    if (create->parsed()) return answer(disk_create(image, comment));
    if (read->parsed()) return deliver(disk_read(image, at), file);
    if (dump->parsed()) return deliver(disk_dump(image), file);
    if (format->parsed()) return answer(disk_format(image, cyl, head, anew));
    // With exactly one subcommand required and the other five handled above, only write reaches
    // here.
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!disk_sector_input(file, bytes, why)) {
        std::fprintf(stderr, "vorn: disk: %s\n", why.c_str());
        // An unreadable sector file is a usage error: the image has not been touched.
        return EXIT_USAGE;
    }
    return answer(disk_write(image, at, bytes));
}
