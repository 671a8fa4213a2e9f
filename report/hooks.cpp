#include "report/hooks.h"

#include <cstdio>
#include <string>

// Written byte by byte: the control characters are the front end's markers for
// an error banner, and the message is plain text, never a format.
namespace {
unsigned errors_reported = 0;
error_writer_fn error_writer = nullptr;
}

error_writer_fn set_error_writer(error_writer_fn fn)
{
    const error_writer_fn old = error_writer;
    error_writer = fn;
    return old;
}

void report_note(const char* text)
{
    std::fflush(stdout); // after what the machine printed before it
    std::string line = "vorn: ";
    // A reason on a second line follows the message on the same one.
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') line += ": ";
        else line += *c;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

unsigned gui_error_count()
{
    return errors_reported;
}

void gui_error(const char* lbl)
{
    ++errors_reported;
    if (error_writer != nullptr) {
        error_writer(lbl);
        return;
    }
    std::fputs("\n\f2\a0Zumo Meditation ERROR:\f7\n", stdout);
    std::fputs(lbl, stdout);
    std::fputs("\f7\n", stdout);
}

namespace {
update_sound_fn sound_hook = nullptr;
}

void set_update_sound_hook(update_sound_fn fn)
{
    sound_hook = fn;
}

void init_sound() {}

void update_sound()
{
    if (sound_hook != nullptr) sound_hook();
}
void update_tape_gui() {}

void set_show_memmap(int) {}
void set_show_status(int) {}
void set_show_sysvars(int) {}
void set_memmap_bankno(int) {}
void set_display(int) {}
void set_SoundEnable(int) {}

void update_tape_gui_speed() {}
void update_fps_counter() {}
void update_gui_mtype() {}
void update_gui_speed() {}
void update_status() {}
void update_sysvars() {}
void update_sysvar() {}
void update_memmap() {}
void update_memscan() {}
void update_tape_monitor() {}
void update_disk_gui() {}
void update_disksize_gui() {}

void init_gui() {}
void post_init_gui() {}
void gui_loop() {}
void gui_loop_more() {}
void gui_end() {}
void _chdir(char*) {}
