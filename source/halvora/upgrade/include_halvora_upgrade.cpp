// The halvora upgrade module is compiled through this one file.
#include "include_halvora_upgrade.h"
#include "FirmwareVersion.cpp"
#include "DeviceID.cpp"
#include "VersionChecker.cpp"
#include "WebFetch.cpp"
#include "FirmwareDownloader.cpp"
#include "CustomFirmware.cpp"
#include "CustomSoundProgramming.cpp"
