#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace Halvora
{
// An open MIDI output port.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    // Bytes that need not form one valid MIDI message. The system's MIDI
    // encoder (ALSA's, on Linux) sends the complete messages it finds in them
    // and drops the other bytes.
    virtual void sendRawBytes (std::span<const std::uint8_t> bytes) = 0;
};

// An open MIDI input port. Its callback runs on the MIDI system's thread after
// start; stop only turns it off, so a callback already running may finish
// after stop returns. Closing the port waits for a running callback.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
};

// Keeps a device-list callback registered for as long as it lives.
class MidiDeviceListConnection
{
public:
    MidiDeviceListConnection() = default;
    explicit MidiDeviceListConnection (std::function<void()> disconnectFunction);
    MidiDeviceListConnection (MidiDeviceListConnection&& other) noexcept;
    MidiDeviceListConnection& operator= (MidiDeviceListConnection&& other) noexcept;
    ~MidiDeviceListConnection();

    void reset();

private:
    std::function<void()> disconnect;
};

// The system's MIDI ports as the device library reaches them: the framework's
// in the tool, a stand-in in tests (the system here may have no MIDI at all).
class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;

    // Null when the port cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    // Calls listChanged on the message thread whenever the inputs or outputs change.
    virtual MidiDeviceListConnection makeListConnection (std::function<void()> listChanged) = 0;

    // The framework's MIDI inputs and outputs.
    static MidiPortSystem& framework();
};
}
