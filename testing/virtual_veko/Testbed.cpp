/*
 * Emulates Veko devices on a fake USB bus made with umockdev: plugging in, unplugging, restarting
 * and logging what happened. A Device finds its DeviceState in Impl by index; an arrival gives
 * that state a new current Node and a departure takes it away. Requested restarts and the returns
 * after them run as timed tasks on one bus thread, while addDevice, replug and unplug work on the
 * caller's thread. busMutex keeps arrivals and departures from overlapping and is taken before
 * mutex, which guards the state, the logs and the tasks. Waiting callers are woken through
 * changed.
 */
#include "TestbedInternals.h"

#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VirtualVeko
{
// Reads the little-endian 32-bit word at a word index, not a byte index: bytes 78 56 34 12 give
// 0x12345678. An index past the end gives 0, so a short transfer can be examined without a length
// check.
std::uint32_t Transfer::word (size_t index) const
{
    if (index >= wordCount())
        return 0;

    const auto* p = data.data() + 4 * index;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

// Builds the sysfs path below /sys, one folder for each port on the way: bus 1 with ports 2 and 3
// gives /devices/usb1/1-2/1-2.3. Without ports it is the root hub's path.
std::string devicePathOf (int bus, const std::vector<int>& ports)
{
    std::string path = "/devices/usb" + std::to_string (bus);
    std::string name = std::to_string (bus) + "-";

    // The name grows from round to round and is appended whole each time, because a sysfs folder
    // repeats the full chain of ports above it.
    for (size_t i = 0; i < ports.size(); ++i)
    {
        name += (i == 0 ? "" : ".") + std::to_string (ports[i]);
        path += "/" + name;
    }

    return path;
}

//==============================================================================
Testbed::Impl::Impl()
{
    // Emulated transfers wait in short sleeps; the default 50 us timer slack
    // of this thread and the threads it starts (umockdev's, libusb's) would
    // add up to a third to every round trip.
    ::prctl (PR_SET_TIMERSLACK, 1UL);

    hideSequencer();
    // umockdev names its folder in UMOCKDEV_DIR after its own threads have
    // started; a variable added then moves the environment under one of them
    // reading it. Present beforehand, the variable is only replaced in place.
    if (! alsaFolder.empty())
        ::setenv ("UMOCKDEV_DIR", alsaFolder.c_str(), 1);
    testbed = umockdev_testbed_new();
    mocked = umockdev_in_mock_environment();
    hideSoundCards();
    busThread = std::thread ([this] { runBus(); });
}

void Testbed::Impl::hideSequencer()
{
    // The emulated machine has no ALSA sequencer, like this one. umockdev's
    // preload leaks a socket on every failed open of a /dev node, and ALSA
    // probes /dev/snd/seq each time a MIDI port list is asked for: with a
    // configuration that names no sequencer, ALSA never opens the node.
    // Set before umockdev's thread starts: adding a variable while another
    // thread reads the environment can crash that thread.
    char pattern[] = "/tmp/veko-alsa-XXXXXX";

    if (::mkdtemp (pattern) == nullptr)
        return;

    alsaFolder = pattern;
    const std::string config = alsaFolder + "/alsa-without-sequencer.conf";

    if (auto* file = std::fopen (config.c_str(), "w"))
    {
        std::fputs ("# no sound devices on the emulated machine\n", file);
        std::fclose (file);
        ::setenv ("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
}

void Testbed::Impl::hideSoundCards()
{
    // The returned string belongs to the caller, hence the copy and the g_free.
    gchar* root = umockdev_testbed_get_root_dir (testbed);
    const std::string rootDir (root);
    g_free (root);

    // Looking for sound cards (an audio output, for example) opens the 32
    // control nodes, and the module loader's node for each missing card, which
    // would overflow the preload's table of open nodes and abort the program.
    // Empty files stand in for them: each open succeeds and is closed again,
    // and the card query on it fails, so ALSA still finds no card.
    const std::string devices = rootDir + "/dev";
    ::mkdir (devices.c_str(), 0755);
    ::mkdir ((devices + "/snd").c_str(), 0755);

    for (int card = 0; card < 32; ++card)
        for (const auto& node : { devices + "/snd/controlC" + std::to_string (card), devices + "/aloadC" + std::to_string (card) })
            if (auto* file = std::fopen (node.c_str(), "a"))
                std::fclose (file);
}

// Shuts down in a fixed order: the bus thread ends first, because its tasks use the testbed and
// the device states, then the testbed goes, and last the URBs and handlers that the nodes still
// hold. Tasks not yet started are dropped; one that is running is finished first.
Testbed::Impl::~Impl()
{
    {
        // Set under the mutex, so the bus thread cannot test the flag, miss the notification and
        // then sleep for good.
        std::lock_guard lock (mutex);
        stopping = true;
    }

    tasksChanged.notify_all();
    busThread.join();

    g_object_unref (testbed);

    if (! alsaFolder.empty())
    {
        // rmdir removes only an empty folder, so the file has to go first.
        std::remove ((alsaFolder + "/alsa-without-sequencer.conf").c_str());
        ::rmdir (alsaFolder.c_str());
    }

    for (auto& device : devices)
    {
        // Nodes of past arrivals are still in this list, so URBs nobody reaped and handlers never
        // handed on are released here too.
        for (auto& node : device->nodes)
        {
            for (auto& urb : node->pendingIn)
            {
                releaseData (urb.buffer);
                releaseData (urb.header);
            }

            for (auto& [client, state] : node->clients)
                for (auto* header : state.reapable)
                    g_object_unref (header);

            if (node->handler != nullptr)
                g_object_unref (node->handler);
        }
    }
}

// Milliseconds since start, with fractions; the time stamps of both logs and of the listener's
// events come from here.
double Testbed::Impl::now() const
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Call with mutex held, as tasks is changed without locking here. The notification makes the bus
// thread look again, since the new task may be due before the one it sleeps for.
void Testbed::Impl::schedule (int delayMs, std::function<void()> task)
{
    tasks.emplace (Clock::now() + std::chrono::milliseconds (delayMs), std::move (task));
    tasksChanged.notify_all();
}

// Runs the tasks one after another in order of their due time, so a slow task delays those behind
// it.
void Testbed::Impl::runBus()
{
    std::unique_lock lock (mutex);

    while (! stopping)
    {
        if (tasks.empty())
        {
            tasksChanged.wait (lock);
            continue;
        }

        const auto due = tasks.begin()->first;

        if (Clock::now() < due)
        {
            tasksChanged.wait_until (lock, due);
            // Starts over instead of running the task: the wait may have ended early, or because a
            // more urgent task was added.
            continue;
        }

        // The task is taken out of the queue before the mutex is released, since others may add
        // tasks while it runs. It runs unlocked because depart and arrive lock the mutex
        // themselves.
        auto task = std::move (tasks.begin()->second);
        tasks.erase (tasks.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

// Call with mutex held. The first call for a bus gives 1, which goes to the root hub because
// ensureHubs starts there; then come 2 to 127, and after 127 the count goes on at 2.
int Testbed::Impl::allocateDevnum (int bus)
{
    // Like the kernel: addresses count up and wrap, the root hub keeps 1.
    auto& next = nextDevnum.try_emplace (bus, 1).first->second;
    const int devnum = next;
    next = next >= 127 ? 2 : next + 1;
    return devnum;
}

void Testbed::Impl::logEvent (const DeviceState& device, Mode mode, BusEvent::Kind kind, int value, int error)
{
    eventLog.push_back ({ device.number, mode, kind, value, error, now() });
}

// Like logEvent, appends without locking, so the caller must hold mutex.
void Testbed::Impl::logTransfer (const Node& node, Transfer::Kind kind, std::uint8_t endpoint, int requested,
                                 std::vector<std::uint8_t> data, Transfer::Outcome outcome)
{
    transferLog.push_back ({ node.device->number, node.mode, kind, endpoint, requested, std::move (data), outcome, now() });
}

// Adds the hubs above a device that are not there yet, from the root down, so that a parent exists
// before its child. For ports 2 and 3 on bus 1 these are usb1 and 1-2; the last port is the
// device's own and gets no hub. Hubs stay when devices leave.
void Testbed::Impl::ensureHubs (int bus, const std::vector<int>& ports)
{
    for (size_t levels = 0; levels < ports.size(); ++levels)
    {
        const std::vector<int> hubPorts (ports.begin(), ports.begin() + (std::ptrdiff_t) levels);
        const auto path = devicePathOf (bus, hubPorts);
        std::string record;

        {
            std::lock_guard lock (mutex);

            // The path enters the set before the hub is added to umockdev. The busMutex held by
            // arrive keeps a second arrival from relying on a hub that is only half there.
            if (! hubs.insert (path).second)
                continue;

            record = sysfsRecord (path, bus, allocateDevnum (bus), hubDescriptors (levels == 0), ConfigurationAttribute::active);
        }

        addRecord (record);
        addRecord (interfaceRecord (path, hubDescriptors (levels == 0)));
    }
}

// A failure is printed together with the record and not passed on, so the caller carries on as if
// the device had been added.
void Testbed::Impl::addRecord (const std::string& record)
{
    GError* error = nullptr;

    if (! umockdev_testbed_add_from_string (testbed, record.c_str(), &error))
    {
        std::fprintf (stderr, "virtual veko: cannot add a device: %s\n%s", error->message, record.c_str());
        g_error_free (error);
    }
}

// Brings a device onto the bus: boots its firmware, adds missing hubs, makes a new Node and
// announces it. Without a mode the firmware keeps the one it had. busMutex is held throughout, but
// mutex only for the stretches that touch shared state.
void Testbed::Impl::arrive (DeviceState& device, std::optional<Mode> mode, bool afterRestart)
{
    std::lock_guard bus (busMutex);
    int busNumber = 0;
    std::vector<int> ports;

    {
        std::lock_guard lock (mutex);

        // Already plugged in: a second replug has no effect, nor has a scheduled return when a
        // replug came before it.
        if (device.current != nullptr)
            return;

        auto& firmware = device.firmware;

        if (afterRestart && device.changeOnReturn)
        {
            // The profile is first brought up to date from the firmware's storage. Otherwise
            // writing it back below would undo settings or a delay stored since the device was
            // created.
            auto& changed = firmware.identity;
            changed.firmware = firmware.storedVersion;
            changed.settings = firmware.storedSettings();
            changed.out2Delay = firmware.storedDelay();
            device.changeOnReturn (changed);
            firmware.storedVersion = changed.firmware;
            firmware.storeSettings (changed.settings);
            firmware.storeDelay (changed.out2Delay);
            // Cleared after use, so the change applies to one restart only.
            device.changeOnReturn = nullptr;
        }

        // Boots after the change, so the new values count from the start. Bus and ports are read
        // after it as well, which lets the change move the device to another port.
        firmware.boot (mode.value_or (firmware.mode()));
        busNumber = firmware.identity.bus;
        ports = firmware.identity.ports;

        // Two devices in one place would make one sysfs node of both.
        for (const auto& other : devices)
        {
            // Only devices that are plugged in occupy a port; one that is away may share its port
            // with another until it comes back.
            if (other.get() != &device && other->current != nullptr
                && other->firmware.identity.bus == busNumber && other->firmware.identity.ports == ports)
            {
                std::fprintf (stderr, "virtual veko: port %s is taken; give each device a port of its own\n",
                              devicePathOf (busNumber, ports).c_str());
                std::abort();
            }
        }
    }

    ensureHubs (busNumber, ports);

    Node* node = nullptr;
    std::string record;
    UMockdevIoctlBase* staleHandler = nullptr;

    {
        std::lock_guard lock (mutex);
        auto fresh = std::make_unique<Node>();
        node = fresh.get();
        node->device = &device;
        node->mode = device.firmware.mode();
        node->devnum = allocateDevnum (busNumber);

        char devnode[40];
        // Three digits with leading zeros, as in real device files: bus 1, address 5 gives
        // /dev/bus/usb/001/005.
        std::snprintf (devnode, sizeof (devnode), "/dev/bus/usb/%03d/%03d", busNumber, node->devnum);
        node->devnode = devnode;

        // Addresses wrap after 126 arrivals on a bus: the node that had this
        // one left long ago and gives up its device file, as on a real bus.
        for (const auto& other : devices)
            for (const auto& earlier : other->nodes)
                if (earlier->devnode == node->devnode && earlier->handler != nullptr)
                    std::swap (staleHandler, earlier->handler);
        node->sysPath = "/sys" + devicePathOf (busNumber, ports);
        node->descriptors = vekoDescriptors (device.firmware.identity, node->mode);
        node->configuration = device.configuration == ConfigurationAttribute::active ? 1 : 0;
        record = sysfsRecord (devicePathOf (busNumber, ports), busNumber, node->devnum, node->descriptors, device.configuration);

        if (device.configuration != ConfigurationAttribute::unconfigured)
            node->interfacePath = node->sysPath + "/" + node->sysPath.substr (node->sysPath.rfind ('/') + 1) + ":1.0";
        // The list keeps the node after it has left, so pointers to it in scheduled tasks stay
        // valid; moving the unique_ptr does not move the node itself.
        device.nodes.push_back (std::move (fresh));
        device.current = node;
        device.returning = false;
    }

    // The old handler has to be off this device file before attachHandler puts the new one on the
    // same name. The swap left null in the old node, so the destructor does not release it again.
    if (staleHandler != nullptr)
    {
        umockdev_testbed_detach_ioctl (testbed, node->devnode.c_str(), nullptr);
        g_object_unref (staleHandler);
    }

    // The handler is in place before the node appears, so no client ever sees it without one.
    attachHandler (*node);

    // The device goes in before its interface, which is a child of it in sysfs. An unconfigured
    // device has no interface path and gets no such record.
    addRecord (record);

    if (! node->interfacePath.empty())
        addRecord (interfaceRecord (devicePathOf (busNumber, ports), node->descriptors));

    {
        std::lock_guard lock (mutex);
        logEvent (device, node->mode, BusEvent::Kind::plugged, 0, 0);
        changed.notify_all();
    }

    // Called after mutex is released, because notifyBus takes it as well.
    notifyBus ({ device.number, node->mode, BusEvent::Kind::plugged, 0, 0, now() });
}

// Takes its own reference to the listener under the lock and calls it unlocked. A listener
// replaced meanwhile therefore lives until its call returns.
void Testbed::Impl::notifyBus (const BusEvent& event)
{
    std::shared_ptr<std::function<void (const BusEvent&)>> listener;

    {
        std::lock_guard lock (mutex);
        listener = busListener;
    }

    if (listener != nullptr)
        (*listener) (event);
}

// Cuts a node off from its clients while its sysfs entry may still exist. Call with mutex held. A
// second call does nothing, which matters when requestDeparture has detached the node before
// depart gets to it.
void Testbed::Impl::detach (Node& node)
{
    if (node.detached)
        return;

    node.detached = true;

    // As the kernel does on a disconnect: every URB in flight ends with
    // -ESHUTDOWN and stays reapable; only then do requests fail with ENODEV.
    for (auto& urb : node.pendingIn)
    {
        auto* header = reinterpret_cast<usbdevfs_urb*> (urb.header->data);
        header->status = -ESHUTDOWN;
        header->actual_length = urb.filled;
        // The header now belongs to the client's reapable list, and only the data buffer is
        // released here.
        node.clients[urb.client].reapable.push_back (urb.header);
        // filledBytes has to run before the buffer is released, because the log keeps its own copy
        // of the bytes that had arrived.
        logTransfer (node, Transfer::Kind::bulkIn, urb.endpoint, urb.requested, filledBytes (urb), Transfer::Outcome::noDevice);
        releaseData (urb.buffer);
    }

    node.pendingIn.clear();
}

// Call with mutex held. With no delay, requests fail from this moment, but the device leaves sysfs
// only when the bus thread runs depart. With a delay, the node works normally until then.
void Testbed::Impl::requestDeparture (Node& node, Departure departure, int delayMs)
{
    if (delayMs == 0)
        detach (node);

    auto* device = node.device;
    auto* which = &node;
    schedule (delayMs, [this, device, which, departure] { depart (*device, *which, departure); });
}

// Takes a node off the bus and, for a restart, schedules its return. It runs on the bus thread for
// requested departures and on the caller's thread for unplug.
void Testbed::Impl::depart (DeviceState& device, Node& node, Departure departure)
{
    std::lock_guard bus (busMutex);
    std::string path, interfacePath;

    {
        std::lock_guard lock (mutex);

        // The node has already left, for example through an unplug before a scheduled restart came
        // due. That restart is then dropped, and a newer node of the same device is left alone.
        if (device.current != &node)
            return;

        detach (node);
        device.current = nullptr;
        // Set in the same locked section that clears current, so waitUntilSettled cannot take a
        // restarting device for one that is gone for good.
        device.returning = (departure == Departure::restartNormal || departure == Departure::restartBootloader) && ! device.neverReturn;
        logEvent (device, node.mode, BusEvent::Kind::unplugged, 0, 0);
        path = node.sysPath;
        interfacePath = node.interfacePath;
        changed.notify_all();
    }

    // The reverse of the arrival: the interface goes before its device, and each remove event is
    // sent while the entry still exists.
    if (! interfacePath.empty())
    {
        umockdev_testbed_uevent (testbed, interfacePath.c_str(), "remove");
        umockdev_testbed_remove_device (testbed, interfacePath.c_str());
    }

    umockdev_testbed_uevent (testbed, path.c_str(), "remove");
    umockdev_testbed_remove_device (testbed, path.c_str());
    notifyBus ({ device.number, node.mode, BusEvent::Kind::unplugged, 0, 0, now() });

    if (departure != Departure::restartNormal && departure != Departure::restartBootloader)
        return;

    std::lock_guard lock (mutex);
    // Counts restarts begun, including one from which the device does not return.
    ++device.restarts;

    if (device.neverReturn)
    {
        // Holds for one restart; after a replug, the next restart brings the device back as usual.
        device.neverReturn = false;
        return;
    }

    const auto next = departure == Departure::restartNormal ? Mode::normal : Mode::bootloader;
    auto* which = &device;
    schedule (device.firmware.identity.restartDelayMs, [this, which, next] { arrive (*which, next, true); });
}

//==============================================================================
namespace
{
// Runs a function on a device's state with mutex held and returns its result by value, so getters
// hand out copies that later changes do not touch. The index is not checked.
template <typename Result, typename Function>
Result withDevice (Testbed::Impl& impl, int index, Function&& function)
{
    std::lock_guard lock (impl.mutex);
    return function (*impl.devices[(size_t) index]);
}
}

bool Device::present() const
{
    return withDevice<bool> (*bed.impl, number, [] (DeviceState& d) { return d.current != nullptr; });
}

// Answers from the firmware, so it gives a mode even while the device is away.
Mode Device::mode() const
{
    return withDevice<Mode> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.mode(); });
}

// Dots throughout, unlike the sysfs name: bus 1 with ports 2 and 3 gives 1.2.3, not 1-2.3.
std::string Device::portPath() const
{
    return withDevice<std::string> (*bed.impl, number, [] (DeviceState& d) {
        auto path = std::to_string (d.firmware.identity.bus);

        for (int port : d.firmware.identity.ports)
            path += "." + std::to_string (port);

        return path;
    });
}

int Device::restarts() const
{
    return withDevice<int> (*bed.impl, number, [] (DeviceState& d) { return d.restarts; });
}

std::uint16_t Device::model() const
{
    return withDevice<std::uint16_t> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.identity.model; });
}

void Device::unplug()
{
    auto& impl = *bed.impl;
    DeviceState* device = nullptr;
    // Only the pointers are fetched under the lock, since depart locks for itself. Should the node
    // leave in between, depart notices that it is no longer the current one.
    Node* node = withDevice<Node*> (impl, number, [&] (DeviceState& d) { device = &d; return d.current; });

    if (node != nullptr)
        impl.depart (*device, *node, Departure::unplug);
}

void Device::replug()
{
    auto& impl = *bed.impl;
    auto* device = withDevice<DeviceState*> (impl, number, [] (DeviceState& d) { return &d; });
    // Not a restart, so a pending changeOnReturn stays pending.
    impl.arrive (*device, std::nullopt, false);
}

// Returns before the device has gone: its requests already fail, but it stays current until the
// bus thread runs the departure. Does nothing when the device is away.
void Device::restartInto (Mode next)
{
    auto& impl = *bed.impl;

    withDevice<void> (impl, number, [&] (DeviceState& d) {
        if (d.current != nullptr)
            impl.requestDeparture (*d.current, next == Mode::normal ? Departure::restartNormal : Departure::restartBootloader, 0);
    });
}

// Tests the current node even if it is already detached. Right after restartInto with the mode the
// device is in, this can therefore be true before the restart; waitUntilSettled does not have that
// effect. Returns false on a timeout.
bool Device::waitForMode (Mode wanted, int timeoutMs) const
{
    auto& impl = *bed.impl;
    std::unique_lock lock (impl.mutex);
    auto& device = *impl.devices[(size_t) number];

    return impl.changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] {
        return device.current != nullptr && device.current->mode == wanted;
    });
}

bool Device::waitUntilAway (int timeoutMs) const
{
    auto& impl = *bed.impl;
    std::unique_lock lock (impl.mutex);
    auto& device = *impl.devices[(size_t) number];

    return impl.changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return device.current == nullptr; });
}

// Settled means present and not detached, or away with no return expected. After restartInto it
// waits through the detached node and the absence until the new node is there; after
// neverReturnFromRestart, the departure itself settles it.
bool Device::waitUntilSettled (int timeoutMs) const
{
    auto& impl = *bed.impl;
    std::unique_lock lock (impl.mutex);
    auto& device = *impl.devices[(size_t) number];

    return impl.changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] {
        return device.current != nullptr ? ! device.current->detached : ! device.returning;
    });
}

void Device::injectFault (const Fault& fault)
{
    withDevice<void> (*bed.impl, number, [&] (DeviceState& d) { d.firmware.arm (fault); });
}

void Device::clearFaults()
{
    withDevice<void> (*bed.impl, number, [] (DeviceState& d) { d.firmware.faults.clear(); });
}

void Device::neverReturnFromRestart()
{
    withDevice<void> (*bed.impl, number, [] (DeviceState& d) { d.neverReturn = true; });
}

void Device::changeOnReturn (std::function<void (Profile&)> change)
{
    withDevice<void> (*bed.impl, number, [&] (DeviceState& d) { d.changeOnReturn = std::move (change); });
}

// The setting is kept in the device state, so later arrivals have the unreadable attribute too.
// busMutex keeps the device from leaving between the lookup of its path and the write to it.
void Device::breakConfigurationRead()
{
    auto& impl = *bed.impl;
    std::lock_guard bus (impl.busMutex);

    const auto path = withDevice<std::string> (impl, number, [] (DeviceState& d) {
        d.configuration = ConfigurationAttribute::unreadable;
        return d.current != nullptr ? d.current->sysPath : std::string();
    });

    if (! path.empty())
        umockdev_testbed_set_attribute (impl.testbed, path.c_str(), "bConfigurationValue",
                                        configurationAttributeText (ConfigurationAttribute::unreadable).c_str());
}

// Starts from the stored settings and makes the result both stored and active, so active settings
// that were never stored are lost. The edit runs with mutex held.
void Device::editOnPanel (const std::function<void (SettingsImage&)>& edit)
{
    withDevice<void> (*bed.impl, number, [&] (DeviceState& d) {
        auto image = d.firmware.storedSettings();
        edit (image);
        d.firmware.storeSettings (image);
        d.firmware.activeSettings = image;
    });
}

void Device::setDelayOnPanel (std::int16_t delay)
{
    withDevice<void> (*bed.impl, number, [&] (DeviceState& d) {
        d.firmware.storeDelay (delay);
        d.firmware.activeDelay = delay;
    });
}

SettingsImage Device::storedSettings() const
{
    return withDevice<SettingsImage> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.storedSettings(); });
}

SettingsImage Device::activeSettings() const
{
    return withDevice<SettingsImage> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.activeSettings; });
}

std::int16_t Device::storedDelay() const
{
    return withDevice<std::int16_t> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.storedDelay(); });
}

FlashPage Device::flashPage (int page) const
{
    return withDevice<FlashPage> (*bed.impl, number, [page] (DeviceState& d) { return d.firmware.flash[(size_t) page]; });
}

// Puts a click back together from flash. Slots count from 1 and take 8 pages of 256 words, with
// two samples in each word.
ClickSamples Device::click (int slot) const
{
    return withDevice<ClickSamples> (*bed.impl, number, [slot] (DeviceState& d) {
        ClickSamples samples {};

        for (size_t word = 0; word < 8 * 256; ++word)
        {
            // Word 300, for example, is word 44 of the slot's second page and holds samples 600
            // and 601. The low half comes first: 0xFFFF0001 gives 1, then -1.
            const auto value = d.firmware.flash[(size_t) (Firmware::firstClickPage + 8 * (slot - 1)) + word / 256][word % 256];
            samples[2 * word] = (std::int16_t) (value & 0xFFFF);
            samples[2 * word + 1] = (std::int16_t) (value >> 16);
        }

        return samples;
    });
}

std::uint16_t Device::storedFirmware() const
{
    return withDevice<std::uint16_t> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.storedVersion; });
}

std::array<std::uint32_t, 4> Device::initVector() const
{
    return withDevice<std::array<std::uint32_t, 4>> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.initVector; });
}

std::vector<std::uint32_t> Device::programmedPageWords() const
{
    return withDevice<std::vector<std::uint32_t>> (*bed.impl, number, [] (DeviceState& d) { return d.firmware.programmedPageWords; });
}

std::vector<Transfer> Device::transfers() const
{
    std::vector<Transfer> mine;

    // bed.transfers() returns a copy made under the lock, so its entries can be moved out without
    // touching the log.
    for (auto& transfer : bed.transfers())
        if (transfer.device == number)
            mine.push_back (std::move (transfer));

    return mine;
}

//==============================================================================
Testbed::Testbed()
    : impl (std::make_unique<Impl>())
{
}

Testbed::~Testbed() = default;

bool Testbed::mocked() const
{
    return impl->mocked;
}

// Registers the device and plugs it in before returning. The state and its handle are added under
// one lock, so both have the same index; the lock ends before arrive, which takes busMutex first.
Device& Testbed::addDevice (const Profile& profile)
{
    DeviceState* state = nullptr;

    {
        std::lock_guard lock (impl->mutex);

        const int index = (int) impl->devices.size();
        impl->devices.push_back (std::make_unique<DeviceState> (*impl, index, profile));
        state = impl->devices.back().get();
        state->configuration = profile.configured ? ConfigurationAttribute::active : ConfigurationAttribute::unconfigured;
        handles.push_back (std::unique_ptr<Device> (new Device (*this, index)));
    }

    impl->arrive (*state, profile.mode, false);
    return device (state->number);
}

Device& Testbed::device (int index)
{
    std::lock_guard lock (impl->mutex);
    // at() throws std::out_of_range for an unknown index, a negative one included. The handles are
    // held by pointer, so a returned reference stays good when more devices are added.
    return *handles.at ((size_t) index);
}

int Testbed::deviceCount() const
{
    std::lock_guard lock (impl->mutex);
    return (int) impl->devices.size();
}

std::vector<Transfer> Testbed::transfers() const
{
    std::lock_guard lock (impl->mutex);
    return impl->transferLog;
}

std::vector<BusEvent> Testbed::events() const
{
    std::lock_guard lock (impl->mutex);
    return impl->eventLog;
}

void Testbed::setBusListener (std::function<void (const BusEvent&)> listener)
{
    std::lock_guard lock (impl->mutex);
    // An empty function is stored as null, the one case notifyBus checks for. A call already under
    // way finishes with the previous listener.
    impl->busListener = listener ? std::make_shared<std::function<void (const BusEvent&)>> (std::move (listener)) : nullptr;
}

// Clears both logs for all devices; the clock behind the time stamps runs on.
void Testbed::clearLog()
{
    std::lock_guard lock (impl->mutex);
    impl->transferLog.clear();
    impl->eventLog.clear();
}
}
