// "VORNCONF.CFG": speed, machine and the front end's display switches.
#pragma once

#include <string>

extern int show_memmap;
extern int show_status;
extern int show_sysvars;
extern int memmap_bankno;
extern int emu_display;
extern int SoundEnable; // with the port map, which reads it

// Writes the file from the settings in force (apply_speed and apply_machine
// put a setting in force for one run without recording it).
void saveconfigfile();
// What saveconfigfile writes.
std::string config_text();
int loadconfigfile();
// Sound recorded or played for this run only: SoundEnable is on while it
// lasts, and the file keeps the value the run started with.
void config_sound_for_run(bool on);
// The display switches at their start values and the file no longer kept.
void reset_config();
