#pragma once

// The inside of a Testbed: device state, the nodes the devices appear as on
// the emulated bus, and the bus thread that carries out departures and
// returns. One mutex guards all of it; umockdev is only called without it.

#include "Testbed.h"
#include "UsbDescriptors.h"

#include <umockdev.h>

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace VirtualVeko
{
struct DeviceState;

// An URB the host submitted and has not reaped yet.
struct Urb
{
    UMockdevIoctlClient* client = nullptr;
    UMockdevIoctlData* header = nullptr; // the client's struct usbdevfs_urb (owned reference)
    UMockdevIoctlData* buffer = nullptr; // its data buffer (owned reference)
    gulong address = 0; // where the client keeps it, as DISCARDURB names it
    std::uint8_t endpoint = 0;
    int requested = 0;
    int filled = 0;
};

// The bytes an URB has received so far.
inline std::vector<std::uint8_t> filledBytes (const Urb& urb)
{
    if (urb.buffer == nullptr)
        return {};

    return { urb.buffer->data, urb.buffer->data + urb.filled };
}

inline void releaseData (UMockdevIoctlData* data)
{
    if (data != nullptr)
        g_object_unref (data);
}

struct ClientState
{
    std::deque<UMockdevIoctlData*> reapable; // finished URB headers, in completion order
    std::set<int> claimed;
};

// One appearance of a device on the bus: from plug-in (or return from a
// restart) to unplug. Its device node keeps answering stale handles.
struct Node
{
    DeviceState* device = nullptr;
    Mode mode = Mode::normal;
    int devnum = 0;
    std::string devnode; // /dev/bus/usb/BBB/DDD
    std::string sysPath; // /sys/devices/usb1/1-1
    std::string interfacePath; // its interface, empty while unconfigured
    DeviceDescriptors descriptors;
    int configuration = 1;
    bool detached = false;
    UMockdevIoctlBase* handler = nullptr;
    std::map<UMockdevIoctlClient*, ClientState> clients;
    std::deque<Urb> pendingIn;
};

struct DeviceState
{
    DeviceState (Testbed::Impl& owner, int index, const Profile& profile)
        : bed (owner), number (index), firmware (profile) {}

    Testbed::Impl& bed;
    int number;
    Firmware firmware;
    std::vector<std::unique_ptr<Node>> nodes; // every appearance, the last one current
    Node* current = nullptr; // nullptr while away
    ConfigurationAttribute configuration = ConfigurationAttribute::active;
    bool neverReturn = false;
    bool returning = false; // away on a restart and due back
    std::function<void (Profile&)> changeOnReturn;
    int restarts = 0;
};

struct Testbed::Impl
{
    using Clock = std::chrono::steady_clock;

    Impl();
    ~Impl();
    void hideSequencer();
    void hideSoundCards();

    UMockdevTestbed* testbed = nullptr;
    std::string alsaFolder; // holds the ALSA configuration without a sequencer
    bool mocked = false;
    Clock::time_point start = Clock::now();

    mutable std::mutex mutex; // device and node state, logs, task queue
    mutable std::condition_variable changed; // a device arrived or left
    std::vector<std::unique_ptr<DeviceState>> devices;
    std::vector<Transfer> transferLog;
    std::vector<BusEvent> eventLog;
    std::shared_ptr<std::function<void (const BusEvent&)>> busListener;
    std::map<int, int> nextDevnum; // per bus
    std::set<std::string> hubs; // sysfs paths of the hubs plugged so far

    std::mutex busMutex; // one bus change at a time
    std::multimap<Clock::time_point, std::function<void()>> tasks;
    std::condition_variable tasksChanged;
    bool stopping = false;
    std::thread busThread;

    double now() const;
    void schedule (int delayMs, std::function<void()> task); // caller holds mutex
    void runBus();

    // Bus changes; each takes busMutex and must be called without mutex.
    void arrive (DeviceState& device, std::optional<Mode> mode, bool afterRestart);
    void depart (DeviceState& device, Node& node, Departure departure);
    void ensureHubs (int bus, const std::vector<int>& ports);
    void addRecord (const std::string& record);

    // Without mutex.
    void notifyBus (const BusEvent& event);

    // Under mutex.
    void detach (Node& node);
    void logEvent (const DeviceState& device, Mode mode, BusEvent::Kind kind, int value, int error);
    void logTransfer (const Node& node, Transfer::Kind kind, std::uint8_t endpoint, int requested,
                      std::vector<std::uint8_t> data, Transfer::Outcome outcome);
    void requestDeparture (Node& node, Departure departure, int delayMs);
    int allocateDevnum (int bus);

    // The usbfs ioctl handler of one node (UsbfsEmulation.cpp).
    void attachHandler (Node& node);
    static gboolean onIoctl (UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer node);
    static void onClientVanished (UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer node);
};

std::string devicePathOf (int bus, const std::vector<int>& ports);
}
