// The seam to a graphical front end. The frame, the hardware, the ROM, tape and
// disk code report errors and state changes through these calls; the console
// edition prints errors and leaves every other hook empty.
//
// This is a leaf library: every layer may call it, it calls nothing.
#pragma once

void gui_error(const char* lbl);
// How gui_error shows its message. By default it writes the banner's bytes
// (form feeds, a bell, colour digits) on standard output, as a front end that
// reads them expects; a front end that shows the banner otherwise (one
// readable line at a terminal) installs its writer here. Null: the bytes.
using error_writer_fn = void (*)(const char* lbl);
// Returns the writer it replaces, for a caller that installs one for a while.
error_writer_fn set_error_writer(error_writer_fn fn);
// A message of vorn's own, not an error the machine's code reports: one
// plain line, "vorn: " and the text, on standard error.
void report_note(const char* text);
// How many errors gui_error has reported so far: a caller whose operation
// answers ambiguously can tell whether it failed.
unsigned gui_error_count();

void init_sound();
void update_sound();
void update_tape_gui();

// The sound front end installs what update_sound does (null: nothing).
using update_sound_fn = void (*)();
void set_update_sound_hook(update_sound_fn fn);

void set_show_memmap(int j);
void set_show_status(int j);
void set_show_sysvars(int j);
void set_memmap_bankno(int j);
void set_display(int y);
void set_SoundEnable(int y);

void update_tape_gui_speed();
void update_fps_counter();
void update_gui_mtype();
void update_gui_speed();
void update_status();
void update_sysvars();
void update_sysvar();
void update_memmap();
void update_memscan();
void update_tape_monitor();
void update_disk_gui();
void update_disksize_gui();

void init_gui();
void post_init_gui();
void gui_loop();
void gui_loop_more();
void gui_end();
void _chdir(char* fred);
