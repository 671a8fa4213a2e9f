// Reads a decimal setting from a configuration line the way "%d" would
// (leading white space, optional sign), but with defined behaviour for
// numbers outside int: they are clamped, so the setter's range check
// reports them instead of the C library deciding what they become.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>

inline bool read_decimal(const char* text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    if (v > INT_MAX) value = INT_MAX;
    else if (v < INT_MIN) value = INT_MIN;
    else value = static_cast<int>(v);
    return true;
}
