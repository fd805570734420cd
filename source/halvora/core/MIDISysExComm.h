#pragma once

#include "MidiPorts.h"

#include <halvora/upgrade/DeviceID.h>

#include <array>
#include <cstdint>
#include <optional>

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

    // Not one valid MIDI message. ALSA's MIDI encoder turns these bytes into
    // two Note On messages on channel 7, 96 2A 7A and 96 7D 7C, and drops E3,
    // 91 and E6; a USB-MIDI device receives those two (the kernel's driver
    // packetises any byte stream by the same rules).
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

    // The replies an exchange waits for.
    enum class ReplyShape
    {
        none,
        identification, // F0 and at least 9 more bytes
        errorData // F0, with a length that the error-data rule accepts
    };

    // Sends F0 + payload + F7 and waits up to 500 ms for a system-exclusive
    // reply of the expected shape; answers a copy of it, or nothing.
    std::optional<juce::MidiMessage> sendSysExAndWaitForReply (const std::uint8_t* payload, int length, ReplyShape expected);

    bool getVersionAndDeviceID (std::uint16_t& versionOut, DeviceID& deviceIDOut);

    // Asks the device to restart into its bootloader; no reply is awaited.
    void sendRestartToBootloader();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiInputPort> midiInput;
    bool connected = false;
    int matchingPortCount = 0;
    DeviceID portDeviceID;
    std::uint16_t version = 0xFFFF;
    bool versionValid = false;
    MidiDeviceListConnection deviceListConnection;
    juce::Array<juce::MidiDeviceInfo> inputDevices, outputDevices;
    bool errorDataRead = false;

private:
    void closePorts();

    MidiPortSystem& ports;

    // The MIDI thread hands a reply over under replyLock, and only while an
    // exchange waits for one of its shape: stopping the input does not stop a
    // callback already running, and a late reply must not be taken for the
    // next exchange's. Nothing calls into the ports while holding this lock.
    juce::CriticalSection replyLock;
    juce::WaitableEvent replyEvent;
    ReplyShape awaitedReply = ReplyShape::none;
    bool replyReceived = false;
    juce::MidiMessage reply;

    // The lists are replaced on the message thread and read by the worker or upgrader thread.
    juce::CriticalSection deviceListLock;
};
}
