#pragma once

// A testbed of virtual Vekos on an emulated USB bus. Under umockdev's preload
// (umockdev-wrapper) the real libusb of this process and of its child
// processes finds the devices, opens them and talks to them as to real ones.
//
// A test creates one Testbed before any USB link, adds devices from profiles,
// drives the product code, and reads the transfer log and the devices' memory.
// Everything here may be called from any thread.

#include "VekoFirmware.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VirtualVeko
{
struct Transfer
{
    enum class Kind
    {
        bulkOut,
        bulkIn,
        control
    };

    enum class Outcome
    {
        completed,
        cancelled, // discarded by the host, as on a time-out
        noDevice, // the device left while the transfer was in flight
        overflow, // the device sent more than the host asked for
        stalled // a control request the device does not answer
    };

    int device = -1;
    Mode mode = Mode::normal;
    Kind kind = Kind::bulkOut;
    std::uint8_t endpoint = 0;
    int requested = 0; // bytes the host asked to move
    std::vector<std::uint8_t> data; // bytes moved (for control requests: the data stage)
    Outcome outcome = Outcome::completed;
    double timeMs = 0; // since the testbed started

    size_t wordCount() const { return data.size() / 4; }
    std::uint32_t word (size_t index) const; // 0 past the end
};

struct BusEvent
{
    enum class Kind
    {
        plugged,
        unplugged,
        claimInterface,
        releaseInterface,
        setConfiguration
    };

    int device = -1;
    Mode mode = Mode::normal;
    Kind kind = Kind::plugged;
    int value = 0; // interface or configuration number
    int error = 0; // the errno the request was refused with, 0 when it was granted
    double timeMs = 0;
};

class Testbed;

// One virtual device of a testbed. Its handle stays valid while the testbed lives.
class Device
{
public:
    int index() const { return number; }

    bool present() const;
    Mode mode() const; // while away: the mode it will come back in
    std::string portPath() const; // bus and ports as the tool shows them, e.g. "1.1"
    int restarts() const; // restarts since it was added
    std::uint16_t model() const;

    // Leaves the bus now. A transfer in flight ends as on a real unplug.
    void unplug();
    // Comes back in its current mode (does nothing while present).
    void replug();
    // Restarts on its own, as on a request that did not come over its USB
    // interface (does nothing while away).
    void restartInto (Mode mode);
    // Waits until the device is on the bus in this mode.
    bool waitForMode (Mode mode, int timeoutMs = 5000) const;
    // Waits until the device is off the bus.
    bool waitUntilAway (int timeoutMs = 5000) const;
    // Waits until no restart is under way: the device is on the bus and
    // answering, or away with no return due (unplugged, or never returning).
    bool waitUntilSettled (int timeoutMs = 5000) const;

    void injectFault (const Fault& fault);
    void clearFaults();
    // The next restart ends with the device away for good.
    void neverReturnFromRestart();
    // The next restart brings the device back changed: any field of its
    // profile (settings, delay and firmware code as they are stored then).
    void changeOnReturn (std::function<void (Profile&)> change);
    // Reading the active configuration fails from now on (takes effect at once).
    void breakConfigurationRead();

    // The user changes settings on the device itself: they are saved at once.
    void editOnPanel (const std::function<void (SettingsImage&)>& edit);
    void setDelayOnPanel (std::int16_t delay);

    SettingsImage storedSettings() const; // what the EEPROM holds, what reads return
    SettingsImage activeSettings() const; // what the firmware runs with since its last start
    std::int16_t storedDelay() const;
    FlashPage flashPage (int page) const;
    ClickSamples click (int slot) const; // slot 1 to 4, from flash pages 96 to 127
    std::uint16_t storedFirmware() const; // 0xFFFF after the bootloader erased it
    std::array<std::uint32_t, 4> initVector() const;
    std::vector<std::uint32_t> programmedPageWords() const;

    std::vector<Transfer> transfers() const; // this device's part of the log

private:
    friend class Testbed;
    Device (Testbed& owner, int index) : bed (owner), number (index) {}

    Testbed& bed;
    int number;
};

class Testbed
{
public:
    Testbed();
    ~Testbed();

    Testbed (const Testbed&) = delete;
    Testbed& operator= (const Testbed&) = delete;

    // Whether umockdev's preload is active. Without it the devices are not
    // reachable and a test should skip.
    bool mocked() const;

    // Plugs in a new device; it is on the bus when this returns.
    Device& addDevice (const Profile& profile);
    Device& device (int index);
    int deviceCount() const;

    std::vector<Transfer> transfers() const;
    std::vector<BusEvent> events() const;
    void clearLog();

    // Called after each device arrives on or leaves the bus (BusEvent::Kind
    // plugged or unplugged), on the thread that made the change, with no lock
    // of the testbed held. Empty to stop.
    void setBusListener (std::function<void (const BusEvent&)> listener);

    struct Impl;

private:
    friend class Device;
    std::unique_ptr<Impl> impl;
    std::vector<std::unique_ptr<Device>> handles;
};
}
