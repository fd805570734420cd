/*
 * Checks the bootloader protocol of the device library against a virtual device: how command
 * frames are built, which replies are accepted, and how a page of 256 words is staged, checked by
 * CRC and programmed. A typical test arms a fault on the virtual device, makes a call through
 * comm, then compares the result, the reply and the logged transfers. Result and reply are
 * separate outcomes, since an exchange can succeed while its reply refuses the command.
 */
#include "DeviceTestSupport.h"

#include <halvora/core/include_halvora_core.h>
#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <numeric>

namespace VekoDeviceTest
{
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using Comm = Halvora::BootloaderComm;

TEST (BootloaderFrame, CommandWordIsA5CommandFiveAAndTheComplement)
{
    // From the low byte up the word holds 0xA5, the command, 0x5A and the command's bitwise
    // complement. For 0x10 the complement is 0xEF, so the bytes A5 10 5A EF read as 0xEF5A10A5.
    EXPECT_EQ (Comm::commandWord (0x10), 0xEF5A10A5u);
    EXPECT_EQ (Comm::commandWord (0x30), 0xCF5A30A5u);
    EXPECT_EQ (Comm::commandWord (0x81), 0x7E5A81A5u);
    EXPECT_EQ (Comm::commandWord (0x01), 0xFE5A01A5u);
}

TEST (BootloaderFrame, TryOperationThreeTimesStopsAtTheFirstSuccess)
{
    Comm comm;
    int calls = 0;
    EXPECT_TRUE (Halvora::tryOperation3Times (comm, "second try works", [&] { return ++calls == 2; }));
    EXPECT_EQ (calls, 2);

    calls = 0;
    // A failing operation runs three times in total, not once plus three repeats.
    EXPECT_FALSE (Halvora::tryOperation3Times (comm, "never works", [&] { ++calls; return false; }));
    EXPECT_EQ (calls, 3);
}

//==============================================================================
class Bootloader : public BootloaderDeviceTest
{
protected:
    static Comm::PageWords numberedPage()
    {
        Comm::PageWords page {};
        std::iota (page.begin(), page.end(), 0x1000u);
        return page;
    }

    // The command byte of every frame sent, in order.
    std::vector<int> sentFrames() const
    {
        std::vector<int> commands;

        // The command sits in bits 8 to 15: 0xEF5A10A5 shifted right by 8 ends in 0x10, and the
        // mask drops the bytes above it.
        for (auto word : sentCommands())
            commands.push_back ((int) (word >> 8) & 0xFF);

        return commands;
    }
};

struct ValueCase
{
    const char* name;
    std::optional<Fault> fault;
    Comm::command_result_t result;
    // What the caller's variable must hold afterwards; 0x1234 is the test's preset and means it
    // was left untouched.
    std::uint16_t value;
    friend void PrintTo (const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class ValueReply : public Bootloader, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P (ValueReply, IsAcceptedOnlyWithItsComplement)
{
    if (GetParam().fault)
        veko->injectFault (*GetParam().fault);

    std::uint16_t value = 0x1234;
    EXPECT_EQ (comm.getVersionOrID (Comm::BL_GetDeviceID, value), GetParam().result);
    EXPECT_EQ (value, GetParam().value);
}

// The reply word carries the value in its low half and the complement in its high half: 0xFFFE0001
// gives 1 because 0xFFFE is the complement of 0x0001, while 0x00000001 is rejected. A mismatch and
// a short transfer give different results, and both keep the preset value.
INSTANTIATE_TEST_SUITE_P (
    BootloaderCommands, ValueReply,
    ::testing::Values (ValueCase { "Model", std::nullopt, Comm::success, 16 },
                       ValueCase { "ValueOneWithComplement", Fault::on (0x10, FaultKind::replyWord, 0xFFFE0001), Comm::success, 1 },
                       ValueCase { "ValueOneWithoutComplement", Fault::on (0x10, FaultKind::replyWord, 0x00000001), Comm::complementMismatch, 0x1234 },
                       ValueCase { "ComplementMissing", Fault::on (0x10, FaultKind::badComplement), Comm::complementMismatch, 0x1234 },
                       ValueCase { "ShortReply", Fault::on (0x10, FaultKind::shortReply), Comm::transferFailed, 0x1234 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Bootloader, VersionIsTheStoredFirmwareCode)
{
    std::uint16_t version = 0;
    EXPECT_EQ (comm.getVersionOrID (Comm::BL_GetVersion, version), Comm::success);
    EXPECT_EQ (version, 0x0305);
}

TEST_F (Bootloader, ConnectionCheckPingsAnOpenLinkAndReopensABrokenOne)
{
    EXPECT_EQ (comm.isDeviceConnected(), Comm::success);
    EXPECT_EQ (sentCommands(), std::vector<std::uint32_t> { Comm::commandWord (0x10) });

    // The fault spoils one reply. The ping fails on it, but the device is still plugged in, so
    // reopening the link works and the check still ends in success.
    veko->injectFault (Fault::on (0x10, FaultKind::badComplement));
    EXPECT_EQ (comm.isDeviceConnected(), Comm::success);
    EXPECT_TRUE (comm.link.connected);

    veko->unplug();
    EXPECT_EQ (comm.isDeviceConnected(), Comm::disconnected);
    EXPECT_FALSE (comm.link.connected);
}

TEST_F (Bootloader, ConnectionCheckIgnoresADeviceInNormalMode)
{
    comm.disconnect();
    veko->unplug();
    bed.addDevice (vekoProfile());

    EXPECT_EQ (comm.isDeviceConnected(), Comm::disconnected);
    EXPECT_EQ (comm.link.supportedDeviceCount, 1);
}

TEST_F (Bootloader, SimpleCommandOnAClosedLinkReportsTheDeviceGone)
{
    comm.disconnect();
    // Starts as a success reply, so that a reset to BL_NoResponse can be told from a variable that
    // was never written.
    auto reply = Comm::BL_Done;

    EXPECT_EQ (comm.sendSimpleCommand (Comm::BL_StartApplication, reply), Comm::disconnected);
    EXPECT_EQ (reply, Comm::BL_NoResponse);
    EXPECT_TRUE (bulk().empty());
}

TEST_F (Bootloader, AMalformedFrameIsNotAcknowledged)
{
    std::uint32_t frame[2] { Comm::commandWord (0x27), 0x0305 }; // the complement is missing
    // The exchange itself succeeds because the device does answer; the refusal has to be looked up
    // in lastReply.
    ASSERT_EQ (comm.exchange (frame, 2), Comm::success);
    EXPECT_EQ (comm.link.lastReply, VirtualVeko::Firmware::bootloaderRefusal);
    EXPECT_EQ (veko->storedFirmware(), 0x0305);
}

//==============================================================================
TEST_F (Bootloader, SupportInformationNamesTheCodeTheCommandAndTheReply)
{
    Comm fresh;
    EXPECT_EQ (fresh.getErrorInfoString(), "");

    veko->injectFault (Fault::on (0x11, FaultKind::silence));
    std::uint16_t version = 0;
    ASSERT_EQ (comm.getVersionOrID (Comm::BL_GetVersion, version), Comm::timedOut);
    // Each part brings its own leading space. A timeout gives the error and the command but no R
    // part, because no reply arrived.
    EXPECT_EQ (comm.getErrorInfoString(), " E=Operation timed out C=0x11");

    auto reply = Comm::BL_NoResponse;
    // The exchange succeeds although the CRC does not match: the mismatch is the reply, 0xd7. The
    // E part of the earlier timeout is gone afterwards.
    ASSERT_EQ (comm.sendCommandWithArguments (Comm::BL_CheckCRC, { 0 }, reply), Comm::success);
    EXPECT_EQ (reply, Comm::BL_CRCMismatch);
    EXPECT_EQ (comm.getErrorInfoString(), " C=0x30 R=0xd7");
}

struct MessageCase
{
    int result;
    const char* text;
    friend void PrintTo (const MessageCase& c, std::ostream* os) { *os << c.result; }
};

class ResultMessage : public Bootloader, public ::testing::WithParamInterface<MessageCase>
{
};

// Each result's text, with the support information after a timed-out version query.
TEST_P (ResultMessage, IsTheUserSentenceWithSupportInformation)
{
    veko->injectFault (Fault::on (0x11, FaultKind::silence));
    std::uint16_t version = 0;
    ASSERT_EQ (comm.getVersionOrID (Comm::BL_GetVersion, version), Comm::timedOut);

    EXPECT_EQ (Halvora::getErrorMsgForResult (comm, (Comm::command_result_t) GetParam().result), GetParam().text);
}

// Result 1 gets no support information although comm still holds the timeout. Results 0 and 5
// share a sentence, as do 3 and 4.
INSTANTIATE_TEST_SUITE_P (
    BootloaderCommands, ResultMessage,
    ::testing::Values (
        MessageCase { 0, "Unexpected response from the device (support info:  E=Operation timed out C=0x11)" },
        MessageCase { 1, "The device disconnected during communication, please check your USB connection" },
        MessageCase { 2, "Timed out while communicating with device, please check your USB connection (support info:  E=Operation timed out C=0x11)" },
        MessageCase { 3, "An internal error happened (support info:  E=Operation timed out C=0x11)" },
        MessageCase { 4, "An internal error happened (support info:  E=Operation timed out C=0x11)" },
        MessageCase { 5, "Unexpected response from the device (support info:  E=Operation timed out C=0x11)" }),
    [] (const auto& info) { return "Result" + std::to_string (info.param.result); });

//==============================================================================
TEST_F (Bootloader, StagingSendsSeventeenChunksTheLastWordAndTheCrc)
{
    const auto page = numberedPage();
    const auto crc = Halvora::CRC32::calculate (page);
    juce::String error;

    EXPECT_EQ (Halvora::sendPageAndCheckCRC (comm, page, crc, error), Comm::BL_CRCMatch);
    EXPECT_EQ (error, "");

    const auto out = bulk (VirtualVeko::Transfer::Kind::bulkOut);
    // Each of the 17 chunks carries one command word and 15 data words, 17 * 15 = 255 words of the
    // page. The 256th word goes in a frame of its own, and the CRC frame makes 19.
    ASSERT_EQ (out.size(), 19u);

    for (int chunk = 0; chunk < 17; ++chunk)
    {
        ASSERT_EQ (out[(size_t) chunk].wordCount(), 16u);
        EXPECT_EQ (out[(size_t) chunk].word (0), Comm::commandWord (0x70 + (std::uint32_t) chunk));
        EXPECT_EQ (out[(size_t) chunk].word (1), page[(size_t) chunk * 15]);
    }

    EXPECT_EQ (out[17].data.size(), 8u);
    EXPECT_EQ (out[17].word (0), 0x7E5A81A5u);
    EXPECT_EQ (out[17].word (1), page[255]);
    EXPECT_EQ (out[18].data.size(), 12u);
    EXPECT_EQ (out[18].word (0), 0xCF5A30A5u);
    EXPECT_EQ (out[18].word (1), crc);
    EXPECT_EQ (out[18].word (2), ~crc);
}

TEST_F (Bootloader, AWrongCrcIsReportedAsAMismatchWithoutText)
{
    juce::String error;
    EXPECT_EQ (Halvora::sendPageAndCheckCRC (comm, numberedPage(), 0x12345678, error), Comm::BL_CRCMismatch);
    // A mismatch is a valid answer of the device, so it is returned as the reply and no transfer
    // text is set.
    EXPECT_EQ (error, "");
}

TEST_F (Bootloader, AStagingTryThatFailsStartsAgainAtChunkZero)
{
    veko->injectFault (Fault::on (0x75, FaultKind::replyWord, 0xC0));
    const auto page = numberedPage();
    juce::String error;

    EXPECT_EQ (Halvora::sendPageAndCheckCRC (comm, page, Halvora::CRC32::calculate (page), error), Comm::BL_CRCMatch);

    // The first try ends at the refused chunk 0x75. The second sends the 17 chunks again from 0x70
    // instead of resuming, then the last word and the CRC: 6 + 17 + 2 = 25 frames.
    std::vector<int> expected { 0x70, 0x71, 0x72, 0x73, 0x74, 0x75 };

    for (int chunk = 0x70; chunk <= 0x80; ++chunk)
        expected.push_back (chunk);

    expected.insert (expected.end(), { 0x81, 0x30 });
    EXPECT_EQ (sentFrames(), expected);
}

TEST_F (Bootloader, StagingGivesUpAfterThreeTriesWithTheLastReply)
{
    veko->injectFault (Fault::on (0x75, FaultKind::replyWord, 0xC0).repeat (-1));
    juce::String error;

    EXPECT_EQ (Halvora::sendPageAndCheckCRC (comm, numberedPage(), 0, error), Comm::BL_NoResponse);
    EXPECT_EQ (error, "Unexpected response from the device (support info:  C=0x75 R=0xc0)");
    // Three tries of six frames each, 0x70 to 0x75. The CRC frame is never reached, so the CRC of
    // 0 passed above plays no part.
    EXPECT_EQ (sentFrames().size(), 18u);
}

TEST_F (Bootloader, ACrcCheckWithoutAnAnswerGivesTheTransferText)
{
    // 0xC0 is neither match nor mismatch, so it counts as no answer to the CRC check. Three such
    // replies use up the tries.
    veko->injectFault (Fault::on (0x30, FaultKind::replyWord, 0xC0).repeat (3));
    const auto page = numberedPage();
    juce::String error;

    EXPECT_EQ (Halvora::sendPageAndCheckCRC (comm, page, Halvora::CRC32::calculate (page), error), Comm::BL_NoResponse);
    EXPECT_EQ (error, "Unexpected response from the device (support info:  C=0x30 R=0xc0)");

    veko->unplug();
    EXPECT_EQ (Halvora::sendPageAndCheckCRC (comm, page, Halvora::CRC32::calculate (page), error), Comm::BL_NoResponse);
    EXPECT_EQ (error, "The device disconnected during communication, please check your USB connection");
}

TEST_F (Bootloader, TheProgramPageWordIsPassedAsTheCallerGivesIt)
{
    const auto page = numberedPage();
    juce::String error;
    ASSERT_EQ (Halvora::sendPageAndCheckCRC (comm, page, Halvora::CRC32::calculate (page), error), Comm::BL_CRCMatch);
    // Staging has to come first, because programming writes the staged page. Its frames are
    // dropped here so that the count below covers the program command alone.
    bed.clearLog();

    auto reply = Comm::BL_NoResponse;
    ASSERT_EQ (comm.sendCommandWithArguments (Comm::BL_ProgramPage, { 0x80000061 }, reply), Comm::success);
    EXPECT_EQ (reply, Comm::BL_Done);

    const auto out = bulk (VirtualVeko::Transfer::Kind::bulkOut);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].wordCount(), 3u);
    // The word goes out with its top bit intact, followed by its complement 0x7FFFFF9E. The page
    // written is 0x61, so the top bit is not part of the page number.
    EXPECT_EQ (out[0].word (1), 0x80000061u);
    EXPECT_EQ (out[0].word (2), 0x7FFFFF9Eu);
    EXPECT_EQ (veko->programmedPageWords(), std::vector<std::uint32_t> { 0x80000061 });
    EXPECT_EQ (veko->flashPage (0x61), page);
}
}
