/*
 * Carries out the IMD operations declared in disk/image.h on top of the sector module in disk/imd.
 * Each call reads the whole image and splits off its comment at the first 1A byte. It copies every
 * byte into a tmpfile and opens that copy with diskOpen. Reports and reads touch only the scratch
 * copy. A write or format changes the copy, and commit then reads it back and passes it to
 * write_file_atomic, so the image file is replaced only after every step has succeeded. While a
 * call runs, a Messages object catches what the module sends to gui_error, drops its progress
 * lines, and appends the rest to the reason for a failure.
 */
#include "disk/image.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include <sys/stat.h>

#include "disk/imd.h"
#include "report/file.h"
#include "report/hooks.h"

namespace {

// The byte that ends an IMD image's leading comment; the module's track records start on the byte
// after it.
constexpr std::uint8_t COMMENT_END = 0x1A;

// ---- the module's messages --------------------------------------------------------
// What the module says on every open, read and format: its progress, not what
// went wrong. Left out of what a user is shown.
constexpr std::string_view CHATTER[] = {
    "SIM_IMD: In diskOpen",   "SIM_IMD: After malloc",   "SIM_IMD: after diskParse", "Reading C:",
    "SIM_IMD: Starting",      "SIM_IMD: Rewound",        "SIM_IMD: At ",             "SIM_IMD: Formatting disk",
    "SIM_IMD: Format Complete",
};

// Collects what the module reports through gui_error while it lives.
class Messages {
public:
    // Installs take as the error writer and keeps the earlier writer, so the destructor can put it
    // back.
    Messages() : old_(set_error_writer(&Messages::take)) { current = this; }
    ~Messages()
    {
        // Puts the earlier writer back, so messages sent after this call go where they went
        // before.
        set_error_writer(old_);
        current = nullptr;
    }
    // Not copyable: the installed writer and `current` are tied to the lifetime of this one
    // object.
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Each message that was kept, on its own line and in the order it was reported; empty when the
    // module said nothing worth showing.
    std::string text() const
    {
        std::string out;
        for (const std::string& l : lines_) out += l + "\n";
        return out;
    }

private:
    // The collector that take appends to, since take is a plain function pointer and cannot carry
    // the object itself.
    static inline Messages* current = nullptr;
    error_writer_fn old_;
    std::vector<std::string> lines_;

    static void take(const char* lbl)
    {
        // Trims spaces and line ends at both ends, so "\nSIM_IMD: Format Complete.\n" becomes
        // "SIM_IMD: Format Complete." and matches its CHATTER entry.
        std::string_view t(lbl);
        while (!t.empty() && (t.front() == '\n' || t.front() == ' ')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
        // Blank messages are dropped, and so are messages sent while no Messages object is alive.
        if (t.empty() || current == nullptr) return;
        // The match is by prefix, so "SIM_IMD: At test comment" is caught by the entry "SIM_IMD:
        // At ".
        for (std::string_view c : CHATTER)
            if (t.starts_with(c)) return;
        current->lines_.emplace_back(t);
    }
};

// ---- text --------------------------------------------------------------------------
// A comment is the image's own text: shown with its control bytes and
// anything outside ASCII written out, so that it cannot drive a terminal.
std::string printable(std::string_view text, std::string_view indent)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A CR before an LF is dropped, so a comment with CRLF line ends prints single line
        // breaks.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        // A line end is kept, and the next line is indented to sit under the field's value. A
        // final line end is dropped, and the break before an empty line gets no indent, so no line
        // ends in spaces.
        if (c == '\n') {
            if (i + 1 < text.size()) out += "\n" + std::string(text[i + 1] == '\n' || text[i + 1] == '\r' ? "" : indent);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The "C:0/H:0/S:1" form that every message naming a sector uses.
std::string place_text(SectorPlace at)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "C:%u/H:%u/S:%u", at.cyl, at.head, at.sector);
    return buf;
}

std::string track_text(unsigned cyl, unsigned head)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "C:%u/H:%u", cyl, head);
    return buf;
}

// "1-10", "1-3, 7, 9-10".
std::string ranges(const std::set<unsigned>& values)
{
    std::string out;
    // The set is ordered, so runs of consecutive values fold into one range: {1,2,3,7,9,10} gives
    // "1-3, 7, 9-10".
    for (auto it = values.begin(); it != values.end();) {
        const unsigned first = *it;
        unsigned last = first;
        while (++it != values.end() && *it == last + 1) last = *it;
        if (!out.empty()) out += ", ";
        out += std::to_string(first);
        if (last != first) out += "-" + std::to_string(last);
    }
    // An empty set reads as "none" rather than an empty string.
    return out.empty() ? "none" : out;
}

// A failure answer with no bytes: the reason first, then whatever the module said during the call.
DiskAnswer failed(const std::string& why, const Messages& said)
{
    return DiskAnswer{false, why + "\n" + said.text(), {}};
}

// ---- the scratch copy ---------------------------------------------------------------
struct Work {
    // The scratch copy; the module's description holds this same stream.
    File file;
    // Set by open_work and freed through diskClose in the destructor.
    DISK_INFO* disk = nullptr;
    // The image's comment bytes, without the 1A that ends them.
    std::string comment;

    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    // The destructor body runs before the members are destroyed, so the description is freed while
    // its stream is still open.
    ~Work()
    {
        if (disk != nullptr) diskClose(&disk);
    }
};

// Copies `bytes` into a new scratch file, positioned at `at`.
bool scratch(File& file, std::span<const std::uint8_t> bytes, long at, std::string& why)
{
    // std::tmpfile gives a binary update stream that is removed when it is closed.
    file = File(std::tmpfile());
    if (!file) {
        why = "no scratch file for the image";
        return false;
    }
    // Writes every byte, flushes, then seeks to `at`, where the module starts parsing. An empty
    // span writes nothing and leaves an empty file, which disk_create uses.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) ||
        std::fflush(file.get()) != 0 || std::fseek(file.get(), at, SEEK_SET) != 0) {
        why = "no room for a scratch copy of the image";
        return false;
    }
    return true;
}

// Reads `image` into a scratch copy and opens it with the module; false with
// the reason.
bool open_work(const std::string& image, Work& w, std::string& why)
{
    // The whole image is read, bounded by IMD_IMAGE_LIMIT; on failure read_file's reason is
    // reported after the path.
    const FileBytes r = read_file(image, IMD_IMAGE_LIMIT);
    if (!r.ok()) {
        why = image + ": " + r.why;
        return false;
    }
    // The comment runs up to the first 1A byte. For the bytes "AB", 1A, the comment is "AB" and
    // parsing starts at offset 3.
    const auto end = std::find(r.bytes.begin(), r.bytes.end(), COMMENT_END);
    if (end == r.bytes.end()) {
        why = image + ": not an IMD image (its comment never ends: no byte 1A)";
        return false;
    }
    w.comment.assign(r.bytes.begin(), end);
    // The copy holds the comment too, so a commit writes the comment back unchanged; the stream is
    // left one byte past the 1A.
    if (!scratch(w.file, r.bytes, static_cast<long>(end - r.bytes.begin()) + 1, why)) return false;
    // diskParse reads track records from the stream's current position, which scratch left just
    // past the comment.
    w.disk = diskOpen(w.file.get(), 0);
    if (w.disk == nullptr) {
        why = image + ": a damaged IMD image";
        return false;
    }
    return true;
}

// Puts the scratch copy in the image's place; empty, or the reason.
std::string commit(File& file, const std::string& image)
{
    std::FILE* f = file.get();
    // Flushes the module's buffered writes, then measures the copy by seeking to its end.
    if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_END) != 0) return "the scratch copy could not be written";
    const long size = std::ftell(f);
    // A negative ftell gives an empty buffer rather than a huge size.
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    // rewind also clears the stream's error flag before the copy is read back.
    std::rewind(f);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return "the scratch copy could not be read back";
    // write_file_atomic swaps the new bytes in for the image in one step; on failure its reason
    // follows the path.
    if (std::string why = write_file_atomic(image, bytes); !why.empty()) return image + ": " + why;
    return {};
}

// The sector numbers of a track that the module holds a record for.
std::set<unsigned> sectors_of(const TRACK_INFO& t)
{
    std::set<unsigned> numbers;
    // A non-zero offset marks a sector present, and that includes sectors recorded as unavailable.
    // Slot `off` holds sector start_sector + off, so with a start of 1, slot 0 is sector 1.
    for (unsigned off = 0; off < MAX_SPT; ++off)
        if (t.sectorOffsetMap[off] != 0) numbers.insert(t.start_sector + off);
    return numbers;
}

// Every track present, in cylinder then head order.
template <class Fn> void each_track(DISK_INFO& d, Fn&& fn)
{
    // Only tracks that sectSeek accepts reach fn, visited cylinder by cylinder and head by head.
    for (unsigned c = 0; c < MAX_CYL; ++c)
        for (unsigned h = 0; h < MAX_HEAD; ++h)
            if (sectSeek(&d, c, h) == IMD_OK) fn(c, h, d.track[c][h]);
}

// Whether the image has the sector; false with a reason that says what it has.
bool locate(DISK_INFO& d, SectorPlace at, std::string& why)
{
    // When the track is missing, the reason lists what the image does hold, e.g. "no track C:5/H:1
    // in the image (cylinders 0-39, heads 0)".
    if (sectSeek(&d, at.cyl, at.head) != IMD_OK) {
        std::set<unsigned> cyls, heads;
        each_track(d, [&](unsigned c, unsigned h, const TRACK_INFO&) {
            cyls.insert(c);
            heads.insert(h);
        });
        why = "no track " + track_text(at.cyl, at.head) + " in the image (cylinders " + ranges(cyls) + ", heads " +
              ranges(heads) + ")";
        return false;
    }
    const std::set<unsigned> numbers = sectors_of(d.track[at.cyl][at.head]);
    // A sector number the track does not hold is refused with the track's own numbers, e.g. "(the
    // track has sectors 1-10)".
    if (!numbers.contains(at.sector)) {
        why = "no sector " + place_text(at) + " (the track has sectors " + ranges(numbers) + ")";
        return false;
    }
    return true;
}

// Names for mode values 0 to 5, indexed by a track header's mode byte; any other value is shown as
// unknown.
constexpr const char* MODES[] = {"500 kbps FM", "300 kbps FM", "250 kbps FM",
                                 "500 kbps MFM", "300 kbps MFM", "250 kbps MFM"};

// "3: C:0/H:0/S:1, C:0/H:0/S:2, ..." with at most a few places named.
std::string place_list(const std::vector<SectorPlace>& places)
{
    // Counts every place but names only the first eight: 11 places give "11: " then eight places,
    // then ", and 3 more".
    if (places.empty()) return "none";
    constexpr std::size_t SHOWN = 8;
    std::string out = std::to_string(places.size()) + ":";
    for (std::size_t i = 0; i < places.size() && i < SHOWN; ++i) out += (i ? ", " : " ") + place_text(places[i]);
    if (places.size() > SHOWN) out += ", and " + std::to_string(places.size() - SHOWN) + " more";
    return out;
}

std::string field(const char* name, const std::string& value)
{
    std::string line = name;
    line += ":";
    // Pads the label and its colon to 15 columns, with at least one space: "sector size:" has 12
    // characters and gets three spaces. The 15-space indent passed to printable matches this
    // column.
    line.resize(std::max<std::size_t>(line.size() + 1, 15), ' ');
    return line + value + "\n";
}

} // namespace

DiskAnswer disk_info(const std::string& image)
{
    // Collects the module's messages for the whole call, so any failure reason ends with them.
    Messages said;
    Work w;
    std::string why;
    if (!open_work(image, w, why)) return failed(why, said);

    DISK_INFO& d = *w.disk;
    std::set<unsigned> cyls, heads, per_track, sizes, numbers, modes;
    std::vector<SectorPlace> compressed, deleted, bad, missing, unreachable;
    unsigned tracks = 0, sectors = 0;
    // Room for the largest sector, 128 << 6 = 8192 bytes, so sectRead never refuses a read for
    // buffer length.
    std::vector<std::uint8_t> buf(128u << 6);
    // Each sector is read, not only listed, because its flags come from the record's type byte in
    // the file.
    each_track(d, [&](unsigned c, unsigned h, const TRACK_INFO& t) {
        ++tracks;
        cyls.insert(c);
        heads.insert(h);
        per_track.insert(t.nsects);
        sizes.insert(t.sectsize);
        modes.insert(t.mode);
        for (const unsigned s : sectors_of(t)) {
            ++sectors;
            numbers.insert(s);
            unsigned flags = 0, len = 0;
            const SectorPlace at{c, h, s};
            // A sector that cannot be read still counts toward the total, but toward none of the
            // flag lists.
            if (sectRead(&d, c, h, s, buf.data(), static_cast<unsigned>(buf.size()), &flags, &len) != IMD_OK) {
                unreachable.push_back(at);
                continue;
            }
            if (flags & IMD_DISK_IO_COMPRESSED) compressed.push_back(at);
            if (flags & IMD_DISK_IO_DELETED_ADDR_MARK) deleted.push_back(at);
            if (flags & IMD_DISK_IO_ERROR_CRC) bad.push_back(at);
            // A successful read with the general-error flag means the record holds no data.
            if (flags & IMD_DISK_IO_ERROR_GENERAL) missing.push_back(at);
        }
    });

    std::string mode_text;
    for (const unsigned m : modes) {
        if (!mode_text.empty()) mode_text += ", ";
        mode_text += std::to_string(m) + " (" + (m < std::size(MODES) ? MODES[m] : "unknown") + ")";
    }
    std::string size_text;
    for (const unsigned s : sizes) size_text += (size_text.empty() ? "" : ", ") + std::to_string(s);

    DiskAnswer a{true, {}, {}};
    a.text += field("image", image);
    a.text += field("comment", printable(w.comment, "               "));
    // The cylinder ranges are shown only when some track was seen.
    a.text += field("tracks", std::to_string(tracks) + (tracks ? " (cylinders " + ranges(cyls) + ")" : ""));
    // imdGetSides reports at least 1 even for an image with no tracks, so 0 is shown when no track
    // was seen.
    a.text += field("sides", std::to_string(heads.empty() ? 0u : imdGetSides(&d)));
    a.text += field("sectors", (per_track.empty() ? std::string("none") : ranges(per_track) + " a track") + ", " +
                                   std::to_string(sectors) + " in all" +
                                   (numbers.empty() ? "" : ", numbered " + ranges(numbers)));
    a.text += field("sector size", sizes.empty() ? "none" : size_text + " bytes");
    a.text += field("mode", modes.empty() ? "none" : mode_text);
    a.text += field("compressed", place_list(compressed));
    a.text += field("deleted mark", place_list(deleted));
    a.text += field("data error", place_list(bad));
    a.text += field("no data", place_list(missing));
    // This line is shown only when some read failed, so an image whose reads all succeed has no
    // such line.
    if (!unreachable.empty()) a.text += field("unreadable", place_list(unreachable));
    a.text += field("write-locked",
                    imdIsWriteLocked(&d) ? "yes (it holds compressed sectors; sectors cannot be written)" : "no");
    return a;
}

DiskAnswer disk_create(const std::string& image, const std::string& comment)
{
    Messages said;
    struct stat st{};
    // lstat also succeeds for a symbolic link, even one that points nowhere, so a link's name is
    // refused rather than followed.
    if (::lstat(image.c_str(), &st) == 0)
        return failed(image + ": exists already; an image is created only where there is none", said);
    // The comment is written before its 1A terminator, so a 1A inside it would end the comment
    // early and the rest would be parsed as track records.
    if (comment.find(static_cast<char>(COMMENT_END)) != std::string::npos)
        return failed("the comment may not hold the byte 1A, which ends it", said);
    File file;
    std::string why;
    // Starts from an empty scratch copy; diskCreate writes the header there and formats every
    // track.
    if (!scratch(file, {}, 0, why)) return failed(why, said);
    if (diskCreate(file.get(), comment.c_str()) != IMD_OK) return failed(image + ": the image could not be made", said);
    // The image appears only after diskCreate has succeeded, so a failed create leaves no file
    // behind.
    if (std::string err = commit(file, image); !err.empty()) return failed(err, said);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %u tracks of %u sectors of %u bytes, filled with %02X\n", image.c_str(),
                  LYNX_CYLS, LYNX_SECTS, 128u << LYNX_SIZE_CODE, LYNX_FILL);
    return DiskAnswer{true, buf, {}};
}

DiskAnswer disk_read(const std::string& image, SectorPlace at)
{
    Messages said;
    Work w;
    std::string why;
    // locate runs only once the image has opened; the reason from either step ends up in `why`.
    if (!open_work(image, w, why) || !locate(*w.disk, at, why)) return failed(why, said);
    // The buffer is exactly one sector of this track, which is what sectRead needs.
    std::vector<std::uint8_t> buf(w.disk->track[at.cyl][at.head].sectsize);
    unsigned flags = 0, len = 0;
    if (sectRead(w.disk, at.cyl, at.head, at.sector, buf.data(), static_cast<unsigned>(buf.size()), &flags, &len) !=
        IMD_OK)
        return failed(place_text(at) + ": could not be read", said);
    std::string notes;
    // A record without data reads as a success with this flag; the buffer is returned as zeros, as
    // the note says.
    if (flags & IMD_DISK_IO_ERROR_GENERAL) {
        notes += ", no data on the disk (given as zeros)";
        std::fill(buf.begin(), buf.end(), 0);
    }
    if (flags & IMD_DISK_IO_COMPRESSED) notes += ", compressed";
    if (flags & IMD_DISK_IO_DELETED_ADDR_MARK) notes += ", deleted mark";
    if (flags & IMD_DISK_IO_ERROR_CRC) notes += ", data error";
    DiskAnswer a{true, place_text(at) + ": " + std::to_string(buf.size()) + " bytes" + notes + "\n", std::move(buf)};
    return a;
}

DiskAnswer disk_write(const std::string& image, SectorPlace at, std::span<const std::uint8_t> data)
{
    Messages said;
    Work w;
    std::string why;
    if (!open_work(image, w, why) || !locate(*w.disk, at, why)) return failed(why, said);
    const unsigned size = w.disk->track[at.cyl][at.head].sectsize;
    // A write must be exactly one sector, so a short or long buffer is refused and the sizes are
    // named.
    if (data.size() != size)
        return failed(place_text(at) + " holds " + std::to_string(size) + " bytes, not " +
                          std::to_string(data.size()),
                      said);
    // Checked here as well, so that the refusal names the image and says why.
    if (imdIsWriteLocked(w.disk))
        return failed(image + ": write-locked: it holds compressed sectors, which cannot be written in place", said);
    // A copy that can be changed, since sectWrite takes a non-const buffer.
    std::vector<std::uint8_t> buf(data.begin(), data.end());
    // Flags start at 0, so sectWrite writes a plain data record, with no deleted mark and no data
    // error.
    unsigned flags = 0, len = 0;
    if (sectWrite(w.disk, at.cyl, at.head, at.sector, buf.data(), size, &flags, &len) != IMD_OK)
        return failed(place_text(at) + ": could not be written", said);
    if (std::string err = commit(w.file, image); !err.empty()) return failed(err, said);
    return DiskAnswer{true, place_text(at) + ": " + std::to_string(len) + " bytes written\n", {}};
}

DiskAnswer disk_dump(const std::string& image)
{
    Messages said;
    Work w;
    std::string why;
    if (!open_work(image, w, why)) return failed(why, said);
    DiskAnswer a{true, {}, {}};
    unsigned sectors = 0, empty = 0;
    bool ok = true;
    // Sectors come out by cylinder, head, then sector number, since sectors_of returns an ordered
    // set.
    each_track(*w.disk, [&](unsigned c, unsigned h, const TRACK_INFO& t) {
        for (const unsigned s : sectors_of(t)) {
            std::vector<std::uint8_t> buf(t.sectsize);
            unsigned flags = 0, len = 0;
            // After a failure, the rest of this track and every later track are skipped, since
            // each_track cannot be stopped.
            if (!ok) return;
            if (sectRead(w.disk, c, h, s, buf.data(), t.sectsize, &flags, &len) != IMD_OK) {
                why = place_text({c, h, s}) + ": could not be read";
                ok = false;
                return;
            }
            // A sector without data still takes its full size in the dump, as zeros, so offsets in
            // the dump stay regular.
            if (flags & IMD_DISK_IO_ERROR_GENERAL) {
                std::fill(buf.begin(), buf.end(), 0);
                ++empty;
            }
            a.bytes.insert(a.bytes.end(), buf.begin(), buf.end());
            ++sectors;
        }
    });
    if (!ok) return failed(why, said);
    a.text = std::to_string(sectors) + " sectors, " + std::to_string(a.bytes.size()) + " bytes";
    if (empty != 0) a.text += " (" + std::to_string(empty) + " without data, given as zeros)";
    a.text += "\n";
    return a;
}

DiskAnswer disk_format(const std::string& image, unsigned cyl, unsigned head, bool anew)
{
    Messages said;
    Work w;
    std::string why;
    if (!open_work(image, w, why)) return failed(why, said);
    // Checked after opening, so a missing or damaged image is reported first.
    if (cyl >= MAX_CYL || head >= MAX_HEAD) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s: no such track (cylinders 0-%u, heads 0-%u)",
                      track_text(cyl, head).c_str(), MAX_CYL - 1, MAX_HEAD - 1);
        return failed(buf, said);
    }
    // Formatting C:0/H:0 cuts everything after the comment, so on an image that holds tracks it
    // needs `anew`; an image with no tracks loses nothing.
    const bool wipes = cyl == 0 && head == 0 && w.disk->ntracks != 0;
    if (wipes && !anew)
        return failed("C:0/H:0: formatting it starts the disk anew and drops all " +
                          std::to_string(w.disk->ntracks) + " tracks; ask for that with --anew (the monitor's word: anew)",
                      said);
    std::array<unsigned char, LYNX_SECTS> map{};
    // Sectors numbered 1 to LYNX_SECTS, as on the tracks disk_create makes.
    for (unsigned i = 0; i < LYNX_SECTS; ++i) map[i] = static_cast<unsigned char>(i + 1);
    unsigned flags = 0;
    // trackWrite refuses a track the image already has, so an existing track is never formatted
    // over.
    if (trackWrite(w.disk, cyl, head, LYNX_SECTS, LYNX_SIZE_CODE, map.data(), LYNX_MODE, LYNX_FILL, &flags) !=
        IMD_OK)
        return failed(track_text(cyl, head) + ": not formatted", said);
    // The image changes only when the commit succeeds; any earlier failure leaves the file
    // untouched.
    if (std::string err = commit(w.file, image); !err.empty()) return failed(err, said);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %u sectors of %u bytes, filled with %02X%s\n", track_text(cyl, head).c_str(),
                  LYNX_SECTS, 128u << LYNX_SIZE_CODE, LYNX_FILL,
                  wipes ? "; the disk starts anew from it: every other track is gone" : "");
    return DiskAnswer{true, buf, {}};
}
