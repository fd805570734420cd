/*
 * Plays the part of the system's MIDI ports for the devices of a testbed. Bus events decide which
 * devices offer ports, and each time ports appear they get a new number, so ports opened earlier
 * go dead. A message sent through an Output is logged and examined in received; an answer waits in
 * a timed queue until the MIDI thread hands it to the started inputs of the same appearance. Three
 * mutexes guard the device state, the open inputs and the queue separately. The thread starts in
 * the constructor and is joined in the destructor.
 */
#include "VirtualMidi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace VirtualVeko
{
namespace
{
using Bytes = std::vector<std::uint8_t>;

// Requests are recognised by comparing the entire message, so one differing byte means no answer.
const Bytes identifyRequest { 0xF0, 0x00, 0x3B, 0x6C, 0x09, 0x36, 0x7A, 0xF7 };
const Bytes errorDataRequest { 0xF0, 0x7A, 0x2F, 0x10, 0x6B, 0xF7 };
// Compared with raw sends only; the same bytes arriving as an ordinary message have no effect.
const Bytes restartToBootloader { 0xE3, 0x96, 0x2A, 0x7A, 0x7D, 0x7C, 0x91, 0xE6 };

// F0, the model and the version as four nibbles each, least significant first, F7.
Bytes identificationReply (std::uint16_t model, std::uint16_t version)
{
    Bytes reply { 0xF0 };

    for (auto value : { model, version })
        for (int i = 0; i < 4; ++i)
            reply.push_back ((std::uint8_t) ((value >> (4 * i)) & 0xF));

    reply.push_back (0xF7);
    return reply;
}

// The older Korvelin firmware's error data: the version's minor and major
// numbers as two nibbles each end the data, just before F7.
Bytes errorDataReply (int length, std::uint16_t version)
{
    Bytes reply ((size_t) length, 0x00);
    reply.front() = 0xF0;
    reply.back() = 0xF7;

    // The version is read as two 7-bit numbers: 0x0305 gives minor 5 and major 6, so the message
    // ends 05 00 06 00 F7.
    const int minor = version & 0x7F, major = (version >> 7) & 0x7F;
    const auto k = (size_t) length - 2;
    reply[k - 3] = (std::uint8_t) (minor & 0xF);
    reply[k - 2] = (std::uint8_t) (minor >> 4);
    reply[k - 1] = (std::uint8_t) (major & 0xF);
    reply[k] = (std::uint8_t) (major >> 4);
    return reply;
}

juce::String modelName (std::uint16_t model)
{
    return model == 1 ? "Korvelin" : model == 16 ? "Veko II"
                                                 : "Veko";
}
}

//==============================================================================
struct VirtualMidi::Impl
{
    // Shared by the ports, while list connections and the bus listener hold it weakly. The testbed
    // is kept by reference and must outlive every use of it here.
    explicit Impl (Testbed& testbed) : bed (testbed) {}

    struct DeviceMidi
    {
        Behaviour behaviour;
        int appearance = 0; // 0 while the device offers no ports
    };

    struct OpenInput
    {
        // The appearance is fixed when the port is opened. started is atomic because start and
        // stop set it without taking the callback lock.
        int device = -1;
        int appearance = 0;
        juce::MidiInputCallback* callback = nullptr;
        std::atomic<bool> started { false };
    };

    struct Delivery
    {
        int device = -1;
        int appearance = 0;
        Bytes bytes;
    };

    using Clock = std::chrono::steady_clock;

    Testbed& bed;

    mutable std::mutex mutex; // devices, listeners, the log
    std::map<int, DeviceMidi> devices;
    // Starts at 1 because 0 means that no ports are offered. Numbers are shared by all devices and
    // not reused.
    int nextAppearance = 1;
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    std::vector<SentMessage> log;

    // The MIDI system's callback lock: inputs receive and close under it. As
    // with ALSA, start and stop only set a flag: a callback already running
    // goes on after stop.
    std::mutex callbackMutex;
    std::list<OpenInput*> inputs;

    // Guards the queue and the stopping flag.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    // Sorted by due time, and entries with equal times keep the order in which they were added.
    std::multimap<Clock::time_point, Delivery> queue;
    bool stopping = false;
    std::thread midiThread;

    // Reads state that the mutex guards, so the caller must hold it, as list does.
    juce::String portName (int device, const DeviceMidi& state) const
    {
        if (! state.behaviour.portName.empty())
            return juce::String (state.behaviour.portName);

        return modelName (bed.device (device).model());
    }

    // Contains the appearance, so the identifier changes whenever the ports come back: device 0
    // with appearance 3 has the input "virtual-veko:0:3:in".
    static juce::String identifier (int device, int appearance, const char* direction)
    {
        return "virtual-veko:" + juce::String (device) + ":" + juce::String (appearance) + ":" + direction;
    }

    // The device and appearance whose port carries this identifier, if it is there now.
    std::optional<std::pair<int, int>> findPort (const juce::String& id, const char* direction) const
    {
        const std::lock_guard lock (mutex);

        for (const auto& [device, state] : devices)
            if (state.appearance != 0 && identifier (device, state.appearance, direction) == id)
                return std::make_pair (device, state.appearance);

        return std::nullopt;
    }

    juce::Array<juce::MidiDeviceInfo> list (const char* direction, const juce::String& suffix) const
    {
        const std::lock_guard lock (mutex);
        juce::Array<juce::MidiDeviceInfo> ports;

        for (const auto& [device, state] : devices)
            if (state.appearance != 0)
                ports.add ({ portName (device, state) + suffix, identifier (device, state.appearance, direction) });

        return ports;
    }

    void busChanged (const BusEvent& event)
    {
        if (event.kind != BusEvent::Kind::plugged && event.kind != BusEvent::Kind::unplugged)
            return;

        std::vector<std::weak_ptr<std::function<void()>>> toNotify;

        {
            const std::lock_guard lock (mutex);
            auto& state = devices[event.device];
            // Ports exist in normal mode only; a device that comes up in the bootloader counts as
            // having none.
            const bool offersPorts = event.kind == BusEvent::Kind::plugged && event.mode == Mode::normal;

            // Nothing changed, for example on a repeated plugged event. Returning here keeps the
            // appearance, so open ports stay valid and no listener is called.
            if (offersPorts == (state.appearance != 0))
                return;

            state.appearance = offersPorts ? nextAppearance++ : 0;
            toNotify.assign (listeners.begin(), listeners.end());
        }

        // The calls are posted to the message thread and run later. The weak reference turns a
        // posted call into nothing if its listener has been released by then.
        for (auto& listener : toNotify)
            juce::MessageManager::callAsync ([listener] {
                if (auto function = listener.lock())
                    (*function)();
            });
    }

    // Handles one message from an output port. The behaviour is copied so that the mutex is free
    // during the calls into the testbed; a bus event raised there would need it in busChanged.
    void received (int device, int appearance, Bytes bytes, bool raw)
    {
        Behaviour behaviour;

        {
            const std::lock_guard lock (mutex);
            // Logged before the checks, so sent() also shows messages that went to a dead port or
            // an absent device.
            log.push_back ({ device, bytes, raw });

            // A port of an earlier appearance leads nowhere.
            if (devices[device].appearance != appearance)
                return;

            behaviour = devices[device].behaviour;
        }

        auto& unit = bed.device (device);

        // A device that has left the bus answers nothing, even before the
        // port list catches up with its departure.
        if (! unit.present())
            return;

        // Raw bytes can trigger the restart and nothing else; they get no reply.
        if (raw)
        {
            if (bytes == restartToBootloader)
                unit.restartInto (Mode::bootloader);

            return;
        }

        Bytes reply;

        if (bytes == identifyRequest && behaviour.answersIdentification)
            reply = identificationReply (behaviour.reportedModel.value_or (unit.model()), unit.storedFirmware());
        else if (bytes == errorDataRequest && behaviour.errorDataLength > 0)
            reply = errorDataReply (behaviour.errorDataLength, unit.storedFirmware());
        else
            return;

        const std::lock_guard lock (queueMutex);
        queue.emplace (Clock::now() + std::chrono::milliseconds (replyDelayMs), Delivery { device, appearance, std::move (reply) });
        // Wakes the thread even if it is already waiting for a later entry, so that it works out
        // its waiting time again.
        queueChanged.notify_all();
    }

    void deliver (const Delivery& delivery)
    {
        {
            const std::lock_guard lock (mutex);

            // The device may have left or come back during the reply delay; the reply then belongs
            // to ports that no longer exist and is dropped.
            if (devices[delivery.device].appearance != delivery.appearance)
                return;
        }

        const juce::MidiMessage message (delivery.bytes.data(), (int) delivery.bytes.size());
        // Held while the callbacks run, so destroying an Input waits for them to finish. A
        // callback must therefore not open or destroy an Input itself, because the mutex is not
        // recursive. Sending is possible, since received does not take this lock.
        const std::lock_guard lock (callbackMutex);

        for (auto* input : inputs)
            if (input->device == delivery.device && input->appearance == delivery.appearance && input->started)
                input->callback->handleIncomingMidiMessage (nullptr, message);
    }

    void runMidiThread()
    {
        std::unique_lock lock (queueMutex);

        // After each wait the loop starts over and checks everything again, which covers false
        // wake-ups, a newly added earlier entry and stopping. Deliveries still queued when
        // stopping is set are dropped.
        while (! stopping)
        {
            if (queue.empty())
            {
                queueChanged.wait (lock);
                continue;
            }

            if (Clock::now() < queue.begin()->first)
            {
                queueChanged.wait_until (lock, queue.begin()->first);
                continue;
            }

            const auto delivery = std::move (queue.begin()->second);
            queue.erase (queue.begin());
            // Without the unlock, a callback that sends a request would block in received, which
            // needs the queue lock to add its reply.
            lock.unlock();
            deliver (delivery);
            lock.lock();
        }
    }
};

//==============================================================================
namespace
{
// Keeps the shared state alive even after the VirtualMidi is gone. Sends are still logged then,
// but replies are no longer delivered because the thread has ended.
class Output : public Halvora::MidiOutputPort
{
public:
    Output (std::shared_ptr<VirtualMidi::Impl> owner, int deviceIndex, int deviceAppearance)
        : impl (std::move (owner)), device (deviceIndex), appearance (deviceAppearance) {}

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        impl->received (device, appearance, { message.getRawData(), message.getRawData() + message.getRawDataSize() }, false);
    }

    void sendRawBytes (std::span<const std::uint8_t> bytes) override
    {
        impl->received (device, appearance, { bytes.begin(), bytes.end() }, true);
    }

private:
    std::shared_ptr<VirtualMidi::Impl> impl;
    int device, appearance;
};

class Input : public Halvora::MidiInputPort
{
public:
    Input (std::shared_ptr<VirtualMidi::Impl> owner, int device, int appearance, juce::MidiInputCallback& callback)
        : impl (std::move (owner))
    {
        // Filled in before the state is registered, because the MIDI thread may read it as soon as
        // the lock is released. The list stores its address, and the callback must live as long as
        // this port.
        state.device = device;
        state.appearance = appearance;
        state.callback = &callback;

        const std::lock_guard lock (impl->callbackMutex);
        impl->inputs.push_back (&state);
    }

    ~Input() override
    {
        // Once the lock is obtained no callback is running, and after the removal none can begin,
        // so the callback object may then be destroyed.
        const std::lock_guard lock (impl->callbackMutex);
        impl->inputs.remove (&state);
    }

    void start() override { state.started = true; }
    void stop() override { state.started = false; }

private:
    std::shared_ptr<VirtualMidi::Impl> impl;
    VirtualMidi::Impl::OpenInput state;
};
}

//==============================================================================
VirtualMidi::VirtualMidi (Testbed& bed)
    : impl (std::make_shared<Impl> (bed))
{
    // Devices already on the bus raised their plugged event before anyone listened, so it is
    // replayed here to give them ports.
    for (int device = 0; device < bed.deviceCount(); ++device)
        if (bed.device (device).present())
            impl->busChanged ({ device, bed.device (device).mode(), BusEvent::Kind::plugged });

    // A plain pointer is enough because the destructor joins the thread before it gives up its own
    // reference.
    impl->midiThread = std::thread ([owner = impl.get()] { owner->runMidiThread(); });

    std::weak_ptr<Impl> weak = impl;
    bed.setBusListener ([weak] (const BusEvent& event) {
        if (auto owner = weak.lock())
            owner->busChanged (event);
    });
}

VirtualMidi::~VirtualMidi()
{
    // Bus events are cut off first, then the thread is stopped. The join waits for a delivery in
    // progress, so this must not run inside a MIDI callback.
    impl->bed.setBusListener (nullptr);

    {
        // Setting the flag under the queue lock prevents it from slipping in between the thread's
        // check and its wait, where the wake-up would be lost.
        const std::lock_guard lock (impl->queueMutex);
        impl->stopping = true;
    }

    impl->queueChanged.notify_all();
    impl->midiThread.join();
}

void VirtualMidi::setBehaviour (int device, const Behaviour& behaviour)
{
    const std::lock_guard lock (impl->mutex);
    // Takes effect from the next message or port listing; replies already queued stay as they were
    // built. A device not seen before gets an entry without ports.
    impl->devices[device].behaviour = behaviour;
}

std::vector<VirtualMidi::SentMessage> VirtualMidi::sent() const
{
    const std::lock_guard lock (impl->mutex);
    return impl->log;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidi::getAvailableInputs()
{
    return impl->list ("in", {});
}

juce::Array<juce::MidiDeviceInfo> VirtualMidi::getAvailableOutputs()
{
    // The suffix tells an output apart from the input of the same device, which carries the plain
    // name.
    return impl->list ("out", " Commands");
}

std::unique_ptr<Halvora::MidiOutputPort> VirtualMidi::openOutput (const juce::String& identifier)
{
    // An identifier from an earlier appearance finds no port, so the caller gets a null pointer
    // and has to list the ports again.
    if (const auto port = impl->findPort (identifier, "out"))
        return std::make_unique<Output> (impl, port->first, port->second);

    return nullptr;
}

std::unique_ptr<Halvora::MidiInputPort> VirtualMidi::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (const auto port = impl->findPort (identifier, "in"))
        return std::make_unique<Input> (impl, port->first, port->second, callback);

    return nullptr;
}

Halvora::MidiDeviceListConnection VirtualMidi::makeListConnection (std::function<void()> listChanged)
{
    // The shared pointer also serves as the identity by which the connection later removes exactly
    // this listener, even if the same function was registered twice.
    auto listener = std::make_shared<std::function<void()>> (std::move (listChanged));

    {
        const std::lock_guard lock (impl->mutex);
        impl->listeners.push_back (listener);
    }

    // Held weakly so that a connection may outlive the VirtualMidi; its clean-up then does
    // nothing.
    std::weak_ptr<Impl> weak = impl;
    return Halvora::MidiDeviceListConnection ([weak, listener] {
        if (auto owner = weak.lock())
        {
            const std::lock_guard lock (owner->mutex);
            std::erase (owner->listeners, listener);
        }
    });
}
}
