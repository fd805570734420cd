/*
 * Finds a supported device through libusb, claims its interface and moves blocks of words over two
 * bulk endpoints. Connecting lists the bus, scans for the first device with a matching interface,
 * then opens it and claims that interface. The handle, the claimed interface number and
 * lastLibusbCode are shared by these steps. LL_connect leaves the connected flag alone: the caller
 * must set it after a successful connect, since sendOrReceiveData refuses to work without it.
 */
#include "LowLevelUSB.h"

#include <cstring>
#include <vector>

namespace Halvora
{
namespace
{
bool isSupportedDevice (const libusb_device_descriptor& descriptor)
{
    for (const auto& id : SUPPORTED_DEVICE_IDS)
        if (descriptor.idVendor == id.vendorId && descriptor.idProduct == id.productId)
            return true;

    return false;
}
}

LowLevelUSB::LowLevelUSB (int wanted, bool setConfig, std::uint8_t outAddress, std::uint8_t inAddress)
    : wantedInterface (wanted),
      setConfiguration (setConfig),
      outEndpoint (outAddress),
      inEndpoint (inAddress)
{
    // The null argument selects libusb's shared default context, which counts its users, so each
    // successful init needs one libusb_exit. The destructor skips the exit when this call failed.
    lastLibusbCode = libusb_init (nullptr);
    libusbUnavailable = lastLibusbCode != 0;
}

LowLevelUSB::~LowLevelUSB()
{
    if (libusbUnavailable)
        return;

    closeHandle();
    libusb_exit (nullptr);
}

bool LowLevelUSB::offersMatchingInterface (libusb_device* device, int& interfaceNumber)
{
    libusb_config_descriptor* config = nullptr;
    // Nothing is allocated when this fails. The nonzero code outlasts the scan, so
    // refreshDeviceCounts returns false even if a later device matches.
    const int code = libusb_get_active_config_descriptor (device, &config);

    if (code != 0)
    {
        lastLibusbCode = code;
        return false;
    }

    bool found = false;

    for (int i = 0; i < config->bNumInterfaces && ! found; ++i)
    {
        const auto& usbInterface = config->interface[i];

        for (int a = 0; a < usbInterface.num_altsetting && ! found; ++a)
        {
            const auto& setting = usbInterface.altsetting[a];

            if (setting.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC || setting.bNumEndpoints < 2)
                continue;

            if (wantedInterface >= 0 && setting.bInterfaceNumber != wantedInterface)
                continue;

            // Both flags start afresh for each alternate setting, so an OUT endpoint in one and an
            // IN endpoint in another do not add up to a match.
            bool hasOut = false, hasIn = false;

            for (int e = 0; e < setting.bNumEndpoints; ++e)
            {
                const auto& endpoint = setting.endpoint[e];

                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;

                // The address carries the direction in its top bit: 0x03 is endpoint 3 OUT, 0x83
                // is endpoint 3 IN.
                hasOut = hasOut || endpoint.bEndpointAddress == outEndpoint;
                hasIn = hasIn || endpoint.bEndpointAddress == inEndpoint;
            }

            if (hasOut && hasIn)
            {
                found = true;
                interfaceNumber = setting.bInterfaceNumber;
            }
        }
    }

    libusb_free_config_descriptor (config);
    return found;
}

libusb_device* LowLevelUSB::refreshDeviceFoundCount_internal (libusb_device** list, ssize_t length, int* foundInterface)
{
    supportedDeviceCount = 0;
    matchingInterfaceCount = 0;
    // Also wipes the list length that refreshDeviceCounts stores here: 6 listed devices would
    // otherwise leave a 6 that reads as a failure.
    lastLibusbCode = 0;

    if (foundInterface != nullptr)
        *foundInterface = -1;

    libusb_device* found = nullptr;

    for (ssize_t i = 0; i < length; ++i)
    {
        libusb_device_descriptor descriptor {};
        const int code = libusb_get_device_descriptor (list[i], &descriptor);

        if (code != 0)
        {
            lastLibusbCode = code;
            return nullptr;
        }

        if (! isSupportedDevice (descriptor))
            continue;

        ++supportedDeviceCount;

        int interfaceNumber = -1;

        if (! offersMatchingInterface (list[i], interfaceNumber))
            continue;

        ++matchingInterfaceCount;

        // Later matches are counted but do not replace the first: with two matching devices the
        // count is 2 and the earlier one in the list is returned.
        if (found == nullptr)
        {
            found = list[i];

            if (foundInterface != nullptr)
                *foundInterface = interfaceNumber;
        }
    }

    return found;
}

bool LowLevelUSB::refreshDeviceCounts()
{
    libusb_device** list = nullptr;
    const auto length = libusb_get_device_list (nullptr, &list);
    lastLibusbCode = (int) length;

    if (length < 0)
        return false;

    refreshDeviceFoundCount_internal (list, length, nullptr);
    libusb_free_device_list (list, 1);
    return lastLibusbCode == 0;
}

int LowLevelUSB::LL_connect()
{
    if (handle != nullptr && ! libusbUnavailable)
        closeHandle();

    libusb_device** list = nullptr;
    const auto length = libusb_get_device_list (nullptr, &list);

    if (length < 0)
    {
        lastLibusbCode = (int) length;
        return lastLibusbCode;
    }

    int interfaceNumber = -1;
    auto* device = refreshDeviceFoundCount_internal (list, length, &interfaceNumber);

    if (device == nullptr || interfaceNumber < 0)
    {
        libusb_free_device_list (list, 1);
        // A clean scan without a match has code 0, which would tell the caller that the link is
        // open, so a fixed error is returned instead.
        return lastLibusbCode != 0 ? lastLibusbCode : LIBUSB_ERROR_NO_DEVICE;
    }

    // The device pointer belongs to the list. Opening takes a reference of its own, so the list
    // may be released only after this call.
    lastLibusbCode = libusb_open (device, &handle);
    libusb_free_device_list (list, 1);

    if (lastLibusbCode != 0)
    {
        handle = nullptr;
        return lastLibusbCode;
    }

    // Linux refuses a configuration change while any interface is claimed, so
    // the configuration is chosen first, and only when it is not already active.
    if (setConfiguration)
    {
        int active = 0;
        lastLibusbCode = libusb_get_configuration (handle, &active);

        if (lastLibusbCode == 0 && active != 1)
            lastLibusbCode = libusb_set_configuration (handle, 1);

        if (lastLibusbCode != 0)
        {
            closeHandle();
            return lastLibusbCode;
        }
    }

    lastLibusbCode = libusb_claim_interface (handle, interfaceNumber);

    if (lastLibusbCode != 0)
    {
        closeHandle();
        return lastLibusbCode;
    }

    // Recorded only after the claim succeeded, because closeHandle releases the interface whose
    // number stands here.
    claimedInterface = interfaceNumber;
    return 0;
}

juce::String LowLevelUSB::LL_portPath() const
{
    if (handle == nullptr)
        return {};

    auto* device = libusb_get_device (handle);
    std::uint8_t ports[8] {};
    const int levels = libusb_get_port_numbers (device, ports, (int) std::size (ports));

    if (levels < 1 || levels > (int) std::size (ports))
        return {};

    juce::String path ((int) libusb_get_bus_number (device));

    for (int i = 0; i < levels; ++i)
        path << "." << (int) ports[i];

    return path;
}

juce::String LowLevelUSB::LL_serialNumber() const
{
    if (handle == nullptr)
        return {};

    libusb_device_descriptor descriptor {};

    if (libusb_get_device_descriptor (libusb_get_device (handle), &descriptor) != 0 || descriptor.iSerialNumber == 0)
        return {};

    unsigned char text[64] {};
    const int length = libusb_get_string_descriptor_ascii (handle, descriptor.iSerialNumber, text, (int) sizeof (text));

    if (length <= 0 || text[0] == 0)
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text), length);
}

int LowLevelUSB::sendOrReceiveData (std::uint32_t* words, int count, transmit_action action)
{
    if (libusbUnavailable)
        return 3;

    if (! connected)
        return 1;

    // closeHandle alone leaves connected set, so the flag can outlive the handle; dropLink brings
    // the two back in step.
    if (handle == nullptr)
    {
        dropLink();
        return 1;
    }

    const int byteCount = count * 4;
    std::vector<unsigned char> bytes ((size_t) byteCount);

    if (action == transmit_action::send)
    {
        for (int i = 0; i < count; ++i)
        {
            // Words travel low byte first whatever the host's byte order: 0x01000071 goes out as
            // 71 00 00 01.
            const auto wireWord = juce::ByteOrder::swapIfBigEndian (words[i]);
            std::memcpy (bytes.data() + 4 * i, &wireWord, 4);
        }
    }

    int moved = 0;
    const auto endpoint = action == transmit_action::send ? outEndpoint : inEndpoint;
    lastLibusbCode = libusb_bulk_transfer (handle, endpoint, bytes.data(), byteCount, &moved, transferTimeoutMs);

    // Runs before the result is judged, so whole words that arrived ahead of a time-out are stored
    // too. With 10 of 20 bytes moved, words 0 and 1 are replaced and the rest keep their old
    // values.
    if (action == transmit_action::receive)
        for (int i = 0; i < moved / 4; ++i)
            words[i] = juce::ByteOrder::littleEndianInt (bytes.data() + 4 * i);

    switch (lastLibusbCode)
    {
        case 0:
            // libusb can report success for a transfer the device ended early. A 5-word read that
            // brings 16 of 20 bytes becomes shortTransferCode and result 3.
            if (moved < byteCount)
            {
                lastLibusbCode = shortTransferCode;
                return 3;
            }
            return 0;

        case LIBUSB_ERROR_TIMEOUT:
            return 2;

        case LIBUSB_ERROR_NO_DEVICE:
            dropLink();
            return 1;

        default:
            return 3;
    }
}

void LowLevelUSB::closeHandle()
{
    if (handle != nullptr)
    {
        // Releasing needs the open handle, so it comes before the close. The number is still -1
        // when connecting failed before the claim.
        if (claimedInterface >= 0)
            libusb_release_interface (handle, claimedInterface);

        libusb_close (handle);
    }

    handle = nullptr;
    claimedInterface = -1;
}

void LowLevelUSB::dropLink()
{
    connected = false;

    if (! libusbUnavailable)
        closeHandle();
}
}
