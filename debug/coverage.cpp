#include "debug/coverage.h"

#include <map>
#include <utility>

#include "debug/profile.h"
#include "debug/symbols.h"
#include "report/file.h"

std::string coverage_tracefile(const ProfileCounts& counts)
{
    // File, then line, to hits; a line with several records (a for loop's
    // start and step) adds their counts.
    std::map<std::string, std::map<unsigned, std::uint64_t>> files;
    for (const SourceLine& s : source_lines()) {
        std::uint64_t& hits = files[s.path][s.line];
        // Two lines that start at one address (a function's brace and its
        // first statement) both ran as often as that instruction.
        hits += counts.runs[s.address & 0xFFFF];
    }
    std::string out = "TN:\n";
    for (const auto& [path, lines] : files) {
        out += "SF:" + path + "\n";
        unsigned hit = 0;
        for (const auto& [line, hits] : lines) {
            out += "DA:" + std::to_string(line) + "," + std::to_string(hits) + "\n";
            if (hits > 0) ++hit;
        }
        out += "LF:" + std::to_string(lines.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    }
    return out;
}

bool coverage_write(const std::string& path, std::string& why)
{
    why = write_file_atomic(path, coverage_tracefile(profile_counts()));
    return why.empty();
}
