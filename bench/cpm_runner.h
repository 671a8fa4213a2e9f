// Runs a CP/M workload to its warm boot on this core (on the flat machine) or
// on z80ex, with the same memory image and the same BDOS stub, so that both
// print the same text and their speeds can be set side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct CpmRun {
    std::string output;       // what the program printed through the BDOS
    std::uint64_t tstates = 0; // emulated T-states up to the warm boot
    double seconds = 0;        // host time of the run loop alone
    bool finished = false;     // reached the warm boot within the T-state limit
    double mhz() const { return seconds > 0 ? static_cast<double>(tstates) / (seconds * 1e6) : 0; }
};

// The workloads keep their repetition count in the word at 0103h; 0 keeps
// the count assembled into the program.
constexpr std::uint16_t kRepsAddress = 0x0103;

// A .COM image, or an empty vector when the file cannot be read or does not
// fit between 0100h and the BDOS stub.
std::vector<std::uint8_t> load_com(const std::filesystem::path& path);

// A run stops at the warm boot or, for a program that never gets there, once
// max_tstates have been spent.
CpmRun run_on_vorn(std::span<const std::uint8_t> program, unsigned reps = 0,
                   std::uint64_t max_tstates = 20'000'000'000ull);
CpmRun run_on_z80ex(std::span<const std::uint8_t> program, unsigned reps = 0,
                    std::uint64_t max_tstates = 20'000'000'000ull);
// z80emu is built in only when its sources were found beside the repository;
// without it, run_on_z80emu returns an unfinished run.
bool z80emu_available();
CpmRun run_on_z80emu(std::span<const std::uint8_t> program, unsigned reps = 0,
                     std::uint64_t max_tstates = 20'000'000'000ull);
