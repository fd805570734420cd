#pragma once

// The USB-MIDI ports of the virtual Vekos, standing in for the system's MIDI
// (this machine has no MIDI system at all). While a device of the testbed runs
// its normal firmware it offers the output "<name> Commands" and the input
// "<name>"; they vanish when it leaves normal mode and come back, as new
// ports, when it returns. The device answers the identification and the older
// error-data requests, and the raw restart bytes send it into its bootloader.
// List changes reach listeners on the message thread, as on a real system, so
// a test pumps the message loop while the tool works.

#include "Testbed.h"

#include <halvora/core/include_halvora_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VirtualVeko
{
class VirtualMidi : public Halvora::MidiPortSystem
{
public:
    struct Behaviour
    {
        std::string portName; // the model's display name when empty
        bool answersIdentification = true;
        std::optional<std::uint16_t> reportedModel; // the device's own model when empty
        int errorDataLength = 0; // length of the older Korvelin's error-data reply; 0: none
    };

    struct SentMessage
    {
        int device = -1;
        std::vector<std::uint8_t> bytes;
        bool raw = false; // sent as raw bytes rather than as a MIDI message
    };

    // Replies arrive this long after the request.
    static constexpr int replyDelayMs = 2;

    explicit VirtualMidi (Testbed& bed);
    ~VirtualMidi() override;

    VirtualMidi (const VirtualMidi&) = delete;
    VirtualMidi& operator= (const VirtualMidi&) = delete;

    void setBehaviour (int device, const Behaviour& behaviour);

    // Everything the tool sent through the ports, in order.
    std::vector<SentMessage> sent() const;

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<Halvora::MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Halvora::MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    Halvora::MidiDeviceListConnection makeListConnection (std::function<void()> listChanged) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};
}
