#pragma once

#include <juce_core/juce_core.h>
#include <libusb.h>

#include <array>
#include <cstdint>

namespace Halvora
{
struct SupportedDeviceId
{
    std::uint16_t vendorId;
    std::uint16_t productId;
};

// Every (vendor, product) pair a Veko answers with, in either mode, in scan order.
inline constexpr std::array<SupportedDeviceId, 5> SUPPORTED_DEVICE_IDS { {
    { 0x28E9, 0xA1E4 },
    { 0x28E9, 0x57B0 },
    { 0x39D3, 0x0012 },
    { 0x28E9, 0x57A0 },
    { 0x39D3, 0x0011 },
} };

// The raw libusb link to one Veko: finds a supported device whose vendor
// interface carries this link's bulk endpoints, opens and claims it, and moves
// blocks of 32-bit little-endian words with a fixed time-out.
//
// Transfer results: 0 all bytes moved, 1 not connected or the device has gone
// (the link is dropped), 2 time-out (the link stays open), 3 anything else.
class LowLevelUSB
{
public:
    enum class transmit_action
    {
        send = 0,
        receive = 1
    };

    // How long one transfer waits for the device.
    static constexpr unsigned int transferTimeoutMs = 1000;
    static constexpr int shortTransferCode = -99;

    LowLevelUSB (int wantedInterface, bool setConfiguration, std::uint8_t outEndpoint, std::uint8_t inEndpoint);
    ~LowLevelUSB();

    LowLevelUSB (const LowLevelUSB&) = delete;
    LowLevelUSB& operator= (const LowLevelUSB&) = delete;

    // Opens the first supported device with a matching interface; 0 or the libusb code.
    int LL_connect();

    // Bus number and port numbers, outermost first ("20.1.3"); empty without an open device.
    juce::String LL_portPath() const;

    // The device's serial-number string; empty when it has none or it cannot be read.
    juce::String LL_serialNumber() const;

    // Scans a device list: counts supported devices and those with a matching
    // interface, and returns the first of the latter (its interface number goes
    // to foundInterface when given), or nullptr.
    libusb_device* refreshDeviceFoundCount_internal (libusb_device** list, ssize_t length, int* foundInterface);

    // Lists and scans the bus so that the two device counts describe it. True
    // when the listing worked and the scan ended with lastLibusbCode 0.
    bool refreshDeviceCounts();

    int sendOrReceiveData (std::uint32_t* words, int count, transmit_action action);

    // Releases the claimed interface and closes the handle; `connected` is left alone.
    void closeHandle();

    // Marks the link unusable and closes what libusb holds for it.
    void dropLink();

    libusb_device_handle* handle = nullptr;
    bool libusbUnavailable = false;
    int matchingInterfaceCount = 0;
    int supportedDeviceCount = 0;
    int lastLibusbCode = 0;
    const int wantedInterface;
    int claimedInterface = -1;
    const bool setConfiguration;
    const std::uint8_t outEndpoint;
    const std::uint8_t inEndpoint;
    bool connected = false;

private:
    bool offersMatchingInterface (libusb_device* device, int& interfaceNumber);
};
}
