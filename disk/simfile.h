// Buffered-file helpers of the disk module. Items longer than one byte are
// stored little-endian; on a big-endian host (sim_end == 0) they are
// byte-reversed on the way in and out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// 1 when the host is little-endian. A global so that the reversing path can
// be exercised on any host.
extern int sim_end;

// Staging buffer for reversed writes; the caller's data is never modified.
inline constexpr std::size_t SIM_FLIP_SIZE = 65536;
extern uint8_t sim_flip[SIM_FLIP_SIZE];

int sim_finit();
std::size_t sim_fread(void* bptr, std::size_t size, std::size_t count, FILE* fptr);
std::size_t sim_fwrite(const void* bptr, std::size_t size, std::size_t count, FILE* fptr);
FILE* sim_fopen(const char* file, const char* mode);
int sim_fseek(FILE* st, long xpos, int origin);
uint32_t sim_fsize(FILE* fp);
uint32_t sim_fsize_name(const char* fname);
