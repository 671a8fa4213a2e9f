// ImageDisk (IMD) images: parse an image the caller has opened, read and write
// single sectors in place, append formatted tracks, create a blank Lynx disk.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr unsigned MAX_CYL = 80;
inline constexpr unsigned MAX_HEAD = 2;
inline constexpr unsigned MAX_SPT = 26;

// Results.
inline constexpr int IMD_OK = 0;
inline constexpr int IMD_REFUSED = 66;
inline constexpr int IMD_FAILED = 70;

// Status bits returned through the flags out-parameters.
inline constexpr unsigned IMD_DISK_IO_ERROR_GENERAL = 0x01;
inline constexpr unsigned IMD_DISK_IO_ERROR_CRC = 0x02;
inline constexpr unsigned IMD_DISK_IO_DELETED_ADDR_MARK = 0x04;
inline constexpr unsigned IMD_DISK_IO_COMPRESSED = 0x08;
inline constexpr unsigned IMD_DISK_IO_ERROR_WPROT = 0x10;

// DISK_INFO::flags
inline constexpr uint8_t FD_FLAG_WRITELOCK = 0x01;

// Marks an unavailable sector in sectorOffsetMap; a sector that is not on the
// track at all keeps 0, which no real record can have.
inline constexpr uint32_t IMD_UNAVAILABLE = 0xBADBAD;

struct IMD_HEADER {
    uint8_t mode;
    uint8_t cyl;
    uint8_t head;
    uint8_t nsects;
    uint8_t sectsize;
};

struct TRACK_INFO {
    uint8_t mode;
    uint8_t nsects; // 0: the track does not exist
    uint32_t sectsize;
    uint32_t sectorOffsetMap[MAX_SPT]; // by sector number - start_sector
    uint8_t start_sector;
    uint8_t logicalHead[MAX_SPT]; // by position on the track
    uint8_t logicalCyl[MAX_SPT];
};

struct DISK_INFO {
    FILE* file; // owned by the caller
    uint32_t ntracks;
    uint8_t nsides;
    uint8_t flags;
    TRACK_INFO track[MAX_CYL][MAX_HEAD];
};

// The Lynx layout: 40 cylinders, one side, ten sectors numbered 1..10.
// 512-byte sectors (size code 2) give the drive's 200K; this is the size the
// formatter meant, passed as the code trackWrite takes.
inline constexpr unsigned LYNX_CYLS = 40;
inline constexpr unsigned LYNX_SECTS = 10;
inline constexpr unsigned LYNX_SIZE_CODE = 2;
inline constexpr unsigned char LYNX_FILL = 0xE5;
inline constexpr unsigned char LYNX_MODE = 0;

// Trace messages of the parser; off, nothing turns it on.
extern int debug_txt;

DISK_INFO* diskOpen(FILE* fileref, unsigned isVerbose);
int diskParse(DISK_INFO* myDisk, unsigned isVerbose);
int diskClose(DISK_INFO** myDisk);
int imdGetSides(DISK_INFO* myDisk);
int imdIsWriteLocked(DISK_INFO* myDisk);
int sectSeek(DISK_INFO* myDisk, unsigned Cyl, unsigned Head);
int sectRead(DISK_INFO* myDisk, unsigned Cyl, unsigned Head, unsigned Sector, unsigned char* buf,
             unsigned buflen, unsigned* flags, unsigned* readlen);
int sectWrite(DISK_INFO* myDisk, unsigned Cyl, unsigned Head, unsigned Sector, unsigned char* buf,
              unsigned buflen, unsigned* flags, unsigned* writelen);
int trackWrite(DISK_INFO* myDisk, unsigned Cyl, unsigned Head, unsigned numSectors, unsigned sectorLen,
               unsigned char* sectorMap, unsigned char mode, unsigned char fillbyte, unsigned* flags);
int diskCreate(FILE* fileref, const char* ctlr_comment);
