// What the Lynx plays, for a person or a file: the level of port 0x84 while
// the speaker bit of port 0x80 is set, on the processor's clock, as 44.1 kHz
// samples (signal.h) for a WAV recording and for live sound through SDL.
//
// Fifty frames are one emulated second at every speed setting, so a tone
// keeps its pitch whatever the speed or the host. Nothing here runs, and the
// port map makes no call, until a recording or live sound is asked for;
// then SoundEnable is on for the run (VORNCONF.CFG keeps its value).
#pragma once

#include <cstdint>
#include <string>

// Records into a new WAV file (16-bit mono, 44.1 kHz), written as it goes.
// False with the reason when the file cannot be created. A recording that
// runs already is completed first.
bool sound_record(const std::string& path, std::string& why);
// Ends the recording and completes its file; false with the reason when a
// write failed. Nothing when none runs.
bool sound_record_stop(std::string& why);
bool sound_recording();
// A write of the recording has failed since it started: true once, with the
// reason (later samples are dropped; closing it reports it again).
bool sound_record_failed(std::string& why);
const std::string& sound_record_path();

// Plays through SDL's audio; false with SDL's reason when there is no device.
bool sound_play(std::string& why);
bool sound_playing();

// The machine is built and its run starts: what was asked for before starts
// now (before, the clock is not yet the run's).
void sound_begin();
// At the end of each frame: the frame's samples to the file and the device.
// With live sound the call waits until the device has nearly played them,
// so frames follow the audio clock; returns whether it waited so (false when
// the frame ran no time, as when the machine is stopped).
bool sound_frame_end();
// Flat out (warp): live sound keeps what the device has room for and drops
// the rest, and sound_frame_end waits for nothing. The file gets every sample.
void sound_flat_out(bool on);
// Ends recording and playing (the end of the run); false with the reason
// when the recording could not be completed.
bool sound_end(std::string& why);

// Back to the start: nothing recorded or played, no hook in the port map.
void reset_sound();

// Samples made since the stream started (tests, benchmarks).
std::uint64_t sound_samples_made();
