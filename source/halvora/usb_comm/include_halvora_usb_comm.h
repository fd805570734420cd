#pragma once

// Everything of the halvora usb_comm module.
#include "LowLevelUSB.h"
#include "VekoCommands.h"
#include "Bootloader.h"
