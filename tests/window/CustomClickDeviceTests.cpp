/*
 * Drives the tool's real window against an emulated device, from choosing a sound file to reading
 * the stored sound back out of the device. The dialog recorders stand in for the user: the test
 * waits until a question or file request is pending, then answers it by index or with a file.
 * Everything runs on one thread, so each step pumps the message loop until the window reaches the
 * state that the next step needs.
 */
#include "Main.h"
#include "support/AudioFixtures.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"
#include "support/TestEnvironment.h"

#include <Launcher.h>
#include <Testbed.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;
using VekoTest::RecordingFileDialogs;

// A long file chosen while the window keeps polling a virtual Veko: trimmed
// after the question, stored in U.2 and sent to the device by Apply Changes.
TEST (CustomClickDeviceTest, TrimmedFileReachesTheVekoThroughApply)
{
    VirtualVeko::Testbed bed;
    if (! bed.mocked())
        GTEST_SKIP() << "umockdev's preload is not active; these tests run under umockdev-wrapper (ctest does this)";
    auto profile = VirtualVeko::demoProfile();
    profile.restartDelayMs = 100;
    auto& veko = bed.addDevice (profile);

    auto& dialogs = RecordingDialogs::install();
    auto& files = RecordingFileDialogs::install();
    const auto folder = VekoTest::temporaryHome().getNonexistentChildFile ("sounds", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = VekoTest::writeAudio (folder, "long", VekoTest::AudioFile::wav16,
                                            VekoTest::sine (48000, 9000, 440.0, 0.5f));
    // An ASSERT inside a helper returns only from the helper, so its failure has to be checked
    // here to end the test.
    ASSERT_FALSE (testing::Test::HasFatalFailure());

    auto window = std::make_unique<VekoConfigApplication::Window>();
    MainComponentProbe p (*window->getMainComponent());
    ASSERT_TRUE (VekoTest::pumpUntil (
        [&] { return p.statusText() == "Settings, presets and custom sounds loaded from the Veko."; }, 15000));
    ASSERT_TRUE (p.setRestartPollInterval (20));

    // Polls go on every two seconds; choose while one may be on the worker.
    for (int round = 0; round < 3; ++round)
    {
        // Makes the next poll long overdue. The pump then lasts 210, 250 and 290 ms over the
        // rounds, so the click meets the poll at different moments.
        p.lastPollMs() = -10000.0;
        VekoTest::pumpFor (210 + 40 * round);
        p.chooseAudioButton().triggerClick();
        // Requests add up over the rounds: round 2 needs a third one, so an earlier request cannot
        // satisfy the wait.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return files.requests().size() > (size_t) round; }, 15000))
            << "the audio file chooser did not open";
        ASSERT_TRUE (files.answer (file));
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs.anyOpen() && ! p.processing(); }, 30000));
        EXPECT_EQ (dialogs.front().title, "Trim the local click?");
        // Rounds 0 and 1 answer 0 and choose again; only the last answers 1, which yields the
        // trimmed sound awaited below.
        dialogs.answer (round < 2 ? 0 : 1);
    }
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.localSound() != nullptr && ! p.processing(); }, 30000));
    EXPECT_EQ (p.soundLabel().getText(), "long.wav  |  Trimmed to 4096 samples");

    p.slotButton (1).triggerClick();
    ASSERT_TRUE (VekoTest::pumpPosted()) << "the click on U.2 was not handled";
    p.updateFooter();
    p.reviewUploadButton().triggerClick();
    ASSERT_TRUE (VekoTest::pumpPosted()) << "the click on the upload button was not handled";
    EXPECT_EQ (p.statusText(), "Sound stored in the tool. The connected Veko is unchanged.");
    EXPECT_EQ (p.soundLabel().getText(), "U.2  |  Custom sound");
    const auto stored = p.clicks()[1].samples;

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.pollInFlight(); }, 30000));
    p.beginApply();
    // Also stops when the apply ends without asking, so that the next line fails at once instead
    // of after the full 20 seconds.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs.anyOpen() || ! p.busy(); }, 20000));
    ASSERT_TRUE (dialogs.anyOpen());
    dialogs.answer (1);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy(); }, 30000)) << p.statusText();
    // The device numbers its clicks from 1 and the window's arrays start at 0: click 2, index 1
    // and U.2 are the same slot.
    EXPECT_EQ (veko.click (2), stored);
    EXPECT_EQ (p.storedClicks()[1].samples, stored);

    // The window goes first, while the recorders it uses are still installed.
    window.reset();
    RecordingFileDialogs::uninstall();
    RecordingDialogs::uninstall();
    folder.deleteRecursively();
    juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvora/Veko Config Tool/Recovery")
        .deleteRecursively();
}
}
