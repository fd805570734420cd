/*
 * Checks how a custom click sound is held in memory, cut into flash pages and programmed into a
 * slot of an emulated device in its bootloader. Samples are loaded into a click processor, the
 * filler packs them page by page, and programCustomSound stages and programs the pages while
 * asking for a cancel and reporting progress. The fixture opens the link and loads a sound first;
 * the tests then swap the callbacks or inject faults and compare the returned text, the frames
 * sent and the flash. An empty text means success.
 */
#include "DeviceTestSupport.h"

#include <halvora/core/include_halvora_core.h>
#include <halvora/upgrade/include_halvora_upgrade.h>

namespace VekoDeviceTest
{
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using Comm = Halvora::BootloaderComm;

TEST (ClickBuffer, StartsEmptyAndTakesRawSamples)
{
    Halvora::AudioClickProcessor sound;
    EXPECT_FALSE (sound.loaded);
    EXPECT_GT (sound.formatManager.getNumKnownFormats(), 0);
    EXPECT_TRUE (std::all_of (sound.samples.get(), sound.samples.get() + 4096, [] (std::int16_t s) { return s == 0; }));

    std::array<std::int16_t, 4096> samples {};
    // The extreme values sit in the first and last sample, so clamping or a copy that is one short
    // would show.
    samples[0] = -32768;
    samples[4095] = 32767;
    // A successful load must clear the message of an earlier failure.
    sound.loadMessage = "earlier failure";
    sound.loadRawSamples (samples);

    EXPECT_TRUE (sound.loaded);
    EXPECT_EQ (sound.loadMessage, "");
    EXPECT_TRUE (std::equal (samples.begin(), samples.end(), sound.samples.get()));
}

TEST (ClickBuffer, EmptyFileIsTheErasedFlashPattern)
{
    Halvora::AudioClickProcessor sound;
    sound.loadEmptyFile();

    // The erased pattern counts as a loaded sound. A sample of -1 is 0xFFFF, the same bits as
    // erased flash.
    EXPECT_TRUE (sound.loaded);
    EXPECT_TRUE (std::all_of (sound.samples.get(), sound.samples.get() + 4096, [] (std::int16_t s) { return s == -1; }));
}

TEST (ClickBuffer, PageHoldsTwoSamplesPerWordEarlierInTheLowHalf)
{
    Halvora::AudioClickProcessor sound;
    std::array<std::int16_t, 4096> samples {};

    // Runs from -9000 to 19665, so it fits 16 bits without wrapping and no two samples are equal.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (std::int16_t) (i * 7 - 9000);

    sound.loadRawSamples (samples);
    Comm::PageWords words {};
    Halvora::fillCustomSoundPage (sound, 3, words);

    // A page has 256 words or 512 samples, so page 3 starts at sample 1536 and its last word holds
    // 2046 and 2047. The cast to 16 unsigned bits keeps a negative low sample from spreading its
    // sign into the upper half.
    EXPECT_EQ (words[0], (std::uint16_t) samples[1536] | (std::uint32_t) (std::uint16_t) samples[1537] << 16);
    EXPECT_EQ (words[255], (std::uint16_t) samples[2046] | (std::uint32_t) (std::uint16_t) samples[2047] << 16);
}

//==============================================================================
// A Veko II in its bootloader, the link open, and a sound to write.
class CustomSound : public BootloaderDeviceTest
{
protected:
    void SetUp() override
    {
        // Must run first, as it brings up the emulated device and the link used by the tests.
        BootloaderDeviceTest::SetUp();

        // Covers the 16-bit range and wraps, yet no value repeats within 4096 samples, so a
        // swapped or misplaced page cannot go unnoticed.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (std::int16_t) ((i * 37) % 65536 - 32768);

        sound.loadRawSamples (samples);
    }

    // Reads the callbacks at the time of the call, so a test can replace one beforehand.
    juce::String program (int slot)
    {
        return Halvora::programCustomSound (comm, slot, filler, cancel, progress);
    }

    // The page numbers of the 0x37 frames sent, in order.
    std::vector<std::uint32_t> programFrames() const
    {
        std::vector<std::uint32_t> pages;

        // Staging traffic is also bulk out; the first word tells the program frames apart, and the
        // second holds the page number. Retries are counted too.
        for (const auto& transfer : bulk (VirtualVeko::Transfer::Kind::bulkOut))
            if (transfer.word (0) == Comm::commandWord (0x37))
                pages.push_back (transfer.word (1));

        return pages;
    }

    Halvora::AudioClickProcessor sound;
    std::array<std::int16_t, 4096> samples {};
    std::vector<int> pagesDone;

    // Refers to the fixture's sound, so loading another one changes what the next run writes.
    Halvora::SoundPageFiller filler = [this] (int page, Comm::PageWords& words) { Halvora::fillCustomSoundPage (sound, page, words); };
    std::function<bool()> cancel = [] { return false; };
    // Receives the number of pages finished, counted from 1, not the flash page.
    std::function<void (int)> progress = [this] (int done) { pagesDone.push_back (done); };
};

TEST_F (CustomSound, ProgramsTheEightPagesOfTheSlotAndReportsEachOne)
{
    EXPECT_EQ (program (2), "");

    EXPECT_EQ (pagesDone, (std::vector { 1, 2, 3, 4, 5, 6, 7, 8 }));
    // Slot 1 starts at page 96 and a slot takes 8 pages, so slot 2 covers 104 to 111.
    EXPECT_EQ (programFrames(), (std::vector<std::uint32_t> { 104, 105, 106, 107, 108, 109, 110, 111 }));
    EXPECT_EQ (veko->click (2), samples);
    VirtualVeko::FlashPage erased;
    erased.fill (0xFFFFFFFF);
    EXPECT_EQ (veko->flashPage (103), erased) << "U.1 is untouched";
    EXPECT_EQ (veko->flashPage (112), erased) << "U.3 is untouched";
}

TEST_F (CustomSound, TheErasedPatternDeletesASound)
{
    // Puts a real sound in the slot first; otherwise the slot would look erased without the second
    // run.
    ASSERT_EQ (program (4), "");
    sound.loadEmptyFile();

    EXPECT_EQ (program (4), "");
    VirtualVeko::ClickSamples erased;
    erased.fill (-1);
    EXPECT_EQ (veko->click (4), erased);
}

struct RefusalCase
{
    const char* name;
    int slot;
    // False passes an empty function in place of that callback.
    bool withFiller, withCancel, withProgress;
    bool cancelled;
    const char* text;
    friend void PrintTo (const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramRefusal : public CustomSound, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P (ProgramRefusal, SendsNothing)
{
    const auto& refusal = GetParam();
    // The cancel lambda is wrapped explicitly because a lambda and nullptr share no common type
    // for the conditional operator.
    const auto text = Halvora::programCustomSound (comm, refusal.slot,
                                                   refusal.withFiller ? filler : nullptr,
                                                   refusal.withCancel ? std::function<bool()> ([&] { return refusal.cancelled; }) : nullptr,
                                                   refusal.withProgress ? progress : nullptr);
    EXPECT_EQ (text, refusal.text);
    EXPECT_TRUE (bulk().empty());
    EXPECT_TRUE (pagesDone.empty());
}

// Slots 1 to 4 are valid, so 0 and 5 lie just outside.
INSTANTIATE_TEST_SUITE_P (
    CustomSoundProgramming, ProgramRefusal,
    ::testing::Values (RefusalCase { "SlotZero", 0, true, true, true, false, "Invalid custom sound slot." },
                       RefusalCase { "SlotFive", 5, true, true, true, false, "Invalid custom sound slot." },
                       RefusalCase { "NoPageFiller", 1, false, true, true, false, "Custom sound transfer could not start." },
                       RefusalCase { "NoCancelCheck", 1, true, false, true, false, "Custom sound transfer could not start." },
                       RefusalCase { "NoProgress", 1, true, true, false, false, "Custom sound transfer could not start." },
                       RefusalCase { "CancelledBeforeTheFirstPage", 1, true, true, true, true, "Custom sound transfer stopped between pages." }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CustomSound, ACancelBetweenPagesKeepsThePagesWritten)
{
    int checks = 0;
    // Three checks pass and the fourth stops the transfer before page 99. The check comes once per
    // page, ahead of its staging.
    cancel = [&] { return ++checks > 3; };

    EXPECT_EQ (program (1), "Custom sound transfer stopped between pages.");
    EXPECT_EQ (pagesDone, (std::vector { 1, 2, 3 }));
    EXPECT_EQ (programFrames(), (std::vector<std::uint32_t> { 96, 97, 98 }));
}

TEST_F (CustomSound, ACrcMismatchStagesThePageOnceMore)
{
    // One mismatch reply is used up by the first staging. The page is staged again before it is
    // programmed, so the number of program frames stays at 8.
    veko->injectFault (Fault::on (0x30, FaultKind::replyWord, 0xD7));

    EXPECT_EQ (program (1), "");
    EXPECT_EQ (veko->click (1), samples);
    EXPECT_EQ (programFrames().size(), 8u);
}

struct FailureCase
{
    const char* name;
    Fault fault;
    const char* text;
    // Includes the repeated frames of a page that failed.
    size_t programFrames;
    friend void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramFailure : public CustomSound, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P (ProgramFailure, EndsAtThePageWithItsText)
{
    veko->injectFault (GetParam().fault);

    // Slot 1 makes 96 the first page, so the page in the text shows how far the transfer got.
    EXPECT_EQ (program (1).toStdString(), GetParam().text);
    EXPECT_EQ (programFrames().size(), GetParam().programFrames);
}

// Two mismatches use up the single repeat of staging. A refused program command is sent three
// times for the same page: one frame for page 96 and three for 97 give 4. An unplugged device is
// not tried again, so the third frame is the last.
INSTANTIATE_TEST_SUITE_P (
    CustomSoundProgramming, ProgramFailure,
    ::testing::Values (
        FailureCase { "TwoCrcMismatches", Fault::on (0x30, FaultKind::replyWord, 0xD7).repeat (2), "Could not stage sound page 96. ", 0 },
        FailureCase { "StagingRefused", Fault::on (0x70, FaultKind::replyWord, 0xE0).after (2).repeat (-1),
                      "Could not stage sound page 98. Unexpected response from the device (support info:  C=0x70 R=0xe0)", 2 },
        FailureCase { "ProgramRefused", Fault::on (0x37, FaultKind::replyWord, 0xE0).after (1).repeat (-1),
                      "Sound page 97 may be incomplete. Unexpected response from the device (support info:  C=0x37 R=0xe0)", 4 },
        FailureCase { "UnpluggedWhileProgramming", Fault::on (0x37, FaultKind::unplugInFlight).after (2),
                      "Sound page 98 may be incomplete. The device disconnected during communication, please check your USB connection", 3 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CustomSound, AProgramReplyLostOnceIsRetried)
{
    // The fault hits one reply, so page 112 is sent twice and the other seven once, 9 frames in
    // total.
    veko->injectFault (Fault::on (0x37, FaultKind::replyWord, 0xE0));

    EXPECT_EQ (program (3), "");
    EXPECT_EQ (programFrames().front(), 112u);
    EXPECT_EQ (programFrames().size(), 9u);
    EXPECT_EQ (veko->click (3), samples);
}
}
