#pragma once

#include "MidiPorts.h"

#include <halvora/upgrade/DeviceID.h>

#include <array>
#include <cstdint>

namespace Halvora
{
// Identification of a Veko through its USB-MIDI ports, for devices that answer
// on neither raw USB interface (older firmware, the Korvelin). The output port
// is named after the model followed by " Commands", the input after the model.
class MIDISysExComm : public juce::MidiInputCallback
{
public:
    // Payloads without F0 and F7, which the sender adds.
    static constexpr std::array<std::uint8_t, 6> SYSEX_COMMAND_GET_VERSION_AND_DEVICE_ID { 0x00, 0x3B, 0x6C, 0x09, 0x36, 0x7A };
    static constexpr std::array<std::uint8_t, 4> SYSEX_COMMAND_OLD_KORV_GET_ERROR_DATA { 0x7A, 0x2F, 0x10, 0x6B };

    // Sent as it is: these bytes are not a valid MIDI message.
    static constexpr std::array<std::uint8_t, 8> RAW_COMMAND_RESTART_TO_BOOTLOADER { 0xE3, 0x96, 0x2A, 0x7A, 0x7D, 0x7C, 0x91, 0xE6 };

    static constexpr int replyTimeoutMs = 500;

    explicit MIDISysExComm (MidiPortSystem& portSystem = MidiPortSystem::framework());
    ~MIDISysExComm() override;

    MIDISysExComm (const MIDISysExComm&) = delete;
    MIDISysExComm& operator= (const MIDISysExComm&) = delete;

    // Takes the system's current port lists (message thread, and at construction).
    void updateMidiDeviceList();

    // Reopens the ports of the first model whose command port is listed (the
    // Korvelin before the Veko II) and counts every matching command port.
    bool isDeviceConnected();

    // Sends F0 + payload + F7 and waits up to 500 ms for a system-exclusive
    // reply; the caller looks at replyReceived and reply.
    void sendSysExAndWaitForReply (const std::uint8_t* payload, int length);

    bool getVersionAndDeviceID (std::uint16_t& versionOut, DeviceID& deviceIDOut);

    // Asks the device to restart into its bootloader; no reply is awaited.
    void sendRestartToBootloader();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiInputPort> midiInput;
    juce::WaitableEvent replyEvent;
    bool connected = false;
    int matchingPortCount = 0;
    DeviceID portDeviceID;
    std::uint16_t version = 0xFFFF;
    bool versionValid = false;
    bool replyReceived = false;
    juce::MidiMessage reply;
    MidiDeviceListConnection deviceListConnection;
    juce::Array<juce::MidiDeviceInfo> inputDevices, outputDevices;
    bool errorDataRead = false;

private:
    void closePorts();

    MidiPortSystem& ports;

    // The lists are replaced on the message thread and read by the worker or upgrader thread.
    juce::CriticalSection deviceListLock;
};
}
