/*
 * Turns one identification by the firmware upgrader into a self-contained record and decides
 * whether more than one device seems to be attached. The link that answered selects how further
 * devices are looked for. The values are copied out of the upgrader first, and the USB links are
 * closed last, on success and failure alike.
 */
#include "Upgrader.h"

namespace Halvora
{
Upgrader::Upgrader (std::unique_ptr<FirmwareUpgrader> upgrader)
    : firmwareUpgrader (std::move (upgrader))
{
}

Upgrader::device_info Upgrader::getConnectedDeviceInfo()
{
    auto& fw = *firmwareUpgrader;
    device_info info;

    if (fw.checkIfDeviceConnected (false))
    {
        info.deviceID = fw.deviceID;
        info.serialNumber = fw.serialNumber;
        info.portPath = fw.portPath;
        info.firmwareVersion.initFromBlob (fw.firmwareCode);
        info.inBootloader = fw.linkKind == FirmwareUpgrader::linkBootloader;
        info.legacyErrorData = fw.linkKind == FirmwareUpgrader::linkMidi && fw.midiLink.connected
                               && fw.midiLink.versionValid && fw.midiLink.errorDataRead;

        switch (fw.linkKind)
        {
            case FirmwareUpgrader::linkNormalUsb:
                // USB answered before MIDI was tried, so the MIDI ports are looked up here before
                // their count is read.
                info.severalDevices = fw.vekoCommands->supportedDeviceCount > 1
                                      || (fw.midiLink.isDeviceConnected() && fw.midiLink.matchingPortCount > 1);
                break;

            // The extra checks rewrite the record's model and firmware; info keeps the bootloader's.
            case FirmwareUpgrader::linkBootloader:
                // One device cannot be in its bootloader and in normal mode at once, so an answer
                // on either other link means a second one.
                info.severalDevices = fw.bootloaderComm.link.matchingInterfaceCount > 1
                                      || fw.checkIfDeviceConnectedViaVekoCommands()
                                      || fw.checkIfDeviceConnectedViaMIDI();
                break;

            default:
                info.severalDevices = fw.midiLink.matchingPortCount > 1;
                break;
        }
    }
    else
    {
        info.otherError = fw.errorText != FirmwareUpgrader::noDeviceFoundText;
    }

    fw.disconnectUsbLinks();
    return info;
}
}
