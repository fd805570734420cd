/*
 * Decides from a device's state, model and firmware code whether the tool can configure it, and
 * which firmware message to show. Both answers rest on the same minimum version.
 */
#include "config/Snapshot.h"

namespace VekoConfig
{
namespace
{
Halvora::FirmwareVersion versionOf (std::uint16_t code)
{
    Halvora::FirmwareVersion version;
    version.initFromBlob (code);
    return version;
}
}

bool Snapshot::compatible() const
{
    return ! multiple && ! bootloader && (model == 1 || model == 16)
           && supportsConfiguration (versionOf (firmware));
}

bool supportsConfiguration (const Halvora::FirmwareVersion& firmware)
{
    static const Halvora::FirmwareVersion minimum ("6.5-alpha");
    return firmware.isValid() && firmware >= minimum;
}

juce::String firmwareAdvice (std::uint16_t deviceFirmware, const Halvora::FirmwareVersion& latest)
{
    const auto device = versionOf (deviceFirmware);

    // An invalid device version also ends here, because supportsConfiguration demands a valid one.
    if (! supportsConfiguration (device))
        return "This tool works with Firmware 6.5 and newer. Use Upgrade firmware to update it here.";

    // Without a valid latest version there is nothing to offer.
    if (! latest.isValid() || latest <= device)
        return {};

    return "Firmware " + latest.text + " is available. Use Upgrade firmware.";
}
}
