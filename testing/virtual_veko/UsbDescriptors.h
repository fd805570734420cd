#pragma once

// The descriptors and sysfs records of the virtual devices, as the kernel
// would expose them: a Veko in either mode, and the hubs above it.

#include "VekoFirmware.h"

#include <string>
#include <vector>

namespace VirtualVeko
{
struct DeviceDescriptors
{
    std::vector<std::uint8_t> device; // the 18-byte device descriptor
    std::vector<std::uint8_t> configuration; // configuration 1 with its interface and endpoints
    std::vector<std::string> strings; // string descriptors 1, 2, ...; empty ones are absent
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    int interfaceNumber = 0;
    std::uint8_t outEndpoint = 0; // 0 when the interface has no bulk pair
    std::uint8_t inEndpoint = 0;
    bool hub = false;
};

DeviceDescriptors vekoDescriptors (const Profile& identity, Mode mode);
DeviceDescriptors hubDescriptors (bool rootHub);

// The string descriptor with this index (0: the language list); empty when there is none.
std::vector<std::uint8_t> stringDescriptor (const DeviceDescriptors& descriptors, int index);

// What the sysfs attribute bConfigurationValue holds.
enum class ConfigurationAttribute
{
    active, // "1"
    unconfigured, // empty, as the kernel shows an unconfigured device
    unreadable // not a number: reading the active configuration fails
};

std::string configurationAttributeText (ConfigurationAttribute state);

// umockdev's record of one USB device node below /sys/devices.
std::string sysfsRecord (const std::string& devicePath, int bus, int devnum,
                         const DeviceDescriptors& descriptors, ConfigurationAttribute configuration);

// The record of the device's interface below it, as the kernel adds it once
// the device is configured.
std::string interfaceRecord (const std::string& devicePath, const DeviceDescriptors& descriptors);
}
