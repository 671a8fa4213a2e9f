#include "sound/wavfile.h"

#include <sndfile.h>

bool WavFile::open(const std::string& path, int rate, std::string& why)
{
    close();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        why = sf_strerror(nullptr);
        return false;
    }
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    path_ = path;
    error_.clear();
    return true;
}

bool WavFile::write(const std::int16_t* samples, std::size_t n)
{
    if (file_ == nullptr || !error_.empty()) return false;
    const auto count = static_cast<sf_count_t>(n);
    if (sf_write_short(file_, samples, count) != count) {
        error_ = sf_strerror(file_);
        return false;
    }
    return true;
}

bool WavFile::close()
{
    if (file_ == nullptr) return error_.empty();
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0 && error_.empty()) error_ = sf_error_number(rc);
    return error_.empty();
}
