// The halvora usb_comm module is compiled through this one file.
#include "include_halvora_usb_comm.h"
#include "LowLevelUSB.cpp"
#include "VekoCommands.cpp"
#include "Bootloader.cpp"
