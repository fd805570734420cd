/*
 * Builds the USB descriptors of a virtual Veko and of the hubs above it, and turns them into the
 * record text umockdev loads. The descriptor builders fill a DeviceDescriptors byte by byte, and
 * the record functions then read fields back out of those bytes by fixed offsets, so the layout of
 * the one and the offsets of the other must change together. The string list is tied in the same
 * way to the string indexes inside the device descriptor. The functions keep no state between
 * calls.
 */
#include "UsbDescriptors.h"

#include <cstdio>

namespace VirtualVeko
{
namespace
{
// USB sends 16-bit fields low byte first: 0x0200 is appended as 00 02.
void put16 (std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back ((std::uint8_t) value);
    bytes.push_back ((std::uint8_t) (value >> 8));
}

std::vector<std::uint8_t> deviceDescriptor (std::uint8_t deviceClass, std::uint16_t vendor, std::uint16_t product,
                                            std::uint16_t release, std::uint8_t serialIndex)
{
    // The leading 18 is the total length, so the appended parts must add up to it: 2 + 2 + 4 + 6 +
    // 4. sysfsRecord reads the class at offset 4, the packet size at 7 and the release at 12 and
    // 13.
    std::vector<std::uint8_t> bytes { 18, 1 };
    put16 (bytes, 0x0200);
    bytes.insert (bytes.end(), { deviceClass, 0, 0, 64 });
    put16 (bytes, vendor);
    put16 (bytes, product);
    put16 (bytes, release);
    // Manufacturer and product are string indexes 1 and 2, which makes the first two entries of
    // the string list mandatory. Index 0 for the serial means there is none. The last byte is the
    // number of configurations.
    bytes.insert (bytes.end(), { 1, 2, serialIndex, 1 });
    return bytes;
}

std::vector<std::uint8_t> configurationDescriptor (std::uint8_t interfaceClass,
                                                   const std::vector<std::vector<std::uint8_t>>& endpoints)
{
    // Bytes 2 and 3 hold the total length and stay 0 until all endpoints are appended. The
    // interface descriptor must follow directly at offset 9, where interfaceRecord looks for it.
    std::vector<std::uint8_t> bytes { 9, 2, 0, 0, 1, 1, 0, 0x80, 50 };
    bytes.insert (bytes.end(), { 9, 4, 0, 0, (std::uint8_t) endpoints.size(), interfaceClass, 0, 0, 0 });

    for (const auto& endpoint : endpoints)
        bytes.insert (bytes.end(), endpoint.begin(), endpoint.end());

    // The total covers the whole block: two bulk endpoints give 9 + 9 + 7 + 7 = 32, stored as 20
    // 00.
    bytes[2] = (std::uint8_t) bytes.size();
    bytes[3] = (std::uint8_t) (bytes.size() >> 8);
    return bytes;
}

std::vector<std::uint8_t> bulkEndpoint (std::uint8_t address)
{
    // Type 2 is bulk. The packet size is written as a low byte and a fixed high byte of 0, so it
    // must stay below 256.
    return { 7, 5, address, 2, Firmware::maxPacketSize, 0, 0 };
}

std::string hex (const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Two digits and the terminating zero.
    char digits[3];

    for (auto byte : bytes)
    {
        std::snprintf (digits, sizeof (digits), "%02x", byte);
        text += digits;
    }

    return text;
}
}

DeviceDescriptors vekoDescriptors (const Profile& identity, Mode mode)
{
    DeviceDescriptors d;
    const bool bootloader = mode == Mode::bootloader;
    // A bootloader without an id of its own appears under the normal id.
    const auto id = bootloader && identity.bootloaderId.has_value() ? *identity.bootloaderId : identity.normalId;
    // This one flag decides both the serial index in the device descriptor and the third string
    // below; if they disagreed, the host would be pointed at a string that does not exist.
    const bool hasSerial = ! identity.serialNumber.empty() && (! bootloader || identity.serialInBootloader);

    d.vendor = id.vendor;
    d.product = id.product;
    // Bit 0x80 marks the IN direction; the usbfs side tells sending from receiving by it.
    d.outEndpoint = bootloader ? 0x01 : 0x03;
    d.inEndpoint = bootloader ? 0x81 : 0x83;
    d.device = deviceDescriptor (0, id.vendor, id.product, bootloader ? 0x0001 : 0x0100, hasSerial ? 3 : 0);
    d.configuration = configurationDescriptor (0xFF, { bulkEndpoint (d.outEndpoint), bulkEndpoint (d.inEndpoint) });

    const std::string product = identity.model == 1 ? "Korvelin" : identity.model == 16 ? "Veko II"
                                                                                        : "Veko";
    // The order is fixed: sysfsRecord takes entry 0 as manufacturer, 1 as product and 2, if there,
    // as serial.
    d.strings = { "Halvora", bootloader ? product + " Bootloader" : product };

    if (hasSerial)
        d.strings.push_back (identity.serialNumber);

    return d;
}

DeviceDescriptors hubDescriptors (bool rootHub)
{
    DeviceDescriptors d;
    d.hub = true;
    d.vendor = rootHub ? 0x1D6B : 0x05E3;
    d.product = rootHub ? 0x0002 : 0x0608;
    d.device = deviceDescriptor (9, d.vendor, d.product, rootHub ? 0x0601 : 0x6060, 0);
    // A hub has a single interrupt IN endpoint. The bulk endpoint fields keep their 0, which marks
    // an interface without a bulk pair.
    d.configuration = configurationDescriptor (9, { { 7, 5, 0x81, 3, 4, 0, 12 } });
    d.strings = { rootHub ? "Linux Foundation" : "Generic", rootHub ? "EHCI Host Controller" : "USB2.0 Hub" };
    return d;
}

std::vector<std::uint8_t> stringDescriptor (const DeviceDescriptors& descriptors, int index)
{
    if (index == 0)
        return { 4, 3, 0x09, 0x04 };

    if (index < 1 || index > (int) descriptors.strings.size())
        return {};

    const auto& text = descriptors.strings[(size_t) index - 1];
    // The text goes out as UTF-16, low byte first, so each character takes two bytes: "Veko" gives
    // a length of 2 + 2 * 4 = 10. The length is a single byte, which limits a text to 126
    // characters.
    std::vector<std::uint8_t> bytes { (std::uint8_t) (2 + 2 * text.size()), 3 };

    for (char c : text)
        bytes.insert (bytes.end(), { (std::uint8_t) c, 0 });

    return bytes;
}

std::string configurationAttributeText (ConfigurationAttribute state)
{
    switch (state)
    {
        case ConfigurationAttribute::active: return "1\n";
        case ConfigurationAttribute::unconfigured: return "";
        case ConfigurationAttribute::unreadable: return "x\n";
    }

    return "";
}

std::string sysfsRecord (const std::string& devicePath, int bus, int devnum,
                         const DeviceDescriptors& d, ConfigurationAttribute configuration)
{
    char node[32];
    // For bus 1 and device 4 this is bus/usb/001/004. The fixed offsets 8 and 12 used below pick
    // out 001 and 004, which holds for numbers of up to three digits.
    std::snprintf (node, sizeof (node), "bus/usb/%03d/%03d", bus, devnum);
    char ids[64];
    // A line break inside an attribute value is written as backslash and n; the real line break
    // ends the record line.
    std::snprintf (ids, sizeof (ids), "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", d.vendor, d.product);

    // An unescaped line break in the attribute text would end the record line early. An
    // unconfigured device gives an empty value.
    const auto escaped = [] (const std::string& text) {
        std::string out;

        for (char c : text)
            out += c == '\n' ? std::string ("\\n") : std::string (1, c);

        return out;
    };

    std::string record;
    record += "P: " + devicePath + "\n";
    record += std::string ("N: ") + node + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    record += std::string ("E: DEVNAME=/dev/") + node + "\n";
    record += "E: BUSNUM=" + std::string (node + 8, 3) + "\nE: DEVNUM=" + std::string (node + 12, 3) + "\n";
    record += "A: busnum=" + std::to_string (bus) + "\\n\n";
    record += "A: devnum=" + std::to_string (devnum) + "\\n\n";
    record += "A: speed=" + std::string (d.hub ? "480" : "12") + "\\n\n";
    record += "A: bConfigurationValue=" + escaped (configurationAttributeText (configuration)) + "\n";
    record += ids;

    char numbers[320];
    // The release is stored low byte first but shown high byte first, hence offset 13 before 12:
    // 0x0100 appears as 0100.
    std::snprintf (numbers, sizeof (numbers),
                   "A: bDeviceClass=%02x\\n\nA: bDeviceSubClass=00\\n\nA: bDeviceProtocol=00\\n\n"
                   "A: bMaxPacketSize0=%d\\n\nA: bNumConfigurations=1\\n\nA: bNumInterfaces= 1\\n\n"
                   "A: bcdDevice=%02x%02x\\n\nA: bmAttributes=%02x\\n\nA: version= 2.00\\n\n"
                   "A: maxchild=%d\\n\nA: configuration=\\n\nA: rx_lanes=1\\n\nA: tx_lanes=1\\n\n",
                   d.device[4], d.device[7], d.device[13], d.device[12], d.configuration[7], d.hub ? 4 : 0);
    record += numbers;
    record += "A: manufacturer=" + d.strings[0] + "\\n\n";
    record += "A: product=" + d.strings[1] + "\\n\n";

    if (d.strings.size() > 2)
        record += "A: serial=" + d.strings[2] + "\\n\n";

    // An H line carries binary content as hex digits. The device descriptor comes first and the
    // configuration follows without a gap, as in the kernel's descriptors file.
    record += "H: descriptors=" + hex (d.device) + hex (d.configuration) + "\n";
    return record;
}

std::string interfaceRecord (const std::string& devicePath, const DeviceDescriptors& d)
{
    // Skips the 9 bytes of the configuration header, so that i[2] is the interface number, i[4]
    // the endpoint count and i[5] the class.
    const auto* i = d.configuration.data() + 9;
    const auto name = devicePath.substr (devicePath.rfind ('/') + 1);
    // The kernel names the interface of root hub usb1 1-0:1.0, while a device 1-1 simply gets
    // 1-1:1.0.
    const auto prefix = name.rfind ("usb", 0) == 0 ? name.substr (3) + "-0" : name;

    char text[512];
    // INTERFACE is decimal while the attributes are hex: a Veko's class 0xFF gives 255/0/0 and ff.
    std::snprintf (text, sizeof (text),
                   "P: %s/%s:1.%d\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=%d/%d/%d\n"
                   "A: bInterfaceNumber=%02x\\n\nA: bAlternateSetting= %d\\n\nA: bNumEndpoints=%02x\\n\n"
                   "A: bInterfaceClass=%02x\\n\nA: bInterfaceSubClass=%02x\\n\nA: bInterfaceProtocol=%02x\\n\n",
                   devicePath.c_str(), prefix.c_str(), i[2], i[5], i[6], i[7], i[2], i[3], i[4], i[5], i[6], i[7]);
    return text;
}
}
