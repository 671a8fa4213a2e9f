// The tape deck: TAP files for the machine's own load command. Trapped mode
// turns the ROM's load routines into jump-to-self loops; the deck finds the
// processor spinning there and loads a file in its place.
#pragma once

#include <cstddef>
#include <string>

#include "report/file.h"

// Queues a TAP file; the machine's loads take the queued files in order,
// whatever name the load command gives.
void tape_deck_queue(const std::string& path);
// Queues a file already read.
void tape_deck_queue(const std::string& path, FileBytes file);
// Empties the deck.
void tape_deck_clear();
// Files still queued.
std::size_t tape_deck_size();

// Called once a frame. When the processor spins in one of the trapped load
// loops, loads the next queued file; with the deck empty, NAME.TAP from the
// working directory, NAME being the quoted name DE points at (the free
// firmware's LOAD "NAME"). With nothing to load, or a file that does not
// load, it reports why and lets the ROM go on at 0x0CFB as after loading
// the program already in memory. Returns 1 when it acted, else 0.
int tape_deck_service();

// The address of the trapped load loop the processor sits in, or -1.
int tape_load_wait_pc();
