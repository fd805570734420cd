#include "MidiPorts.h"

#if JUCE_LINUX && JUCE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace Halvora
{
MidiDeviceListConnection::MidiDeviceListConnection (std::function<void()> disconnectFunction)
    : disconnect (std::move (disconnectFunction))
{
}

MidiDeviceListConnection::MidiDeviceListConnection (MidiDeviceListConnection&& other) noexcept
    : disconnect (std::exchange (other.disconnect, nullptr))
{
}

MidiDeviceListConnection& MidiDeviceListConnection::operator= (MidiDeviceListConnection&& other) noexcept
{
    if (this != &other)
    {
        reset();
        disconnect = std::exchange (other.disconnect, nullptr);
    }

    return *this;
}

MidiDeviceListConnection::~MidiDeviceListConnection()
{
    reset();
}

void MidiDeviceListConnection::reset()
{
    if (auto function = std::exchange (disconnect, nullptr))
        function();
}

namespace FrameworkMidi
{
// The framework creates and destroys its ALSA client on demand without a lock,
// so every call into its MIDI classes (list, open, start, stop, send, close)
// is made under this one lock, from whichever thread. Input callbacks never
// take it: closing an input waits, under the framework's own callback lock,
// for a callback that is running.
juce::CriticalSection& frameworkLock()
{
    static juce::CriticalSection lock;
    return lock;
}

class Output : public MidiOutputPort
{
public:
    explicit Output (std::unique_ptr<juce::MidiOutput> opened) : output (std::move (opened)) {}

    ~Output() override
    {
        const juce::ScopedLock lock (frameworkLock());
        output.reset();
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const juce::ScopedLock lock (frameworkLock());
        output->sendMessageNow (message);
    }

    void sendRawBytes (std::span<const std::uint8_t> bytes) override
    {
        // The message holds the bytes as they are; sending runs them through
        // ALSA's MIDI event encoder, which keeps only the complete messages.
        sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class Input : public MidiInputPort
{
public:
    explicit Input (std::unique_ptr<juce::MidiInput> opened) : input (std::move (opened)) {}

    ~Input() override
    {
        const juce::ScopedLock lock (frameworkLock());
        input.reset();
    }

    void start() override
    {
        const juce::ScopedLock lock (frameworkLock());
        input->start();
    }

    // On Linux this only clears a flag: a callback already running goes on.
    void stop() override
    {
        const juce::ScopedLock lock (frameworkLock());
        input->stop();
    }

private:
    std::unique_ptr<juce::MidiInput> input;
};

#if JUCE_LINUX && JUCE_ALSA
void quietAlsaError (const char*, int, const char*, int, const char*, ...)
{}

// Without a sequencer (a container, a machine without sound) every listing
// fails and alsa-lib prints why; so the sequencer is probed before the
// framework lists, and its failure is printed the first time only. Called
// under the framework lock.
bool sequencerPresent()
{
    static bool present = false;
    static bool reported = false;

    if (present)
        return true;

    const auto previousHandler = snd_lib_error;

    if (reported)
        snd_lib_error_set_handler (quietAlsaError);

    snd_seq_t* handle = nullptr;
    present = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) == 0;

    if (reported)
        snd_lib_error_set_handler (previousHandler);

    if (present)
        snd_seq_close (handle);

    reported = true;
    return present;
}
#else
bool sequencerPresent()
{
    return true;
}
#endif

juce::Array<juce::MidiDeviceInfo> availableInputs()
{
    const juce::ScopedLock lock (frameworkLock());
    return sequencerPresent() ? juce::MidiInput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
}

juce::Array<juce::MidiDeviceInfo> availableOutputs()
{
    const juce::ScopedLock lock (frameworkLock());
    return sequencerPresent() ? juce::MidiOutput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
}

// This framework version has no device-list notification of its own, so the
// lists are compared on the message thread at the pace of the window's
// identity poll, which is when they are read.
class ListWatcher : private juce::Timer
{
public:
    static constexpr int intervalMs = 2000;

    explicit ListWatcher (std::function<void()> changedFunction)
        : changed (std::move (changedFunction)),
          inputs (availableInputs()),
          outputs (availableOutputs())
    {
        startTimer (intervalMs);
    }

    ~ListWatcher() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto newInputs = availableInputs();
        auto newOutputs = availableOutputs();

        if (newInputs == inputs && newOutputs == outputs)
            return;

        inputs = std::move (newInputs);
        outputs = std::move (newOutputs);
        changed();
    }

    std::function<void()> changed;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
};

class Ports : public MidiPortSystem
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return availableInputs(); }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return availableOutputs(); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        const juce::ScopedLock lock (frameworkLock());

        if (auto output = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<Output> (std::move (output));

        return nullptr;
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        const juce::ScopedLock lock (frameworkLock());

        if (auto input = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<Input> (std::move (input));

        return nullptr;
    }

    MidiDeviceListConnection makeListConnection (std::function<void()> listChanged) override
    {
        auto watcher = std::make_shared<ListWatcher> (std::move (listChanged));
        return MidiDeviceListConnection ([watcher]() mutable { watcher.reset(); });
    }
};
}

MidiPortSystem& MidiPortSystem::framework()
{
    static FrameworkMidi::Ports ports;
    return ports;
}
}
