#pragma once

#include <halvora/core/include_halvora_core.h>
#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <functional>

namespace Halvora
{
// A custom click slot by its number: 1 to 4 for U.1 to U.4.
using CustomAudioClick = int;

// Slot n fills flash pages 96 + 8 × (n − 1) to 96 + 8 × (n − 1) + 7.
inline constexpr int firstCustomSoundPage = 96;
inline constexpr int pagesPerCustomSound = 8;

using SoundPageFiller = std::function<void (int pageIndex, BootloaderComm::PageWords& words)>;

// Page i of a slot as the device stores it: samples 512 × i to 512 × i + 511,
// two per word, the earlier sample in the low 16 bits.
void fillCustomSoundPage (const AudioClickProcessor& sound, int pageIndex, BootloaderComm::PageWords& words);

// Writes one slot into flash through a device already in its bootloader, page
// by page with a CRC check of every staged page. Returns an empty text on
// success, else the failure text; the device stays in its bootloader.
juce::String programCustomSound (BootloaderComm& comm,
                                 CustomAudioClick slot,
                                 const SoundPageFiller& fillPage,
                                 const std::function<bool()>& shouldCancel,
                                 const std::function<void (int pagesDone)>& progress);
}
