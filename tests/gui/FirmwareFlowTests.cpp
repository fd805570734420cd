/*
 * Takes the firmware update through its steps against a local web service: the release check, the
 * custom firmware picker, the judging of a chosen file and the review that asks before installing.
 * Recorders stand in for dialogs, file choosers and the browser, so a test can read what was asked
 * and give the answer. The busy flag spans the whole flow: tests raise it as the caller would, and
 * each way out must lower it and leave the matching status text. Work on the worker thread is
 * awaited by pumping the message loop.
 */
#include "controls/FirmwarePicker.h"
#include "support/FirmwareImageBuilder.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/OpenFirmwarePicker.h"
#include "support/RecordingBrowser.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"
#include "support/TestEnvironment.h"

#include <VekoBuildSettings.h>
#include <WebServices.h>

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <optional>

namespace
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;
using VekoConfig::Snapshot;
using VekoTest::RecordingDialogs;

// Two different endings: the first is the status after the user backs out, the second after a file
// has been refused.
const juce::String cancelled = "Firmware update cancelled. Settings in the tool were kept.";
const juce::String stopped = "Firmware update stopped. Settings in the tool were kept.";

// A connected device of model 16. The release check tells devices apart by the generation, and
// byte 25 at 5 passes as a device this tool can handle, unlike the 7 used further down.
Snapshot vekoOn (std::uint16_t firmware)
{
    Snapshot s;
    s.model = 16;
    s.firmware = firmware;
    s.generation = 7;
    s.image[25] = 5;
    return s;
}

Halvora::FirmwareVersion version (const juce::String& text)
{
    Halvora::FirmwareVersion v;
    v.initFromStr (text);
    return v;
}

class FirmwareFlow : public ::testing::Test
{
protected:
    // The recorders and the local web addresses have to be in place before the window is built,
    // because it starts a tool check of its own.
    void SetUp() override
    {
        dialogs = &RecordingDialogs::install();
        files = &VekoTest::RecordingFileDialogs::install();
        browser = &VekoTest::RecordingBrowser::install();
        saved = MainComponent::WebAddresses::current();
        MainComponent::WebAddresses::current() = { web.firmwareRoot(), web.customFolder() };
        window = std::make_unique<MainComponent>();
    }

    // Undoes the setup in reverse. The window goes first, while the addresses and recorders it may
    // still use are in place.
    void TearDown() override
    {
        window.reset();
        MainComponent::WebAddresses::current() = saved;
        VekoTest::RecordingBrowser::uninstall();
        VekoTest::RecordingFileDialogs::uninstall();
        RecordingDialogs::uninstall();
    }

    MainComponentProbe probe() { return MainComponentProbe (*window); }

    // The picker of the open custom firmware dialog.
    static MainComponent::FirmwarePicker* openPicker() { return VekoTest::openFirmwarePicker(); }

    template <typename T>
    static T* child (juce::Component& parent, const juce::String& text)
    {
        // Looks at direct children only and returns the first button with exactly this text, or
        // null, so callers check the result or rely on the button being there.
        for (auto* c : parent.getChildren())
            if (auto* b = dynamic_cast<T*> (c); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    VekoTest::WebServices web;
    RecordingDialogs* dialogs = nullptr;
    VekoTest::RecordingFileDialogs* files = nullptr;
    VekoTest::RecordingBrowser* browser = nullptr;
    MainComponent::WebAddresses saved;
    std::unique_ptr<MainComponent> window;
};

TEST_F (FirmwareFlow, TheReviewWordsTheVersionAgainstTheDevice)
{
    const juce::String upgrade = "\n\nAll device settings are kept and are not erased by this upgrade.";
    const juce::String downgrade = "\n\nThis is a downgrade. Device settings may be reset or converted.";
    const juce::String oldFirmware =
        "\n\nLoad Settings and Apply Changes work with Firmware 6.5 and newer. You can still edit and update firmware here.";
    struct Case
    {
        std::uint16_t device;
        juce::String offered, extra, button;
    };
    // 0x0305 counts as 6.5, so offering 6.5 adds no text. 6.5-beta ranks below 6.5 and is a
    // downgrade, but is not old enough for the note about older firmware. With 0xFFFF there is no
    // version to compare, so 6.4 gets that note but no downgrade warning.
    const Case cases[] = {
        { 0x0305, "6.6", upgrade, "Install firmware" },
        { 0x0305, "6.5", "", "Install firmware" },
        { 0x0305, "6.4", downgrade + oldFirmware, "Downgrade firmware" },
        { 0x0305, "6.5-beta", downgrade, "Downgrade firmware" },
        { 0xFFFF, "6.4", oldFirmware, "Install firmware" },
    };

    auto p = probe();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offered);
        // The review is reached in the middle of a running update, so the flag is raised here.
        // Cancelling has to lower it, or the window would stay locked.
        p.busy() = true;
        p.reviewFirmware ({}, version (c.offered), vekoOn (c.device));
        ASSERT_TRUE (dialogs->anyOpen());
        const auto box = dialogs->front();
        EXPECT_EQ (box.title, "Install firmware " + c.offered + "?");
        EXPECT_EQ (box.message, "Install firmware " + c.offered
                                    + " on the connected Veko II? The Veko will restart. Your settings in this tool will be kept."
                                    + c.extra);
        EXPECT_EQ (box.buttons, (juce::StringArray { c.button, "Cancel" }));

        dialogs->answer (0);
        EXPECT_FALSE (p.busy());
        EXPECT_EQ (p.statusText(), cancelled);
    }
}

TEST_F (FirmwareFlow, ThePickerListsNewestFirstAndLaysOutItsRow)
{
    std::vector<Halvora::CustomFirmware> entries (2);
    entries[0].version = version ("6.7-beta");
    entries[1].version = version ("6.6");
    // These counters stand for the three callbacks; files hides the fixture's recorder of that
    // name. Only 6.7-beta raises loads, so choosing the wrong row leaves it at 0.
    int loads = 0, files = 0, cancels = 0;
    MainComponent::FirmwarePicker picker (
        *window, entries, {}, [&] (const Halvora::CustomFirmware& e) { loads += e.version.text == "6.7-beta"; }, [&] { ++files; },
        [&] { ++cancels; });

    ASSERT_EQ (picker.getWidth(), 700);
    ASSERT_EQ (picker.getHeight(), 480);
    // The row keeps gaps of 8 and margins of 18: 18 + 200 + 8 = 226, then 444, then 602, and 602 +
    // 80 = 682 = 700 - 18.
    const std::pair<const char*, juce::Rectangle<int>> places[] = {
        { "Load selected firmware", { 18, 424, 200, 38 } },
        { "Veko Firmware Changelog", { 226, 424, 210, 38 } },
        { "Load custom file", { 444, 424, 150, 38 } },
        { "Cancel", { 602, 424, 80, 38 } },
    };
    for (const auto& [text, bounds] : places)
    {
        auto* button = child<juce::TextButton> (picker, text);
        ASSERT_NE (button, nullptr) << text;
        EXPECT_EQ (button->getBounds(), bounds) << text;
    }
    // The list is found by its child index, so adding a child ahead of it would break this. It
    // starts 8 below the text above it, at 18 + 48 + 8 = 74.
    auto* list = picker.getChildComponent (1);
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (18, 74, 664, 338));
    EXPECT_EQ (picker.getChildComponent (0)->getBounds(), juce::Rectangle<int> (18, 18, 664, 48));

    // triggerClick only posts the click, so its effect has to be waited for.
    child<juce::TextButton> (picker, "Veko Firmware Changelog")->triggerClick();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! browser->opened.isEmpty(); }, 15000)) << "the changelog was not opened";
    EXPECT_EQ (browser->opened, juce::StringArray { VekoBuildSettings::firmwareChangelogPage });
    EXPECT_TRUE (dialogs->shown().empty());

    // Without a browser the address is shown instead, and the picker stays.
    browser->startsBrowser = false;
    child<juce::TextButton> (picker, "Veko Firmware Changelog")->triggerClick();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! dialogs->shown().empty(); }, 15000))
        << "no box gave the changelog's address";
    ASSERT_EQ (dialogs->shown().size(), 1u);
    EXPECT_EQ (dialogs->shown()[0].title, "Web page not opened");
    EXPECT_EQ (dialogs->shown()[0].message, juce::String ("No web browser could be started. Open this address in a browser:\n")
                                                + VekoBuildSettings::firmwareChangelogPage);
    dialogs->answer (1);
    // Neither visit to the changelog, with or without a browser, may end the picker through one of
    // its callbacks.
    EXPECT_EQ (loads + files + cancels, 0);
    browser->startsBrowser = true;

    child<juce::TextButton> (picker, "Load selected firmware")->triggerClick();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return loads > 0; }, 15000)) << "the selected firmware was not loaded";
    EXPECT_EQ (loads, 1) << "the first row is selected at the start";
    EXPECT_EQ (files + cancels, 0);
}

TEST_F (FirmwareFlow, EveryWayOutOfThePickerCancelsOnce)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponent::FirmwarePicker&)> leave;
    };
    // Closing the file chooser without a file must end the whole update, just like Cancel and
    // Escape, and not go back to the list.
    const Case cases[] = {
        { "Cancel", [] (auto& picker) { child<juce::TextButton> (picker, "Cancel")->triggerClick(); } },
        { "Escape", [] (auto& picker) {
             // The picker's type is deduced in this lambda, so the call needs the template keyword
             // to parse.
             juce::Component* dialog = picker.template findParentComponentOfClass<juce::DialogWindow>();
             dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
         } },
        { "chooser cancelled", [this] (auto& picker) {
             child<juce::TextButton> (picker, "Load custom file")->triggerClick();
             ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! files->requests().empty(); }, 2000));
             EXPECT_EQ (files->requests().back().title, "Load custom firmware (<device>-<version>-<SHA256>.fw)");
             EXPECT_EQ (files->requests().back().initialFile, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
             files->cancel();
         } },
    };

    auto p = probe();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.busy() = true;
        // Emptied so that the message left by the case before cannot satisfy the check below.
        p.statusText() = "";
        p.showCustomFirmwareList (vekoOn (0x0305), {}, "No custom firmware files were found for this device.");
        auto* picker = openPicker();
        ASSERT_NE (picker, nullptr);
        // With an empty list there is no row to load, so the button has to be off.
        EXPECT_FALSE (child<juce::TextButton> (*picker, "Load selected firmware")->isEnabled());
        EXPECT_EQ (picker->findParentComponentOfClass<juce::DialogWindow>()->getName(), "Custom firmware for Veko II");

        c.leave (*picker);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy() && openPicker() == nullptr; }, 3000));
        // Keeps the loop running a little longer, so a box raised by a late second ending would be
        // recorded before the checks.
        VekoTest::pumpFor (50);
        EXPECT_EQ (p.statusText(), cancelled);
        EXPECT_TRUE (dialogs->shown().empty());
    }
}

// A chosen file is judged by its name on the message thread, then read on the
// worker and its bytes checked as the install checks them: only a file that
// will install is reviewed. A file that is gone by the time it is read says so.
TEST_F (FirmwareFlow, ALocalFileIsJudgedByItsNameAndBytesBeforeTheReview)
{
    // createTempFile only picks an unused name; the folder itself is made by the next call.
    const auto folder = juce::File::createTempFile ("fw");
    folder.createDirectory();
    VekoTest::FirmwareImageBuilder builder;
    builder.version = version ("6.6-beta").code;
    const auto image = builder.build();
    const auto hash = juce::SHA256 (image).toHexString();
    juce::MemoryBlock changed (image);
    // Flips one bit and keeps the size, so the file still looks right by its name but no longer
    // matches the hash in it.
    static_cast<char*> (changed.getData())[40] ^= 1;
    builder.version = version ("6.5").code;
    const auto image65 = builder.build();

    const juce::String naming = "Choose an unchanged .fw file named <device>-<version>-<SHA256>.fw.";
    const auto invalid = [] (const juce::String& name) {
        return "The firmware file '" + name + "' seems to be invalid, please try again and contact support";
    };
    struct Case
    {
        juce::String name;
        std::optional<juce::MemoryBlock> bytes; // none: the file is gone when it is read
        juce::String error; // empty: the review opens
    };
    const auto good = "veko2-6.6-beta-" + hash + ".fw";
    // The hash in this name does match the bytes, but they hold 6.5 while the name says 6.6-beta,
    // so only a comparison of the versions can refuse the file.
    const auto image65Named66 = "veko2-6.6-beta-" + juce::SHA256 (image65).toHexString() + ".fw";
    // A bad name gets the naming text: an extension in capitals, a missing hash or an unknown
    // device. A known name of another device gets a message of its own. Only names that pass lead
    // on to the errors about the bytes.
    const Case cases[] = {
        { good, image, {} },
        { "veko2-6.6-" + hash + ".FW", image, naming },
        { "veko2-6.6.fw", image, naming },
        { "nothing-6.6-" + hash + ".fw", image, naming },
        { "korvelin-6.6-" + hash + ".fw", image, "This firmware file is for a different device." },
        { good, changed, invalid (good) },
        { image65Named66, image65, invalid (image65Named66) },
        { good, std::nullopt, "Firmware file '" + good + "' does not exist or is empty" },
    };

    auto p = probe();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + (c.bytes ? "" : " (gone)"));
        const auto file = folder.getChildFile (c.name);
        // Three cases use the same name, so the file of an earlier one is removed first. The last
        // case then really finds nothing to read.
        file.deleteFile();
        if (c.bytes)
        {
            ASSERT_TRUE (file.replaceWithData (c.bytes->getData(), c.bytes->getSize()));
        }
        // The file is read on the worker, which takes a job once the window's first poll is done.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.pollInFlight(); }, 15000));
        p.busy() = true;
        p.chooseCustomFirmwareFile (vekoOn (0x0305));
        ASSERT_TRUE (files->answer (file));
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }, 15000));
        if (c.error.isEmpty())
        {
            EXPECT_EQ (dialogs->front().title, "Install firmware 6.6-beta?") << dialogs->front().message;
            // The update is still under way while the review waits for an answer, whereas an error
            // lowers the flag before its box is answered.
            EXPECT_TRUE (p.busy());
        }
        else
        {
            EXPECT_EQ (dialogs->front().title, "Firmware update stopped");
            EXPECT_EQ (dialogs->front().message, c.error);
            EXPECT_FALSE (p.busy());
            EXPECT_EQ (p.statusText(), stopped);
        }
        // Answer 0 cancels an open review or dismisses an error box, so both kinds of case end
        // idle and leave no box for the next one.
        dialogs->answer (0);
        EXPECT_FALSE (p.busy());
    }
    folder.deleteRecursively();
}

TEST_F (FirmwareFlow, TheReleaseCheckAdvisesOncePerDevice)
{
    web.addRelease (16, "6.6", juce::MemoryBlock ("x", 1));
    auto p = probe();
    // The window's own tool check has to finish first, so that its requests do not disturb the
    // count taken further down.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.toolCheckInFlight(); }, 30000));
    const auto device = vekoOn (0x0305);
    p.deviceSnapshot() = device;

    p.checkFirmwareRelease (device);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.releaseCheckInFlight(); }, 30000));
    EXPECT_EQ (p.latestRelease().text, "6.6");
    EXPECT_EQ (p.latestReleaseModel(), 16);
    EXPECT_TRUE (p.firmwareAdviceLabel().getText().contains ("6.6"));

    // A failed check keeps the release and is not repeated for the same device.
    web.setFault ("/fw/", [] { VekoTest::WebServices::Fault f; f.status = 500; return f; }());
    // A new generation makes this a newly connected device, so the check runs again and meets the
    // server error. The release found earlier has to survive it.
    auto next = device;
    next.generation = 8;
    p.deviceSnapshot() = next;
    p.checkFirmwareRelease (next);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.releaseCheckInFlight(); }, 30000));
    EXPECT_EQ (p.latestRelease().text, "6.6");
    EXPECT_TRUE (p.firmwareAdviceLabel().getText().endsWith (
        " Cannot access the firmware server from this tool. Check your internet connection and try again."));
    // From here on the count shows which calls really reach the server.
    const auto asked = web.requests().size();
    p.checkFirmwareRelease (next);
    EXPECT_FALSE (p.releaseCheckInFlight());

    // A device needing a newer tool is not asked about; a result for another model only clears the flag.
    auto newer = next;
    // The new generation alone would allow a check, so it is byte 25 at 7 that has to prevent it.
    newer.generation = 9;
    newer.image[25] = 7;
    p.checkFirmwareRelease (newer);
    EXPECT_FALSE (p.releaseCheckInFlight());
    web.clearFaults();
    // Only the device passed in becomes model 1; the connected snapshot stays at model 16. The
    // request is sent, but its result does not belong to the connected device, so the advice has
    // to stay as it was.
    auto korvelin = next;
    korvelin.generation = 10;
    korvelin.model = 1;
    const auto advice = p.firmwareAdviceLabel().getText();
    p.checkFirmwareRelease (korvelin);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.releaseCheckInFlight(); }, 30000));
    EXPECT_EQ (p.firmwareAdviceLabel().getText(), advice);
    // Of the three calls since the count was taken, only the one for model 1 may have asked the
    // server.
    EXPECT_EQ (web.requests().size(), asked + 1);
}
}
