#include "frontend/media.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "report/hooks.h"
#include "tape/level9.h"
#include "tape/lsf.h"
#include "tape/rawfiles.h"
#include "tape/tap.h"

namespace {

std::string lower_extension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The loaders take writable C strings (one cuts its argument in place).
std::vector<char> c_string(const std::string& s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

} // namespace

MediumKind classify_medium(std::span<const std::uint8_t> head, const std::string& path)
{
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0)
        return MediumKind::Wav;
    if (!head.empty() && head[0] == '"') {
        // A name block: the closing quote within the longest name SAVE
        // writes, then a type byte (perhaps after the sync byte).
        const std::size_t limit = std::min(head.size(), TAP_NAME_MAX + 2);
        for (std::size_t i = 1; i < limit; ++i) {
            if (head[i] != '"') continue;
            if (i + 1 < head.size()) return MediumKind::TapNamed;
            break;
        }
    }
    const std::string ext = lower_extension(path);
    if (ext == ".tap") return MediumKind::TapBare;
    if (ext == ".lsf") return MediumKind::Lsf;
    if (ext == ".wav") return MediumKind::Wav;
    if (ext == ".raw") return MediumKind::Raw;
    return MediumKind::Unknown;
}

const char* medium_kind_name(MediumKind kind)
{
    switch (kind) {
    case MediumKind::TapNamed: return "TAP file";
    case MediumKind::TapBare: return "TAP file without a name block";
    case MediumKind::Lsf: return "LSF snapshot";
    case MediumKind::Wav: return "WAV file";
    case MediumKind::Raw: return "RAW file";
    case MediumKind::Unknown: break;
    }
    return "unknown";
}

MediumKind classify_file(const std::string& path)
{
    std::array<std::uint8_t, TAP_NAME_MAX + 4> head{};
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0));
    return classify_medium(std::span<const std::uint8_t>(head.data(), got), path);
}

bool load_tap_medium(const std::string& path, bool named)
{
    char description[TAP_DESC_SIZE] = {};
    return load_lynx_tap(path.c_str(), description, named ? 0 : 1) == 1;
}

bool load_snapshot_file(const std::string& path)
{
    auto fn = c_string(path);
    return load_LSF(fn.data()) == 1;
}

bool load_level9_file(const std::string& path)
{
    auto fn = c_string(path);
    char unused[1] = {0};
    return load_level9_tap(fn.data(), unused) == 1;
}

bool load_sample_file(const std::string& path)
{
    auto fn = c_string(path);
    // Both loaders answer the number of samples read, or 1 after an error: a
    // 1 is an error only when the loader reported one.
    const unsigned errors = gui_error_count();
    const int got = lower_extension(path) == ".wav" ? load_wav(fn.data()) : load_raw(fn.data());
    return got != 1 || gui_error_count() == errors;
}

bool save_sample_file(const std::string& path)
{
    auto fn = c_string(path);
    return (lower_extension(path) == ".wav" ? save_wav(fn.data()) : save_raw(fn.data())) == 0;
}
