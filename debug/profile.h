// Where a program spends its time: every instruction address with how often
// it ran and the T-states it took, counted by the core's checked run loop,
// and the reports made of them, by symbol and per address.
#pragma once

#include <cstdint>
#include <string>

#include "z80/z80_run.h"

// The counts, allocated the first time they are asked for and kept (and
// counted into) until the program ends; profile_clear empties them.
ProfileCounts& profile_counts();
bool profile_counted();
void profile_clear();

// The report: the totals, then every symbol (an address belongs to the
// nearest symbol at or below it) by T-states, with its share of the whole,
// its instructions run and its source file.
std::string profile_report(const ProfileCounts& counts);
// The table a spreadsheet or a script reads: "address,symbol,count,tstates"
// and then one line per address that ran, in address order.
std::string profile_table(const ProfileCounts& counts);

// The table's file: the report's name with this ending.
constexpr const char* PROFILE_TABLE_ENDING = ".csv";
// Writes the report to `path` and the table beside it, both or neither;
// false with "file: reason" for the one that failed.
bool profile_write(const std::string& path, std::string& why);
