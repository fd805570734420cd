#pragma once

// The behaviour of a Veko's firmware and bootloader: packets in, reply packets
// out, settings memory, flash and mode changes. Nothing here knows about USB
// nodes or umockdev; the caller serialises access.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VirtualVeko
{
enum class Mode
{
    normal,
    bootloader
};

using SettingsImage = std::array<std::uint8_t, 176>;
using ClickSamples = std::array<std::int16_t, 4096>;
using FlashPage = std::array<std::uint32_t, 256>;

struct UsbId
{
    std::uint16_t vendor = 0x28E9;
    std::uint16_t product = 0xA1E4;
};

// What a virtual device is and holds when it is first plugged in.
struct Profile
{
    UsbId normalId;
    std::optional<UsbId> bootloaderId; // the normal ids when empty
    std::string serialNumber = "VK2-000001"; // empty: no serial-number string
    bool serialInBootloader = true; // the bootloader reports the serial number too
    std::uint16_t model = 16;
    std::uint16_t firmware = 0x0305; // 6.5
    Mode mode = Mode::normal;
    int bus = 1;
    std::vector<int> ports { 1 }; // port path below the root hub, outermost first
    SettingsImage settings {}; // EEPROM pages 0 to 10
    std::int16_t out2Delay = 0; // first value of EEPROM page 11
    std::array<std::optional<ClickSamples>, 4> clicks; // U.1 to U.4; erased when empty
    bool readsStoredSounds = true; // firmware answers the stored-sound chunk read
    int restartDelayMs = 300; // time off the bus during a restart
    bool configured = true; // configuration 1 is active when it appears
};

enum class FaultKind
{
    silence, // the command is lost: no reply, the host's read times out
    replyWord, // the command is refused with this one reply word
    shortReply, // the reply loses its last two bytes
    badComplement, // a value reply arrives without its complement half
    unplugInFlight, // no reply; the device leaves while the host waits for one
    unplugAfterReply // the normal reply, then the device leaves for good
};

// A fault armed on the commands it matches (the command byte of a normal-mode
// word is its low byte, of a bootloader frame its second byte), for example
// Fault::on (0x30, FaultKind::replyWord, 0xD7).repeat (2), or on one moment of
// a longer operation: Fault::atExchange (41, FaultKind::silence).
struct Fault
{
    FaultKind kind = FaultKind::silence;
    std::optional<Mode> mode; // either mode when empty
    std::optional<std::uint8_t> command; // any command when empty
    std::uint32_t word = 0; // the reply of FaultKind::replyWord
    int skip = 0; // matching commands let through first
    int count = 1; // matching commands hit; -1 for all
    // Only this command after the fault was armed (0 the next one), in either
    // mode and across restarts; other faults do not shift the count.
    std::optional<int> exchange;

    static Fault on (std::uint8_t commandByte, FaultKind faultKind, std::uint32_t replyWord = 0)
    {
        Fault fault;
        fault.kind = faultKind;
        fault.command = commandByte;
        fault.word = replyWord;
        return fault;
    }

    static Fault atExchange (int index, FaultKind faultKind, std::uint32_t replyWord = 0)
    {
        Fault fault;
        fault.kind = faultKind;
        fault.word = replyWord;
        fault.exchange = index;
        return fault;
    }

    Fault& inMode (Mode onlyIn)
    {
        mode = onlyIn;
        return *this;
    }
    Fault& after (int matches)
    {
        skip = matches;
        return *this;
    }
    Fault& repeat (int times)
    {
        count = times;
        return *this;
    }
};

// Leaving the bus after a reply has been read by the host.
enum class Departure
{
    none,
    restartNormal,
    restartBootloader,
    unplug
};

struct ReplyPacket
{
    std::vector<std::uint8_t> bytes;
    Departure departure = Departure::none; // when this packet is taken
};

class Firmware
{
public:
    static constexpr std::uint32_t normalAck = 0x10;
    static constexpr std::uint32_t normalNotUnderstood = 0x11;
    static constexpr std::uint32_t soundReadUnsupported = 0x20;
    static constexpr std::uint32_t pageCrcRejected = 0x32;
    static constexpr std::uint32_t pageRefused = 0x33;
    static constexpr std::uint32_t formatChangeRefused = 0x34;
    static constexpr std::uint32_t bootloaderRefusal = 0xE0;
    static constexpr int maxPacketSize = 64;
    static constexpr int flashPageCount = 128;
    static constexpr int firstClickPage = 96;

    explicit Firmware (const Profile& profile);

    // Starts running after a plug-in or restart. A bootloader without a stored
    // firmware version stays in the bootloader.
    void boot (Mode requested);

    Mode mode() const { return currentMode; }

    // One packet from the host on the mode's bulk OUT endpoint.
    void receive (std::span<const std::uint8_t> packet);

    // Reply packets waiting on the mode's bulk IN endpoint.
    std::deque<ReplyPacket> replies;

    // Set by FaultKind::unplugInFlight: leave once the host waits for a reply.
    bool vanishWhileHostWaits = false;

    // Set by FaultKind::silence until the next command: no reply will come.
    bool lastCommandLost = false;

    Profile identity; // ids, serial, model, port and switches; edited by "comes back changed"
    std::vector<Fault> faults;

    // Adds a fault; the exchange of Fault::atExchange counts from now.
    void arm (Fault fault);

    // Commands received from the host since the device was first plugged in.
    int commandsReceived = 0;

    // EEPROM pages 0 to 11 as stored, and the settings the firmware runs with
    // (taken from the EEPROM at boot).
    std::array<std::uint8_t, 12 * 16> eeprom {};
    SettingsImage activeSettings {};
    std::int16_t activeDelay = 0;

    std::array<FlashPage, flashPageCount> flash {};
    std::uint16_t storedVersion = 0xFFFF;
    std::uint16_t runningVersion = 0xFFFF;
    std::array<std::uint32_t, 4> initVector {};
    std::vector<std::uint32_t> programmedPageWords; // argument of every accepted 0x37, in order

    SettingsImage storedSettings() const;
    std::int16_t storedDelay() const;
    void storeSettings (const SettingsImage& image);
    void storeDelay (std::int16_t delay);

private:
    Mode currentMode = Mode::normal;
    FlashPage staging {};
    std::uint32_t stagedChunks = 0;
    bool stagedComplete = false;
    bool stagedVerified = false;

    struct Execution
    {
        std::vector<std::uint32_t> reply;
        std::vector<std::uint8_t> rawReply; // used instead of reply words when not empty
        Departure departure = Departure::none;
    };

    Execution runNormal (const std::vector<std::uint32_t>& words);
    Execution runBootloader (const std::vector<std::uint32_t>& words);
    std::optional<std::uint8_t> commandByte (const std::vector<std::uint32_t>& words) const;
    Fault* matchingFault (std::optional<std::uint8_t> command, int exchange);
    bool delaySupported() const;
};

// The device's CRC of 32-bit words: CRC-32/JAMCRC of their little-endian bytes.
std::uint32_t deviceCrc (std::span<const std::uint32_t> words);
}
