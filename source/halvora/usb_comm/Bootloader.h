#pragma once

#include "LowLevelUSB.h"

#include <array>
#include <functional>

namespace Halvora
{
// The link to a Veko running its bootloader: interface 0, bulk endpoints 0x01
// and 0x81, configuration 1. It remembers the last command byte sent and the
// last reply word received, for the support information of failure texts.
class Bootloader : public LowLevelUSB
{
public:
    Bootloader();

    // The transfer of the raw link, with the bookkeeping of the last command and reply.
    int sendOrReceiveData (std::uint32_t* words, int count, transmit_action action);

    std::uint32_t lastReply = 0;
    bool lastReplyValid = false;
    std::uint32_t lastCommandByte = 0;
};

// The bootloader's framed command protocol over one owned Bootloader link.
// A command word is the bytes A5, command, 5A, ~command on the wire; arguments
// follow, then the complement of each argument. A value reply carries the
// value in its low 16 bits and the value's complement in its high 16 bits.
class BootloaderComm
{
public:
    enum command_result_t : int
    {
        success = 0,
        disconnected = 1,
        timedOut = 2,
        transferFailed = 3,
        complementMismatch = 4
    };

    enum BL_Command : std::uint32_t
    {
        BL_StartApplication = 0x01,
        BL_GetDeviceID = 0x10,
        BL_GetVersion = 0x11,
        BL_ErasePage = 0x20,
        BL_EraseVersion = 0x21,
        BL_WriteVersion = 0x27,
        BL_CheckCRC = 0x30,
        BL_ProgramPage = 0x37,
        BL_SetInitVector = 0x38,
        BL_StageChunk = 0x70, // 0x70 to 0x80: chunks 0 to 16 of a page
        BL_StageLastWord = 0x81
    };

    enum BL_Response : std::uint32_t
    {
        BL_NoResponse = 0,
        BL_Done = 0xC0,
        BL_ChunkAccepted = 0xC1,
        BL_CRCMatch = 0xC7,
        BL_CRCMismatch = 0xD7
    };

    static constexpr int pageWordCount = 256;
    static constexpr int chunkCount = 17;
    static constexpr int chunkWordCount = 15;
    using PageWords = std::array<std::uint32_t, pageWordCount>;

    static constexpr std::uint32_t commandWord (std::uint32_t command)
    {
        return 0xA5u | (command & 0xFFu) << 8 | 0x5Au << 16 | (0xFFu - (command & 0xFFu)) << 24;
    }

    // Model (0x10) or firmware version code (0x11); the value changes only on success.
    command_result_t getVersionOrID (BL_Command command, std::uint16_t& value);

    // The command word alone; the reply is handed back unjudged (0 when none came).
    command_result_t sendSimpleCommand (BL_Command command, BL_Response& reply);

    // The command word, the arguments and their complements in one transfer,
    // then one reply word, handed back unjudged (0 when none came).
    command_result_t sendCommandWithArguments (BL_Command command, std::initializer_list<std::uint32_t> arguments, BL_Response& reply);

    // Pings an open link (command 0x10), else opens one: 0, 1 no device, 3 any other failure.
    command_result_t isDeviceConnected();

    void disconnect();

    // " E=" libusb's text, " C=0x" the last command byte, " R=0x" the last reply,
    // each only when there is one.
    juce::String getErrorInfoString() const;

    // One framed exchange: the words in one transfer, then one reply word into link.lastReply.
    command_result_t exchange (std::uint32_t* words, int count);

    Bootloader link;
};

// The user sentence for a result, with the link's support information.
juce::String getErrorMsgForResult (BootloaderComm& comm, BootloaderComm::command_result_t result);

// Runs the operation until it succeeds, at most 3 times; the label only names it for the reader.
bool tryOperation3Times (BootloaderComm& comm, const juce::String& label, const std::function<bool()>& operation);

// Stages one page (17 chunks and the last word, up to 3 tries) and checks its
// CRC (up to 3 tries). Returns BL_CRCMatch or BL_CRCMismatch when the check
// answered, else BL_NoResponse with the failure text in error.
BootloaderComm::BL_Response sendPageAndCheckCRC (BootloaderComm& comm,
                                                 const BootloaderComm::PageWords& page,
                                                 std::uint32_t pageCRC,
                                                 juce::String& error);
}
