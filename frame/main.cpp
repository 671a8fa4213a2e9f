/*
 * Opens the host console, runs start-up, then runs frames until the run ends.
 */
#include "frame/console.h"
#include "frame/frame.h"

int main(int, char**)
{
    console_open();
    start_up();
    return frame_loop();
}
