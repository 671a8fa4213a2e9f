#include "lynx/memory.h"

Bank bank0{};
Bank bank1{};
Bank bank2{};
Bank bank3{};
Bank bank4{};
Bank lynx_rom{};
Bank z80ports_in{};
Bank z80ports_out{};

byte bank_latch = 0;
byte video_latch = 0;

int hw_type = 0;
int mc_type = 0;
