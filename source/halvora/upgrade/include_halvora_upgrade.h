#pragma once

// Everything of the halvora upgrade module.
#include "FirmwareVersion.h"
#include "DeviceID.h"
#include "VersionChecker.h"
#include "WebFetch.h"
#include "FirmwareDownloader.h"
#include "CustomFirmware.h"
#include "CustomSoundProgramming.h"
#include "UsageReport.h"
#include "FirmwareUpgrader.h"
#include "Upgrader.h"
