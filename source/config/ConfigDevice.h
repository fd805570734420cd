#pragma once

#include "config/Snapshot.h"
#include "config/StoredClick.h"

#include <halvora/core/include_halvora_core.h>
#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <span>

namespace VekoConfig
{
// Answers true once the worker thread has been told to exit.
using CancelCheck = std::function<bool()>;

// Receives the progress texts of a device operation.
using ProgressCallback = std::function<void (const juce::String&)>;

enum class WriteStatus : std::uint32_t; // defined with the settings write

// The check every settings or sound transfer makes first: one compatible device
// whose settings were read, in settings format 4 or 5.
bool settingsUsable (const Snapshot& snapshot);

// The settings format is newer than this tool knows (6 to 254).
bool newerSettingsFormat (const Snapshot& snapshot);

// MIDI Out 2 delays run from -999 to 999 (tenths of a millisecond).
constexpr bool validDelay (int delay) { return delay >= -999 && delay <= 999; }

// The stored MIDI Out 2 delay: the first signed 16-bit value of EEPROM page 11,
// 0 when it lies out of range.
int delayOfPage (std::span<const std::uint8_t, 16> page);

// The tool's normal-mode connection to the one attached device. It lives on the
// worker thread and is only ever touched there.
class ConfigDevice
{
public:
    // The sound-transfer modes: slot data written by mask, or all four slots erased.
    static constexpr int restoreSlots = 1;
    static constexpr int eraseAllSlots = 5;

    ConfigDevice() = default;

    ConfigDevice (const ConfigDevice&) = delete;
    ConfigDevice& operator= (const ConfigDevice&) = delete;

    // True when the device's identity was read. The settings may still be
    // unusable: callers look at compatible(), settingsUnchecked and byte 25.
    // With release the normal link is closed afterwards.
    bool identify (Snapshot& out, bool release);

    // identify with release, and when that fails, the identity as the firmware
    // upgrader's detection sees it (its getConnectedDeviceInfo), marked as
    // coming from that detection so that it is never compatible.
    template <typename Upgrader>
    bool identifyForUpdates (Snapshot& out, Upgrader& upgrader)
    {
        const auto remembered = cached;

        if (identify (out, true))
            return true;

        if (out.multiple)
            return false;

        const auto info = upgrader.getConnectedDeviceInfo();
        return adoptUpdateIdentity (out, remembered,
                                    { info.deviceID.id, info.firmwareVersion.code, info.portPath, info.serialNumber,
                                      info.inBootloader, info.legacyErrorData, info.severalDevices });
    }

    // Page 0 to 11 into 16 bytes; never opens the link. The destination is
    // untouched on failure. A device that does not answer ends the link and
    // the generation: it may have left, and one that comes back is a new unit.
    bool readPage (int page, std::span<std::uint8_t, 16> destination) { return fetchPage (page, destination) == PageRead::read; }

    // Identification plus every settings page. The link stays open on success.
    bool read (Snapshot& out);

    // Waits for the same device to come back after a restart.
    bool reconnect (const Snapshot& expected);

    void disconnect();

    // Slot 1 to 4 in 128 chunks; an empty text on success.
    juce::String readCustomClick (const Snapshot& expected, int slot, StoredClick& out, const CancelCheck& cancel);

    // Writes the slots of restore whose mask bit is set, or erases all four
    // (eraseAllSlots without restore), through the bootloader, then waits for
    // the device in normal mode. An empty text on success.
    juce::String sounds (const Snapshot& expected, int mode, Halvora::AudioClickProcessor& processor,
                         const CancelCheck& cancel, const ProgressCallback& progress,
                         const std::array<StoredClick, 4>* restore, std::uint32_t mask);

    // One settings page (0 to 10) with its CRC.
    WriteStatus writePage (int page, std::span<const std::uint8_t, 16> data);

    // Why the last identification or read did not give a usable device; empty when clean.
    const juce::String& getLastError() const { return lastError; }

    // The generation the connection holds now; 0 without a valid identity.
    std::uint64_t getGeneration() const { return cached.generation; }

    // A restarting device has restartWaitMs to come back, polled every 200 ms.
    // Tests poll more often, within the same time.
    static constexpr int restartWaitMs = 6000;
    void setRestartPollInterval (int milliseconds) { restartPollMs = milliseconds; }

private:
    friend struct SettingsWriteAccess;

    // What the firmware upgrader's detection reported.
    struct DetectedDevice
    {
        int deviceID;
        std::uint16_t firmwareCode;
        juce::String portPath, serialNumber;
        bool inBootloader, legacyErrorData, severalDevices;
    };

    // How a page read ended: with the page, with any other answer (or nothing
    // sent), or without an answer.
    enum class PageRead
    {
        read,
        refused,
        noAnswer
    };

    PageRead fetchPage (int page, std::span<std::uint8_t, 16> destination);
    bool adoptUpdateIdentity (Snapshot& out, const Snapshot& remembered, const DetectedDevice& info);
    bool failIdentity(); // closes the link and forgets the generation
    bool bootloaderIsUnit (const Snapshot& expected);
    int restartPolls() const { return (restartWaitMs + restartPollMs - 1) / restartPollMs; }

    Halvora::VekoCommands vekoCommands { true };
    Halvora::BootloaderComm bootloaderComm;
    Snapshot cached;
    std::uint64_t generationCounter = 0;
    juce::String lastError;
    int restartPollMs = 200;
};
}
