/*
 * Keeps one set of counts per instruction address, the runs and the T-states for each of the 65536
 * addresses, and turns them into two texts. profile_report folds the addresses into the nearest
 * symbol at or below each one and ranks those symbols by T-states. profile_table lists every
 * address that ran, with its symbol and offset. profile_write builds both texts from the shared
 * counts and writes the report to the path and the table to the path plus ".csv".
 */
#include "debug/profile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "debug/symbols.h"
#include "report/file.h"

namespace {

// Null until profile_counts is first called, so profile_counted can tell whether counting ever
// started without allocating anything.
std::unique_ptr<ProfileCounts> counts;

struct Share {
    std::string name;
    std::uint64_t tstates = 0;
    std::uint64_t runs = 0;
};

std::string hex4(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

} // namespace

ProfileCounts& profile_counts()
{
    if (!counts) counts = std::make_unique<ProfileCounts>();
    return *counts;
}

bool profile_counted()
{
    return counts != nullptr;
}

void profile_clear()
{
    // Clearing counts that were never allocated does nothing and does not allocate them.
    if (!counts) return;
    counts->runs.fill(0);
    counts->tstates.fill(0);
}

std::string profile_report(const ProfileCounts& c)
{
    std::uint64_t total_t = 0;
    std::uint64_t total_runs = 0;
    std::map<std::string, Share> by_name;
    for (unsigned a = 0; a < 0x10000; ++a) {
        // Addresses that never ran are skipped, so they add no "(no symbol)" row and no zero
        // lines.
        if (c.runs[a] == 0 && c.tstates[a] == 0) continue;
        total_t += c.tstates[a];
        total_runs += c.runs[a];
        const Symbol* s = symbol_at_or_below(a);
        const std::string name = s != nullptr ? s->name : "(no symbol)";
        Share& share = by_name[name];
        share.name = name;
        share.tstates += c.tstates[a];
        share.runs += c.runs[a];
    }
    std::vector<Share> shares;
    for (auto& [name, share] : by_name) shares.push_back(share);
    // The map already orders shares by name, and the stable sort keeps that order among equal
    // T-states; two symbols at 500 each stay alphabetical.
    std::stable_sort(shares.begin(), shares.end(), [](const Share& x, const Share& y) { return x.tstates > y.tstates; });

    std::string out = "vorn profile: " + std::to_string(total_runs) + " instructions, " + std::to_string(total_t) +
                      " T-states\n\n";
    char line[160];
    std::snprintf(line, sizeof line, "%14s %7s %12s  %s\n", "T-states", "share", "instructions", "symbol");
    out += line;
    for (const Share& s : shares) {
        // Guards the division when nothing was counted; 250 of 1000 T-states prints 25.00%.
        const double pct = total_t == 0 ? 0.0 : 100.0 * static_cast<double>(s.tstates) / static_cast<double>(total_t);
        std::snprintf(line, sizeof line, "%14llu %6.2f%% %12llu  ", static_cast<unsigned long long>(s.tstates), pct,
                      static_cast<unsigned long long>(s.runs));
        out += line + s.name + "\n";
    }
    return out;
}

std::string profile_table(const ProfileCounts& c)
{
    std::string out = "address,symbol,count,tstates\n";
    for (unsigned a = 0; a < 0x10000; ++a) {
        if (c.runs[a] == 0 && c.tstates[a] == 0) continue;
        // symbol_describe gives "name" or "name+OFF", or an empty string when no symbol covers the
        // address, which leaves that column empty.
        out += hex4(a) + "," + symbol_describe(a) + "," + std::to_string(c.runs[a]) + "," +
               std::to_string(c.tstates[a]) + "\n";
    }
    return out;
}

bool profile_write(const std::string& path, std::string& why)
{
    const ProfileCounts& c = profile_counts();
    const std::string report = profile_report(c);
    const std::string table = profile_table(c);
    const FileText both[] = {{path, report}, {path + PROFILE_TABLE_ENDING, table}};
    why = write_files_atomic(both);
    return why.empty();
}
