#pragma once

namespace VekoTest
{
// How many times this process has asked libusb for its device list. The code
// under test asks once for each search of the bus, so a search that finds
// nothing (a bootloader that never appears) can still be counted.
long usbListings();
}
