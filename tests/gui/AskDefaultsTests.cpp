#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponent;

juce::File backupFixture (const char* name)
{
    return juce::File (VEKO_TEST_FIXTURES).getChildFile ("backups").getChildFile (name);
}
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// Which button Return takes in the window's asks: Cancel (1) where the
// accepting button loses data or writes over the device, the accepting one
// (0) where nothing is lost. How the box takes the key is the box's own test.
TEST (WindowAsks, ReturnTakesCancelWhereAcceptingDestroys)
{
    // The recorder goes in before the window is built, so that no box of the window can reach the
    // real dialogs.
    auto& dialogs = RecordingDialogs::install();
    auto window = std::make_unique<MainComponent>();
    MainComponentProbe p (*window);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.pollInFlight(); })) << "the first identity poll did not end";

    VekoConfig::Snapshot veko;
    veko.model = 16;
    veko.firmware = 0x0305; // 6.5
    veko.generation = 7;
    veko.image[25] = 5;
    const auto version = [] (const char* text) {
        Halvora::FirmwareVersion v;
        v.initFromStr (text);
        return v;
    };

    struct Case
    {
        const char* title;
        std::function<void()> ask;
        int defaultButton;
    };
    // The two firmware rows differ only in direction. Against the 6.5 set above, 6.4 is a
    // downgrade and defaults to Cancel, while 6.6 is an upgrade and defaults to installing.
    const Case cases[] = {
        { "Close with pending edits?", [&] { p.presetFormEdited() = true; p.requestClose(); }, 1 },
        { "Factory Reset?", [&] { p.confirmReset (false); }, 1 },
        { "Delete all custom sounds?", [&] { p.confirmReset (true); }, 1 },
        { "Replace settings in the tool?", [&] { p.loadFromDevice (true); }, 1 },
        { "Delete preset 1?", [&] { p.deletePreset(); }, 1 },
        { "Import these settings?", [&] { p.importBackup (backupFixture ("settings-v1-format4-saved.veko"), false); }, 1 },
        { "Import these settings?", [&] { p.importBackup (backupFixture ("presets.vekopresets"), true); }, 1 },
        { "Install firmware 6.4?", [&] { p.busy() = true; p.reviewFirmware ({}, version ("6.4"), veko); }, 1 },
        { "Install firmware 6.6?", [&] { p.busy() = true; p.reviewFirmware ({}, version ("6.6"), veko); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Rows change busy and presetFormEdited, so both are reset here or one row would alter the
        // next.
        p.deviceSnapshot() = veko;
        p.busy() = false;
        p.presetFormEdited() = false;
        c.ask();
        // An import reads its file on the worker first.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs.anyOpen(); })) << "no box asked";
        EXPECT_EQ (dialogs.front().title, c.title);
        EXPECT_EQ (dialogs.front().defaultButton, c.defaultButton);
        // Answers are numbered differently from defaultButton: 0 is the result Cancel gives, so
        // nothing is carried out and no further box may follow.
        dialogs.answer (0);
        ASSERT_FALSE (dialogs.anyOpen());
    }
    // The window goes before the recorder is removed, so it never outlives the dialogs it uses.
    window.reset();
    RecordingDialogs::uninstall();
}
}
