/*
 * Looks for the device over the bootloader, then normal USB commands, then MIDI, and keeps what it
 * finds in members that the other methods share: link, model, version code, serial number and port
 * path. The check for a still connected device repeats that search and compares the new values
 * with the old. The restart uses the stored link to choose its command, then polls until a
 * bootloader of the same model answers. A false result leaves its reason in errorText, except
 * where a stop request ended the restart.
 */
#include "FirmwareUpgrader.h"

namespace Halvora
{
bool FirmwareUpgrader::checkIfDeviceConnected (bool bootloaderOnly)
{
    // Cleared before the search, so a failed one cannot pass off an earlier device's identity as
    // current.
    linkKind = linkNone;
    deviceID = DeviceID();
    firmwareCode = FirmwareVersion::invalidCode;

    if (const auto found = bootloaderComm.isDeviceConnected(); found == BootloaderComm::disconnected)
    {
        errorText = noDeviceFoundText;
    }
    else if (found != BootloaderComm::success)
    {
        errorText = getErrorMsgForResult (bootloaderComm, found);
    }
    else
    {
        std::uint16_t model = 0;

        if (const auto result = bootloaderComm.getVersionOrID (BootloaderComm::BL_GetDeviceID, model); result != BootloaderComm::success)
        {
            errorText = getErrorMsgForResult (bootloaderComm, result);
        }
        else if (model != 1 && model != 16)
        {
            errorText = "Unknown device connected, please contact support";
        }
        else
        {
            deviceID = DeviceID (model);
            std::uint16_t code = 0;

            if (const auto versionResult = bootloaderComm.getVersionOrID (BootloaderComm::BL_GetVersion, code);
                versionResult != BootloaderComm::success)
            {
                errorText = getErrorMsgForResult (bootloaderComm, versionResult);
            }
            else
            {
                firmwareCode = code;
                // Set only after both model and version were read. If the version request fails,
                // the link stays linkNone and the search goes on below, unless bootloaderOnly is
                // set.
                linkKind = linkBootloader;
                serialNumber = bootloaderComm.link.LL_serialNumber();
            }
        }
    }

    // A bootloader error does not end a full search. After one that finds nothing, errorText comes
    // from MIDI, the last link tried; after a success it may still hold an earlier link's text.
    if (linkKind == linkNone && ! bootloaderOnly)
    {
        if (checkIfDeviceConnectedViaVekoCommands())
        {
            linkKind = linkNormalUsb;
            serialNumber = vekoCommands->LL_serialNumber();
        }
        else if (checkIfDeviceConnectedViaMIDI())
        {
            linkKind = linkMidi;
            serialNumber = {};
        }
    }

    if (linkKind == linkNone)
        serialNumber = {};

    // A MIDI link has neither port path nor serial number, so both stay empty for it.
    portPath = linkKind == linkNormalUsb    ? vekoCommands->LL_portPath()
               : linkKind == linkBootloader ? bootloaderComm.link.LL_portPath()
                                            : juce::String();

    return linkKind != linkNone;
}

bool FirmwareUpgrader::checkIfDeviceConnectedViaVekoCommands()
{
    if (! vekoCommands->isDeviceConnected())
    {
        errorText = noDeviceFoundText;
        return false;
    }

    using Action = LowLevelUSB::transmit_action;
    // One buffer serves both directions: the first word goes out as the request, then the two-word
    // reply overwrites it.
    std::uint32_t words[2] { 0x20, 0 };

    if (vekoCommands->sendOrReceiveData (words, 1, Action::send) == 0
        && vekoCommands->sendOrReceiveData (words, 2, Action::receive) == 0
        && words[0] == VekoCommands::acknowledged)
    {
        // The reply's second word holds the model in its low half and the version code in its high
        // half: 0x04000010 gives model 16 and code 0x0400.
        deviceID = DeviceID ((int) (words[1] & 0xFFFFu));
        firmwareCode = (std::uint16_t) (words[1] >> 16);
        return true;
    }

    errorText = "Failed to communicate with the device via USB, please try again and contact support";
    return false;
}

bool FirmwareUpgrader::checkIfDeviceConnectedViaMIDI()
{
    if (! midiLink.isDeviceConnected())
    {
        errorText = noDeviceFoundText;
        return false;
    }

    // The only identification that is asked twice: a MIDI reply can be lost.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (midiLink.getVersionAndDeviceID (firmwareCode, deviceID))
            return true;

    errorText = "Failed to communicate with the device via USB-MIDI";
    return false;
}

bool FirmwareUpgrader::checkIfDeviceIsStillConnected()
{
    // Copied first, because the new search overwrites these members. After a failure they describe
    // what was found now, not the earlier device.
    const auto previousID = deviceID;
    const auto previousCode = firmwareCode;
    const auto previousLink = linkKind;
    const auto previousSerial = serialNumber;
    const auto previousPort = portPath;

    const auto fail = [this] (const char* text) {
        errorText = text;
        return false;
    };

    if (! checkIfDeviceConnected (false))
        return fail ("The device was disconnected");

    // An empty earlier serial number, as over MIDI, proves nothing and is not compared. A known
    // one that is now empty counts as a change.
    if (previousSerial.isNotEmpty() && serialNumber != previousSerial)
        return fail ("The connected device changed - please start over");

    if (previousPort.isNotEmpty() && portPath != previousPort)
        return fail ("The connected device changed - please start over");

    if (deviceID != previousID)
        return fail ("The device has changed - please start over");

    if (firmwareCode != previousCode)
        return fail ("The device firmware version has changed - please start over");

    // Comes last, so a device that went from USB to MIDI is reported as changed instead if its
    // serial number or port was known.
    if (linkKind != previousLink)
        return fail ("The device was restarted unexpectedly - please start over");

    return true;
}

bool FirmwareUpgrader::restartInBtlModeIfNeeded()
{
    showProgress (0.0);

    if (linkKind == linkBootloader)
        return true;

    // The MIDI request gives no result to check here; whether it arrived shows only in the polling
    // below.
    if (linkKind == linkMidi)
    {
        midiLink.sendRestartToBootloader();
    }
    else if (! vekoCommands->restartToBootloader())
    {
        errorText = "Failed to communicate with the device over USB, please try again";
        return false;
    }

    for (int poll = 0; poll < restartPolls; ++poll)
    {
        wait (restartPollMs);

        if (shouldStop())
            return false;

        // 0, 0.02, 0.04, 0.06, 0.08, then unchanged until the device is found.
        if (poll < 5)
            showProgress (0.02 * poll);

        const auto found = bootloaderComm.isDeviceConnected();

        // Being disconnected is expected while the device restarts and costs one poll. Any other
        // failure ends the wait at once.
        if (found == BootloaderComm::disconnected)
            continue;

        if (found != BootloaderComm::success)
        {
            errorText = getErrorMsgForResult (bootloaderComm, found);
            return false;
        }

        // Kept before the next call, which resets deviceID. That call looks at the bootloader
        // alone, so a device still in normal mode cannot pass.
        const auto expectedModel = deviceID;

        if (! checkIfDeviceConnected (true))
            return false;

        if (deviceID != expectedModel)
        {
            errorText = "It seems the bootloader of your device is corrupt, please contact support";
            return false;
        }

        if (shouldStop())
            return false;

        showProgress (0.1);
        return true;
    }

    errorText = "Failed to connect to the device in bootloader mode, is your device showing 'rdy' or has a green light on?";
    return false;
}
}
