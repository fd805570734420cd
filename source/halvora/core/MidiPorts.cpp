#include "MidiPorts.h"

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
class Output : public MidiOutputPort
{
public:
    explicit Output (std::unique_ptr<juce::MidiOutput> opened) : output (std::move (opened)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    void sendRawBytes (std::span<const std::uint8_t> bytes) override
    {
        // The framework keeps a message made from raw data byte for byte.
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class Input : public MidiInputPort
{
public:
    explicit Input (std::unique_ptr<juce::MidiInput> opened) : input (std::move (opened)) {}

    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

// This framework version has no device-list notification of its own, so the
// lists are compared on the message thread twice a second.
class ListWatcher : private juce::Timer
{
public:
    explicit ListWatcher (std::function<void()> changedFunction)
        : changed (std::move (changedFunction)),
          inputs (juce::MidiInput::getAvailableDevices()),
          outputs (juce::MidiOutput::getAvailableDevices())
    {
        startTimer (500);
    }

    ~ListWatcher() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto newInputs = juce::MidiInput::getAvailableDevices();
        auto newOutputs = juce::MidiOutput::getAvailableDevices();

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
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (auto output = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<Output> (std::move (output));

        return nullptr;
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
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
