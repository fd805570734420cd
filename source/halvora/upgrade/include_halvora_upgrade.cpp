// The halvora upgrade module is compiled through this one file.
#include "include_halvora_upgrade.h"
#include "FirmwareVersion.cpp"
#include "DeviceID.cpp"
#include "VersionChecker.cpp"
#include "CustomSoundProgramming.cpp"
