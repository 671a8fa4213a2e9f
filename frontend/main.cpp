/*
 * Entry point: the whole program runs in frontend_main, whose status is returned.
 */
#include "frontend/frontend.h"

int main(int argc, char** argv)
{
    return frontend_main(argc, argv);
}
