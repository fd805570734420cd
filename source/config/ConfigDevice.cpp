/*
 * Finds the one attached Veko, gives it an identity and reads its settings pages over USB.
 * identify checks that a single normal-mode device is there and keeps its generation number while
 * the unit stays the same. read builds on identify and fetches the remaining pages, and reconnect
 * repeats read until a restarted unit answers. The cached Snapshot links these calls: a changed
 * generation tells callers that the connection is no longer the one they saw, and dropping the
 * identity sets it to 0.
 */
#include "config/ConfigDevice.h"

namespace VekoConfig
{
namespace
{
using Action = Halvora::LowLevelUSB::transmit_action;

constexpr auto acknowledged = Halvora::VekoCommands::acknowledged;

const char* const connectOneText = "Connect one Veko in normal mode using USB.";
const char* const multipleText = "Multiple Vekos connected. Connect only one device at a time to use the tool.";
const char* const uncheckedText = "Could not check the Veko's saved settings. Reconnect and try again.";
const char* const delayUnreadText = "Could not read MIDI Out 2 delay. Reconnect and try again.";

std::uint8_t settingsFormat (const Snapshot& snapshot)
{
    return snapshot.image[settingsFormatByte];
}

Model modelOf (int id)
{
    // Any other id becomes model 0, so identify can still return an identity for a unit it does
    // not recognise.
    return id == 1 || id == 16 ? static_cast<Model> (id) : Model { 0 };
}
}

int delayOfPage (std::span<const std::uint8_t, 16> page)
{
    // Low byte first, then signed: 0x19 0xFC is -999 and kept, 0x18 0xFC is -1000 and becomes 0.
    const auto value = static_cast<std::int16_t> (page[0] | (page[1] << 8));
    return validDelay (value) ? value : 0;
}

bool settingsUsable (const Snapshot& snapshot)
{
    const auto format = settingsFormat (snapshot);
    return snapshot.compatible() && ! snapshot.settingsUnchecked && (format == 4 || format == 5);
}

bool newerSettingsFormat (const Snapshot& snapshot)
{
    const auto format = settingsFormat (snapshot);
    // 255 is left out, so identify calls it incompatible on a compatible unit and does not ask for
    // a newer tool.
    return format >= 6 && format <= 254;
}

void ConfigDevice::disconnect()
{
    vekoCommands.disconnect();
    // The other cached fields stay, but identify does not match against them at generation 0, so
    // even the same unit then gets a new generation.
    cached.generation = 0;
}

bool ConfigDevice::failIdentity()
{
    disconnect();
    return false;
}

ConfigDevice::PageRead ConfigDevice::fetchPage (int page, std::span<std::uint8_t, 16> destination)
{
    if (page < 0 || page > 11 || ! vekoCommands.connected)
        return PageRead::refused;

    // Page 11 is asked for with 0x40 + 0xB00 = 0xB40. The array then takes the answer: a status
    // word and 16 bytes in four words.
    std::uint32_t words[5] { 0x40u + static_cast<std::uint32_t> (page) * 256u };

    const auto sent = vekoCommands.sendOrReceiveData (words, 1, Action::send);
    // A failed send counts as 1, neither a full nor a short answer, so it ends the link just as
    // silence does.
    const auto received = sent == 0 ? vekoCommands.sendOrReceiveData (words, 5, Action::receive) : 1;

    // A refusal is shorter than a page: it still is an answer.
    const bool answered = received == 0
                          || (received == 3 && vekoCommands.lastLibusbCode == Halvora::LowLevelUSB::shortTransferCode);
    if (! answered)
    {
        disconnect();
        return PageRead::noAnswer;
    }

    if (received != 0 || words[0] != acknowledged)
        return PageRead::refused;

    // The destination is first written here, after the checks. Byte 6 comes from words[2], shifted
    // down by 16.
    for (size_t i = 0; i < 16; ++i)
        destination[i] = static_cast<std::uint8_t> (words[1 + i / 4] >> (8 * (i % 4)));

    return PageRead::read;
}

bool ConfigDevice::identify (Snapshot& out, bool release)
{
    out = Snapshot {};
    lastError = connectOneText;

    const bool normalFound = vekoCommands.isDeviceConnected();

    auto& bootloaderLink = bootloaderComm.link;
    bool bootloaderFound = false;

    if (! bootloaderLink.libusbUnavailable && bootloaderLink.refreshDeviceCounts())
        bootloaderFound = bootloaderLink.matchingInterfaceCount > 0;

    if (vekoCommands.supportedDeviceCount >= 2)
    {
        out.multiple = true;
        lastError = multipleText;
        return failIdentity();
    }

    // One unit in normal mode beside one in the bootloader also makes two devices.
    out.multiple = (normalFound && bootloaderFound) || bootloaderLink.matchingInterfaceCount >= 2;

    if (! normalFound || bootloaderFound || out.multiple)
    {
        if (out.multiple)
            lastError = multipleText;
        else if (bootloaderFound)
            lastError = "A Veko is in bootloader mode. Restart it in normal mode to configure it.";

        return failIdentity();
    }

    // Starting from the cached copy keeps the pages of an earlier read if the unit proves to be
    // the same.
    auto local = cached;

    std::uint32_t words[2] { 0x20 };

    if (! vekoCommands.connected
        || vekoCommands.sendOrReceiveData (words, 1, Action::send) != 0
        || vekoCommands.sendOrReceiveData (words, 2, Action::receive) != 0
        || words[0] != acknowledged)
    {
        lastError = "Could not read the Veko identity over USB.";
        return failIdentity();
    }

    // The low half is the model, the high half the firmware: 0x06050010 gives model 16 and
    // firmware 0x0605.
    const auto model = modelOf (static_cast<int> (words[1] & 0xFFFF));
    const auto firmware = static_cast<std::uint16_t> (words[1] >> 16);
    const auto portPath = vekoCommands.LL_portPath();
    const auto serialNumber = vekoCommands.LL_serialNumber();

    // An identity adopted from the upgrader does not match here, so a return to normal mode starts
    // a new generation.
    const bool sameUnit = cached.generation != 0 && ! cached.bootloader && cached.model == model
                          && cached.firmware == firmware && portPath == cached.portPath
                          && serialNumber == cached.serialNumber;

    if (! sameUnit)
    {
        // A blank snapshot keeps the old unit's settings out of the new identity. The counter is
        // raised before use, so 0 stays free to mean no valid identity.
        local = Snapshot {};
        local.generation = ++generationCounter;
        local.portPath = portPath;
        local.serialNumber = serialNumber;
    }

    local.bootloader = local.recoveryMode = local.legacyIdentity = false;
    local.model = model;
    local.firmware = firmware;
    lastError = {};

    // Taken before page 1 overwrites it; 0 means that no format was known, so there is no change
    // to detect.
    const auto previousFormat = settingsFormat (local);

    // Without an answer to the checks below the device may have left: the
    // identity ends here, so that a unit coming back is identified anew.
    const auto page1 = fetchPage (1, std::span<std::uint8_t, 16> (local.image.data() + 16, 16));

    if (page1 == PageRead::noAnswer)
    {
        lastError = uncheckedText;
        return failIdentity();
    }

    local.settingsUnchecked = page1 != PageRead::read;

    if (local.settingsUnchecked)
    {
        // The format of an earlier read must not outlive a refused page 1. A drop from 5 to 0 also
        // raises the generation below.
        local.image[settingsFormatByte] = 0;

        if (local.compatible())
            lastError = uncheckedText;
    }

    // A changed settings layout starts a new generation.
    if (previousFormat != 0 && previousFormat != settingsFormat (local))
        local.generation = ++generationCounter;

    local.out2Delay = 0;
    local.delayKnown = false;

    if (local.compatible() && ! local.settingsUnchecked && settingsFormat (local) == 5)
    {
        std::array<std::uint8_t, 16> page11 {};
        const auto delayPage = fetchPage (11, page11);
        // 0 acknowledged, 1 refused, 2 no answer.
        const auto query = delayPage == PageRead::read ? vekoCommands.midiOut2Delay (std::nullopt) : 1;

        if (delayPage == PageRead::noAnswer || query == 2)
        {
            lastError = delayUnreadText;
            return failIdentity();
        }

        if (delayPage == PageRead::read)
        {
            local.out2Delay = delayOfPage (page11);
            // A refused query keeps the stored delay but does not mark it as known.
            local.delayKnown = query == 0;
        }
        else
        {
            local.settingsUnchecked = true;
            lastError = delayUnreadText;
        }
    }

    if (newerSettingsFormat (local))
        lastError = "This Veko requires a newer version of the Halvora Config Tool.";
    else if (local.compatible() && lastError.isEmpty() && ! settingsUsable (local))
        lastError = "The Veko's saved settings are incompatible. Use Upgrade firmware to recover.";

    out = local;
    cached = local;

    if (release)
        vekoCommands.disconnect();

    return true;
}

bool ConfigDevice::adoptUpdateIdentity (Snapshot& out, const Snapshot& remembered, const DetectedDevice& info)
{
    if (info.severalDevices)
    {
        out.multiple = true;
        lastError = multipleText;
        return false;
    }

    // lastError keeps the text of the identify that failed before this call.
    if (info.deviceID != 1 && info.deviceID != 16)
        return false;

    Snapshot local;
    local.model = static_cast<Model> (info.deviceID);
    local.firmware = info.firmwareCode;
    local.portPath = info.portPath;
    local.serialNumber = info.serialNumber;
    local.bootloader = true;
    local.recoveryMode = info.inBootloader;
    local.legacyIdentity = info.legacyErrorData;

    // remembered was copied before identify ran, because a failing identify zeroes the generation
    // in cached.
    const bool sameUnit = remembered.generation != 0 && remembered.bootloader
                          && remembered.model == local.model && remembered.firmware == local.firmware
                          && remembered.serialNumber == local.serialNumber && remembered.portPath == local.portPath
                          && remembered.recoveryMode == local.recoveryMode
                          && remembered.legacyIdentity == local.legacyIdentity;

    local.generation = sameUnit ? remembered.generation : ++generationCounter;

    out = local;
    cached = local;
    lastError = {};
    return true;
}

bool ConfigDevice::read (Snapshot& out)
{
    Snapshot local;

    if (! identify (local, false))
        return false;

    // Set before the other pages are read, so a caller that gets false can still see the identity.
    out = local;

    if (newerSettingsFormat (local) || local.settingsUnchecked)
    {
        // The unit is known, so its generation stays and just the link is closed.
        vekoCommands.disconnect();
        return false;
    }

    for (int page = 0; page <= 10; ++page)
    {
        if (page == 1)
            continue; // identify has just read it

        // Page 2 lands at bytes 32 to 47. Pages gather in local, so a failure midway puts no
        // partly refreshed image in cached.
        if (! readPage (page, std::span<std::uint8_t, 16> (local.image.data() + 16 * page, 16)))
        {
            lastError = "Could not read the saved settings.";
            return failIdentity();
        }
    }

    lastError = {};
    out = local;
    cached = local;
    return true;
}

bool ConfigDevice::reconnect (const Snapshot& expected)
{
    // The default interval gives 6000 / 200 = 30 tries; time spent inside read comes on top.
    for (int attempt = 0; attempt < restartPolls(); ++attempt)
    {
        juce::Thread::sleep (restartPollMs);

        Snapshot fresh;

        if (! read (fresh))
            continue;

        // Generations are not compared, since a unit whose link was dropped comes back with a new
        // one.
        bool sameDevice = fresh.model == expected.model && fresh.firmware == expected.firmware
                          && settingsUsable (fresh);

        // A serial number outranks the port path; with neither, nothing proves that this is the
        // same unit.
        if (expected.serialNumber.isNotEmpty())
            sameDevice = sameDevice && fresh.serialNumber == expected.serialNumber;
        else if (expected.portPath.isNotEmpty())
            sameDevice = sameDevice && fresh.portPath == expected.portPath;
        else
            sameDevice = false;

        if (sameDevice)
            return true;

        // The first unit that can be read decides, so a wrong one ends the wait early.
        break;
    }

    lastError = "Could not verify the same Veko after restart.";
    // Also drops a wrong unit that read has just cached.
    return failIdentity();
}
}
