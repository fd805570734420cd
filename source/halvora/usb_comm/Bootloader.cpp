/*
 * Carries out the bootloader's command exchange, in which a request goes out as one transfer of
 * 32-bit words and one reply word comes back. Command methods build the words and pass them
 * through exchange to the link, which notes the command byte and the reply; failure texts are put
 * together from those notes. Sending a page uses the same exchange, first staging the data in
 * pieces, then asking for a CRC check.
 */
#include "Bootloader.h"

#include <vector>

namespace Halvora
{
Bootloader::Bootloader()
    : LowLevelUSB (0, true, 0x01, 0x81)
{
}

int Bootloader::sendOrReceiveData (std::uint32_t* words, int count, transmit_action action)
{
    if (action == transmit_action::receive)
    {
        // Cleared before the transfer, so a failed receive cannot pass off the reply to an earlier
        // command as its own.
        lastReplyValid = false;
        lastReply = 0;
    }
    else
    {
        // The command sits in bits 8 to 15: 0x10 is framed as 0xEF5A10A5, which gives 0x10 back.
        // The first word of a send must therefore be a command word.
        lastCommandByte = (words[0] >> 8) & 0xFFu;
    }

    const int result = LowLevelUSB::sendOrReceiveData (words, count, action);

    if (action == transmit_action::receive && result == 0)
        lastReplyValid = true;

    return result;
}

BootloaderComm::command_result_t BootloaderComm::exchange (std::uint32_t* words, int count)
{
    if (const auto sent = link.sendOrReceiveData (words, count, LowLevelUSB::transmit_action::send); sent != 0)
        return (command_result_t) sent;

    // Both results are cast unchanged, so the link's codes must keep the numbering of
    // command_result_t.
    return (command_result_t) link.sendOrReceiveData (&link.lastReply, 1, LowLevelUSB::transmit_action::receive);
}

BootloaderComm::command_result_t BootloaderComm::getVersionOrID (BL_Command command, std::uint16_t& value)
{
    std::uint32_t word = commandWord (command);

    if (const auto result = exchange (&word, 1); result != success)
        return result;

    const auto low = (std::uint16_t) (link.lastReply & 0xFFFFu);
    const auto high = (std::uint16_t) (link.lastReply >> 16);

    // A reply of 0xFEDC0123 passes: low is 0x0123 and the complement of 0xFEDC is 0x0123. Without
    // the cast, ~ would work on a widened int and its set upper bits could never equal low.
    if (low != (std::uint16_t) ~high)
        return complementMismatch;

    value = low;
    return success;
}

BootloaderComm::command_result_t BootloaderComm::sendSimpleCommand (BL_Command command, BL_Response& reply)
{
    return sendCommandWithArguments (command, {}, reply);
}

BootloaderComm::command_result_t BootloaderComm::sendCommandWithArguments (BL_Command command,
                                                                           std::initializer_list<std::uint32_t> arguments,
                                                                           BL_Response& reply)
{
    reply = BL_NoResponse;

    std::vector<std::uint32_t> words { commandWord (command) };
    words.insert (words.end(), arguments.begin(), arguments.end());

    // The complements follow all the arguments, not each its own: a and b go out as command, a, b,
    // ~a, ~b.
    for (auto argument : arguments)
        words.push_back (~argument);

    const auto result = exchange (words.data(), (int) words.size());

    if (result == success)
        reply = (BL_Response) link.lastReply;

    return result;
}

BootloaderComm::command_result_t BootloaderComm::isDeviceConnected()
{
    if (link.libusbUnavailable)
        return transferFailed;

    if (link.connected)
    {
        link.refreshDeviceCounts();

        std::uint16_t model = 0;

        if (getVersionOrID (BL_GetDeviceID, model) == success)
            return success;

        // A failed ping is not reported; control falls through to open the link anew within the
        // same call.
        link.connected = false;
    }

    const int code = link.LL_connect();

    // LL_connect answers with libusb codes, so they are translated here rather than cast as in
    // exchange.
    if (code == LIBUSB_ERROR_NO_DEVICE)
        return disconnected;

    if (code != 0)
        return transferFailed;

    link.connected = true;
    return success;
}

void BootloaderComm::disconnect()
{
    if (link.connected)
        link.dropLink();

    link.connected = false;
}

juce::String BootloaderComm::getErrorInfoString() const
{
    juce::String info;

    if (link.lastLibusbCode != 0)
        info << " E=" << libusb_strerror (link.lastLibusbCode);

    if (link.lastCommandByte != 0)
        info << " C=0x" << juce::String::toHexString ((juce::int64) link.lastCommandByte);

    // Zero can be a genuine reply word, so the flag decides here, not the value.
    if (link.lastReplyValid)
        info << " R=0x" << juce::String::toHexString ((juce::int64) link.lastReply);

    return info;
}

juce::String getErrorMsgForResult (BootloaderComm& comm, BootloaderComm::command_result_t result)
{
    switch (result)
    {
        case BootloaderComm::disconnected:
            return "The device disconnected during communication, please check your USB connection";

        case BootloaderComm::timedOut:
            return "Timed out while communicating with device, please check your USB connection (support info: "
                   + comm.getErrorInfoString() + ")";

        case BootloaderComm::transferFailed:
        case BootloaderComm::complementMismatch:
            return "An internal error happened (support info: " + comm.getErrorInfoString() + ")";

        // Also reached with success, when the transfers worked but the reply word was not an
        // expected one.
        default:
            return "Unexpected response from the device (support info: " + comm.getErrorInfoString() + ")";
    }
}

bool tryOperation3Times (BootloaderComm&, const juce::String&, const std::function<bool()>& operation)
{
    bool done = false;

    for (int attempt = 0; attempt < 3 && ! done; ++attempt)
        done = operation();

    return done;
}

BootloaderComm::BL_Response sendPageAndCheckCRC (BootloaderComm& comm,
                                                 const BootloaderComm::PageWords& page,
                                                 std::uint32_t pageCRC,
                                                 juce::String& error)
{
    using Comm = BootloaderComm;
    auto result = Comm::success;

    // One staging try: 17 chunks of 15 words, then the last word. A new try starts again at chunk 0.
    const auto stagePage = [&] {
        // The chunks cover 17 * 15 = 255 words; chunk 16 goes out as command 0x80 with words 240
        // to 254, which leaves word 255 for the separate last command.
        for (int chunk = 0; chunk < Comm::chunkCount; ++chunk)
        {
            std::uint32_t words[1 + Comm::chunkWordCount] { Comm::commandWord (Comm::BL_StageChunk + (std::uint32_t) chunk) };
            std::copy_n (page.begin() + chunk * Comm::chunkWordCount, Comm::chunkWordCount, words + 1);

            if ((result = comm.exchange (words, (int) std::size (words))) != Comm::success)
                return false;

            // Looked at only after a successful exchange, since after a failed send lastReply
            // still belongs to an earlier command.
            if (comm.link.lastReply != Comm::BL_ChunkAccepted)
                return false;
        }

        std::uint32_t last[2] { Comm::commandWord (Comm::BL_StageLastWord), page[Comm::pageWordCount - 1] };

        if ((result = comm.exchange (last, 2)) != Comm::success)
            return false;

        return comm.link.lastReply == Comm::BL_Done;
    };

    bool staged = false;

    for (int attempt = 0; attempt < 3 && ! staged; ++attempt)
        staged = stagePage();

    if (! staged)
    {
        error = getErrorMsgForResult (comm, result);
        return Comm::BL_NoResponse;
    }

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        Comm::BL_Response reply = Comm::BL_NoResponse;
        result = comm.sendCommandWithArguments (Comm::BL_CheckCRC, { pageCRC }, reply);

        // A mismatch is an answer too, so it is returned at once and not asked again; only failed
        // transfers and other replies use up tries.
        if (result == Comm::success && (reply == Comm::BL_CRCMatch || reply == Comm::BL_CRCMismatch))
            return reply;
    }

    error = getErrorMsgForResult (comm, result);
    return Comm::BL_NoResponse;
}
}
