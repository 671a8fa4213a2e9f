// The raw tape engine: a cassette recorder whose tape is a buffer of unsigned
// 8-bit samples, stepped by the port map against processor time.
#pragma once

#include <cstdint>

#include "lynx/cassette.h" // raw_motor, tape_operation, tape_override, tape_level, raw_threshold

extern std::uint8_t* raw_tape;        // the sample buffer (raw_buflen bytes)
extern std::uint32_t raw_buflen;
extern std::uint32_t raw_position;    // next sample to play or record
extern std::uint32_t raw_samples;     // samples read from the last RAW/WAV file
extern std::uint32_t raw_sample_rate; // Hz, 22050..100000
extern std::uint32_t tape_spd;
extern int tape_spd_adjust;
extern std::uint8_t tape_inverted;
extern std::uint32_t tapecyc;

// The engine as the program starts with it: no buffer, motor off, idle, the
// default rate, speed and threshold.
void reset_rawtape();

void update_tape();
void start_tape_play();
void start_tape_record();
void stop_tape();
void force_raw_play();
void force_raw_rec();
void force_raw_stop();
void force_raw_auto();
void rewind_raw();
void raw_clear();
void tape_clear();

void init_tapestuff();
int set_raw_buflen(int gt);
int set_rawbuflen(unsigned gt);
int get_tape_monitor(unsigned char* tapemon, unsigned gt);

int set_raw_samprate(unsigned gt);
unsigned get_raw_samprate(int);
unsigned get_raw_samprate_index(int);

unsigned get_raw_position();
int set_raw_position(unsigned v);
unsigned get_raw_samples();
unsigned get_raw_motor();
unsigned get_tape_level();
unsigned get_tapecyc();
unsigned get_tape_icount();
void set_tapecyc(unsigned v);
int set_tape_spd(int v);
void set_tape_spd_adjust(int gt);
int set_tape_inverted(int v);
unsigned get_raw_threshold(int);
void set_raw_thresh(int v);
