#include "frontend/frontend.h"

#include "frame/console.h"
#include "frame/frame.h"

int frontend_main(int, char**)
{
    console_open();
    start_up();
    return frame_loop();
}
