// IMD disk images for a person: `vorn disk ...` and the monitor's disk
// commands, both on the operations of disk/image.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/image.h"

// `vorn disk ...`; argv[0] is "disk". The exit status.
int disk_main(int argc, char** argv);

// The bytes of a read or a dump: written to `file` (replaced in one step),
// or, with no file, added to the answer's text as a hex dump. False, with
// the reason as the answer's text, when the file cannot be written.
bool disk_deliver(DiskAnswer& answer, const std::string& file);

// The bytes `disk write` puts into a sector; false with the reason.
bool disk_sector_input(const std::string& file, std::vector<std::uint8_t>& bytes, std::string& why);
