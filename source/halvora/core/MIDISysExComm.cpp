/*
 * Finds a Veko's MIDI ports by name, opens an output and an input, and asks the device for its
 * model and version. isDeviceConnected has to succeed first: it picks from the stored port lists
 * and sets connected, without which getVersionAndDeviceID fails and no command is sent. A question
 * goes through sendSysExAndWaitForReply, which blocks its caller until handleIncomingMidiMessage,
 * on the MIDI thread, has stored a reply of the awaited shape, or until the timeout.
 */
#include "MIDISysExComm.h"

namespace Halvora
{
namespace MidiReply
{
// Four bytes carrying one nibble each, least significant first. The bytes are
// or-ed as they come, without masking, as the device's own tools read them.
std::uint32_t nibbles (const std::uint8_t* bytes)
{
    // Bytes 01 08 01 00 give 0x0181.
    return (std::uint32_t) bytes[0] | (std::uint32_t) bytes[1] << 4 | (std::uint32_t) bytes[2] << 8 | (std::uint32_t) bytes[3] << 12;
}

// The older Korvelin firmware's error data ends with its version: k is the
// index of the last byte before the closing F7.
bool isErrorDataLength (int k)
{
    return k == 164 || k >= 224;
}

bool hasShape (const juce::MidiMessage& message, MIDISysExComm::ReplyShape shape)
{
    const int size = message.getRawDataSize();

    if (size < 1 || message.getRawData()[0] != 0xF0)
        return false;

    switch (shape)
    {
        // F0, four model nibbles, four version nibbles and F7 make 10 bytes, so the caller's reads
        // up to index 8 stay inside the message.
        case MIDISysExComm::ReplyShape::identification: return size >= 10;
        case MIDISysExComm::ReplyShape::errorData: return isErrorDataLength (size - 2);
        case MIDISysExComm::ReplyShape::none: break;
    }

    return false;
}
}

MIDISysExComm::MIDISysExComm (MidiPortSystem& portSystem)
    : ports (portSystem),
      replyEvent (false)
{
    // Registered before the first read, so a port change after that read still leads to an update.
    deviceListConnection = ports.makeListConnection ([this] { updateMidiDeviceList(); });
    updateMidiDeviceList();
}

MIDISysExComm::~MIDISysExComm()
{
    // The reply lock and event are declared after midiInput and so destroyed before it; closing
    // the input here first waits for a running callback that may still use them.
    closePorts();
    deviceListConnection.reset();
}

void MIDISysExComm::closePorts()
{
    if (midiInput != nullptr)
        midiInput->stop();

    midiInput.reset();
    midiOutput.reset();
}

void MIDISysExComm::updateMidiDeviceList()
{
    // Both lists are fetched before taking the lock, so it is never held during a call into the
    // ports.
    auto inputs = ports.getAvailableInputs();
    auto outputs = ports.getAvailableOutputs();

    const juce::ScopedLock lock (deviceListLock);
    inputDevices = std::move (inputs);
    outputDevices = std::move (outputs);
}

bool MIDISysExComm::isDeviceConnected()
{
    closePorts();
    connected = false;
    matchingPortCount = 0;
    versionValid = false;

    juce::Array<juce::MidiDeviceInfo> inputs, outputs;

    {
        const juce::ScopedLock lock (deviceListLock);
        inputs = inputDevices;
        outputs = outputDevices;
    }

    DeviceID model;

    // The first port that opens is kept and fixes the model; later matches, of either model, just
    // raise the count. With one working command port of each model, the Korvelin's is opened and
    // the count is 2.
    for (const int candidate : { 1, 16 })
    {
        const auto wanted = DeviceID (candidate).displayName() + " Commands";

        for (const auto& info : outputs)
        {
            if (! info.name.startsWithIgnoreCase (wanted))
                continue;

            if (matchingPortCount > 0)
            {
                ++matchingPortCount;
                continue;
            }

            midiOutput = ports.openOutput (info.identifier);

            if (midiOutput != nullptr)
            {
                model = DeviceID (candidate);
                ++matchingPortCount;
            }
        }
    }

    if (midiOutput == nullptr)
        return false;

    for (const auto& info : inputs)
    {
        if (! info.name.startsWithIgnoreCase (model.displayName()))
            continue;

        midiInput = ports.openInput (info.identifier, *this);

        if (midiInput != nullptr)
            break;
    }

    if (midiInput == nullptr)
        return false;

    portDeviceID = model;
    connected = true;
    return true;
}

std::optional<juce::MidiMessage> MIDISysExComm::sendSysExAndWaitForReply (const std::uint8_t* payload, int length, ReplyShape expected)
{
    if (midiInput == nullptr || midiOutput == nullptr)
        return std::nullopt;

    // Only an open exchange signals the event, so no stale signal survives this.
    replyEvent.reset();

    {
        const juce::ScopedLock lock (replyLock);
        replyReceived = false;
        awaitedReply = expected;
    }

    midiInput->start();

    if (connected)
        midiOutput->sendMessageNow (juce::MidiMessage::createSysExMessage (payload, length));

    // The wait's result is not needed: replyReceived, read under the lock, decides, so a reply
    // stored just after the timeout still counts.
    replyEvent.wait (replyTimeoutMs);
    midiInput->stop();

    const juce::ScopedLock lock (replyLock);
    // With none awaited, hasShape rejects whatever a callback still running brings in.
    awaitedReply = ReplyShape::none;

    if (! replyReceived)
        return std::nullopt;

    return reply;
}

bool MIDISysExComm::getVersionAndDeviceID (std::uint16_t& versionOut, DeviceID& deviceIDOut)
{
    errorDataRead = false;
    versionValid = false;

    if (! connected)
        return false;

    if (const auto identification = sendSysExAndWaitForReply (SYSEX_COMMAND_GET_VERSION_AND_DEVICE_ID.data(),
                                                              (int) SYSEX_COMMAND_GET_VERSION_AND_DEVICE_ID.size(),
                                                              ReplyShape::identification))
    {
        const auto* bytes = identification->getRawData();
        const auto model = MidiReply::nibbles (bytes + 1);
        version = (std::uint16_t) MidiReply::nibbles (bytes + 5);

        // A Korvelin behind a port named for the Veko II.
        if (portDeviceID.id == 16 && model == 1 && version == 0x181)
        {
            portDeviceID = DeviceID (1);
            versionOut = version;
            deviceIDOut = portDeviceID;
            versionValid = true;
            return true;
        }

        if (DeviceID ((int) model) == portDeviceID)
        {
            versionOut = version;
            deviceIDOut = portDeviceID;
            versionValid = true;
            return true;
        }
    }

    // Reached when the first question got no reply or a model that does not match the port; the
    // second question is for the Korvelin alone.
    if (portDeviceID.id != 1)
        return false;

    const auto errorData = sendSysExAndWaitForReply (SYSEX_COMMAND_OLD_KORV_GET_ERROR_DATA.data(),
                                                     (int) SYSEX_COMMAND_OLD_KORV_GET_ERROR_DATA.size(),
                                                     ReplyShape::errorData);
    if (! errorData)
        return false;

    const auto* bytes = errorData->getRawData();
    const int k = errorData->getRawDataSize() - 2;
    // Minor and major are 7-bit values split into two nibbles, low one first. Final bytes 01 00 03
    // 00 give minor 1 and major 3, packed below as 1 | 3 << 7 = 0x181.
    const int minor = (bytes[k - 3] | bytes[k - 2] << 4) & 0x7F;
    const int major = (bytes[k - 1] | bytes[k] << 4) & 0x7F;

    version = (std::uint16_t) (minor | major << 7);
    errorDataRead = true;
    versionOut = version;
    deviceIDOut = DeviceID (1);
    versionValid = true;
    return true;
}

void MIDISysExComm::sendRestartToBootloader()
{
    if (connected && midiOutput != nullptr)
        midiOutput->sendRawBytes (RAW_COMMAND_RESTART_TO_BOOTLOADER);
}

void MIDISysExComm::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock lock (replyLock);

        // The first fitting reply wins; later ones must not overwrite it while the waiting thread
        // has yet to copy it.
        if (replyReceived || ! MidiReply::hasShape (message, awaitedReply))
            return;

        reply = message;
        replyReceived = true;
    }

    replyEvent.signal();
}
}
