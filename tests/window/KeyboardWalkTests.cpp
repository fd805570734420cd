#include "Main.h"
#include "WindowTest.h"
#include "controls/ChoiceBox.h"
#include "controls/FirmwarePicker.h"
#include "controls/Palette.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
#include "platform/QuitHook.h"
#include "support/AudioFixtures.h"
#include "support/FakeInput.h"
#include "support/FirmwareImageBuilder.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingBrowser.h"
#include "support/RecordingFileDialogs.h"
#include "support/TestEnvironment.h"

#include <Launcher.h>
#include <Testbed.h>
#include <VirtualMidi.h>
#include <WebServices.h>

#include <gtest/gtest.h>

namespace KeyboardWalk
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

// Shown, asked of the components alone. isShowing() asks the X server whether
// the window is minimised; a wait that asks on every pass reads the keys that
// arrive meanwhile into Xlib's queue, where the window never sees them.
bool shown (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return component.getTopLevelComponent()->isOnDesktop();
}

juce::String describe (const juce::Component* c)
{
    return c == nullptr ? juce::String ("nothing") : c->getTitle() + " " + c->getName() + " " + typeid (*c).name();
}

juce::AlertWindow* openBox()
{
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    return box != nullptr && shown (*box) ? box : nullptr;
}

template <typename Control>
Control* findControl (juce::Component& root, const std::function<bool (Control&)>& match)
{
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<Control*> (child); c != nullptr && match (*c))
            return c;
        if (auto* found = findControl<Control> (*child, match))
            return found;
    }
    return nullptr;
}

// The content of the tool's dialog window (the guide, the picker) on the
// desktop, if one shows.
template <typename Content>
Content* dialogShowing()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)); d != nullptr && shown (*d))
            if (auto* content = dynamic_cast<Content*> (d->getContentComponent()))
                return content;
    return nullptr;
}

// The name box of the framework's file dialog, when it has the focus.
juce::TextEditor* fileNameBox()
{
    auto* box = dynamic_cast<juce::TextEditor*> (focused());
    return box != nullptr && box->findParentComponentOfClass<juce::FileBrowserComponent>() != nullptr

               ? box
               : nullptr;
}

// The window against a virtual Veko II on 6.5 and the stand-in web services
// (which list 6.6), with the real message boxes. File dialogs are answered by
// the test.
class EndToEndKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; these tests run under umockdev-wrapper (ctest does this)";
        VekoConfig::Dialogs::install (nullptr);
        files = &VekoTest::RecordingFileDialogs::install();
        VekoTest::RecordingBrowser::install();
        VekoConfig::setQuitHandler ([this] { ++quits; });
        saved = MainComponent::WebAddresses::current();
        MainComponent::WebAddresses::current() = { web.firmwareRoot(), web.customFolder() };
        midi = std::make_unique<VirtualVeko::VirtualMidi> (bed);
        systemMidi = std::exchange (MainComponent::midiPorts(), midi.get());
        web.addRelease (16, "6.6", juce::MemoryBlock (1024));
    }

    void TearDown() override
    {
        if (auto* box = juce::Component::getCurrentlyModalComponent())
            box->exitModalState (0);
        window.reset();
        if (midi != nullptr)
            MainComponent::midiPorts() = systemMidi;
        MainComponent::WebAddresses::current() = saved;
        VekoConfig::setQuitHandler ({});
        VekoTest::RecordingBrowser::uninstall();
        VekoTest::RecordingFileDialogs::uninstall();
        backup.deleteFile();
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // Ink on the yellow tempo controls, the theme's focus colour elsewhere.
    static juce::Colour ringColour (const juce::Component& control)
    {
        const bool onYellow = control.getName().startsWith ("tempo-") || control.getTitle() == "Tempo in BPM";
        return onYellow ? VekoConfig::ink : VekoConfig::focusColour;
    }

    // Presses Tab until the control has the focus; each press must move it.
    void tabTo (const juce::Component& target)
    {
        for (int presses = 0; presses < 120 && focused() != &target; ++presses)
        {
            auto* before = focused();
            keys.press ("Tab");
            ASSERT_TRUE (VekoTest::pumpUntil ([&] { return focused() != nullptr && focused() != before; }))
                << "Tab did not move the focus from " << (before != nullptr ? before->getName() : juce::String ("nothing"));
        }
        ASSERT_EQ (focused(), &target) << "Tab never reached " << target.getName() << " " << target.getTitle();
    }

    // A control of the window has the focus and draws its ring; Tab moves the
    // focus on and Shift+Tab brings it back.
    void expectVisibleFocus (const char* step)
    {
        SCOPED_TRACE (step);
        auto& content = *window->getMainComponent();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return focused() != nullptr && content.isParentOf (focused()); }))
            << "no control of the window has the focus";
        auto* control = focused();
        EXPECT_TRUE (control->isShowing() && control->isEnabled());
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == control && keys.showsRing (*control, ringColour (*control)); }))
            << control->getName() << " " << control->getTitle() << " shows no focus ring";

        keys.press ("Tab");
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return focused() != nullptr && focused() != control; })) << "Tab did not move the focus";
        keys.pressShifted ("Tab");
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return focused() == control; })) << "Shift+Tab did not bring it back";
    }

    // Presses Tab until the box's accepting button (not Cancel) has the focus.
    void tabToAccepting (juce::Component& box)
    {
        auto* accept = findControl<juce::TextButton> (box, [] (auto& b) { return b.getButtonText() != "Cancel"; });
        ASSERT_NE (accept, nullptr);
        for (int i = 0; i < 3 && focused() != accept; ++i)
        {
            keys.press ("Tab");
            VekoTest::pumpPosted();
        }
        ASSERT_EQ (focused(), accept);
    }

    // The window, on a Veko that has loaded and gone idle.
    void openOnADevice()
    {
        auto profile = VirtualVeko::demoProfile();
        profile.restartDelayMs = 100;
        veko = &bed.addDevice (profile);
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().statusText() == VekoTest::loadedText; }, 60000)) << probe().statusText();
        ASSERT_TRUE (waitForIdleDevice());
    }

    // The window has the X focus, its first tab the keyboard focus.
    void takeKeyboard()
    {
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            const_cast<juce::TextButton&> (probe().tab (0)).grabKeyboardFocus();
            return probe().tab (0).hasKeyboardFocus (false);
        })) << "the window never took the keyboard";
    }

    // Return on the Device page's tab, and its "Load custom firmware" once it
    // shows enabled; none if it never does.
    juce::TextButton* loadCustomFirmwareByKeyboard();

    juce::AlertWindow* waitForBox (const juce::String& title)
    {
        juce::AlertWindow* box = nullptr;
        VekoTest::pumpUntil ([&] { return (box = openBox()) != nullptr && box->getName() == title; }, 30000);
        return box != nullptr && box->getName() == title ? box : nullptr;
    }

    bool waitForNoBox()
    {
        return VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 30000);
    }

    bool waitForIdleDevice()
    {
        return VekoTest::pumpUntil (
            [&] {
                auto p = probe();
                return p.deviceSnapshot().generation != 0 && ! p.busy() && ! p.pollInFlight();
            },
            60000);
    }

    VirtualVeko::Testbed bed;
    VirtualVeko::Device* veko = nullptr;
    std::unique_ptr<VirtualVeko::VirtualMidi> midi;
    Halvora::MidiPortSystem* systemMidi = nullptr;
    VekoTest::WebServices web;
    VekoTest::RecordingFileDialogs* files = nullptr;
    MainComponent::WebAddresses saved;
    std::unique_ptr<VekoConfigApplication::Window> window;
    VekoTest::FakeInput keys;
    int quits = 0;
    juce::File backup = juce::File::createTempFile (".veko");
};

juce::TextButton* buttonNamed (juce::Component& root, const juce::String& text)
{
    return findControl<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}

juce::TextButton* EndToEndKeyboard::loadCustomFirmwareByKeyboard()
{
    tabTo (probe().tab (5));
    keys.press ("Return");
    juce::TextButton* loadCustom = nullptr;
    const bool ready = VekoTest::pumpUntil ([&] {
        loadCustom = buttonNamed (*window->getMainComponent(), "Load custom firmware");
        return loadCustom != nullptr && shown (*loadCustom) && loadCustom->isEnabled();
    });
    return ready ? loadCustom : nullptr;
}

// A user who never takes the mouse: a drop-down choice, Apply cancelled then
// accepted, a factory reset cancelled, a firmware ask left with Escape, a
// backup exported and imported, and a close asked with Alt-F4 and cancelled
// with Escape. After every box and dialog a control the user can act on has
// the focus, draws its ring, and Tab moves it.
TEST_F (EndToEndKeyboard, AKeyboardWalkThroughTheWorkflowsAlwaysLeavesAVisibleFocusThatTabMoves)
{
    ASSERT_TRUE (keys.open());
    openOnADevice();
    if (HasFatalFailure())
        return;
    auto& content = *window->getMainComponent();

    // The window has the keyboard; then nothing in it has the focus.
    takeKeyboard();
    VekoTest::pumpFor (300);
    // A focus that falls to nothing comes back to where the user was.
    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return focused() != nullptr; })) << "the focus stayed nowhere";
    EXPECT_EQ (focused(), &probe().tab (0));
    expectVisibleFocus ("focus fallen to nothing");

    // A drop-down: Space opens its list, Down and Return choose, and the focus
    // stays on the box.
    auto* resetOnPlay = findControl<VekoConfig::ChoiceBox> (content, [] (auto& b) { return b.getTitle() == "Reset on play"; });
    ASSERT_NE (resetOnPlay, nullptr);
    tabTo (*resetOnPlay);
    const int chosenBefore = resetOnPlay->getSelectedItemIndex();
    keys.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        auto* list = resetOnPlay->getPopupList();
        return list != nullptr && list->isParentOf (focused());
    })) << "the list did not open with the keyboard";
    keys.press ("Down");
    VekoTest::pumpPosted();
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! resetOnPlay->isPopupOpen() && focused() == resetOnPlay; }))
        << "the focus did not come back to the drop-down";
    EXPECT_NE (resetOnPlay->getSelectedItemIndex(), chosenBefore);
    EXPECT_EQ (probe().pendingChangeCount(), 1);
    expectVisibleFocus ("a drop-down choice");

    // Apply, cancelled on its review: the focus is back on Apply.
    auto& apply = const_cast<juce::TextButton&> (probe().applyButton());
    tabTo (apply);
    keys.press ("Return");
    juce::AlertWindow* review = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return (review = openBox()) != nullptr; }, 30000)) << "no review";
    keys.press ("Escape");
    ASSERT_TRUE (waitForNoBox());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == &apply; })) << "the focus is on " << describe (focused());
    expectVisibleFocus ("Apply cancelled");

    // Apply accepted: Tab to the accepting button in the box, Return.
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return (review = openBox()) != nullptr; }, 30000)) << "no review";
    tabToAccepting (*review);
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().pendingChangeCount() == 0 && ! probe().busy(); }, 60000))
        << probe().statusText();
    ASSERT_EQ (openBox(), nullptr) << openBox()->getName();
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == &apply; }, 30000)) << "the focus is on " << describe (focused());
    expectVisibleFocus ("Apply accepted");
    ASSERT_TRUE (waitForIdleDevice());

    // Factory reset, cancelled: Return takes Cancel, the focus is back on the button.
    tabTo (probe().tab (5));
    keys.press ("Return");
    auto& factoryReset = const_cast<juce::TextButton&> (probe().factoryResetButton());
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return shown (factoryReset) && factoryReset.isEnabled(); }));
    tabTo (factoryReset);
    keys.press ("Return");
    ASSERT_NE (waitForBox ("Factory Reset?"), nullptr);
    keys.press ("Return");
    ASSERT_TRUE (waitForNoBox());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == &factoryReset; })) << "the focus is not back on Factory Reset";
    expectVisibleFocus ("Factory reset cancelled");

    // The reset and the deletion of the sounds, accepted: the button used is
    // disabled while they run and until the device is identified again, and
    // then has the focus back.
    auto& deleteSounds = probe().button ("Delete all custom sounds");
    for (auto* used : { &factoryReset, &deleteSounds })
    {
        SCOPED_TRACE (used->getButtonText());
        ASSERT_TRUE (waitForIdleDevice());
        tabTo (*used);
        keys.press ("Return");
        auto* ask = openBox();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return (ask = openBox()) != nullptr; }, 30000));
        auto* acceptReset = findControl<juce::TextButton> (*ask, [] (auto& b) { return b.getButtonText() != "Cancel"; });
        ASSERT_NE (acceptReset, nullptr);
        tabTo (*acceptReset);
        keys.press ("Return");
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().busy(); }, 30000));
        ASSERT_TRUE (waitForIdleDevice());
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == used; }, 30000))
            << "the focus is on " << (focused() != nullptr ? focused()->getTitle() + " " + focused()->getName() : "nothing");
        expectVisibleFocus ("reset accepted");
    }

    // A firmware ask, left with Escape.
    auto& latest = const_cast<juce::TextButton&> (probe().checkLatestFirmwareButton());
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return latest.isEnabled(); }));
    tabTo (latest);
    keys.press ("Return");
    ASSERT_NE (waitForBox ("Install firmware 6.6?"), nullptr) << probe().statusText();
    keys.press ("Escape");
    ASSERT_TRUE (waitForNoBox());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! probe().busy() && focused() == &latest; }))
        << "the focus is not back on the firmware button";
    expectVisibleFocus ("firmware ask left with Escape");

    // The same ask, opened while the user types in another program: the
    // keyboard stays there, a Return typed there answers nothing, the window
    // asks for attention, and coming back gives the box's default button the
    // focus; Escape then brings it back to the button.
    {
        VekoTest::FakeInput elsewhere;
        ASSERT_TRUE (elsewhere.open());
        auto* peer = window->getPeer();
        elsewhere.focusElsewhere();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! peer->isFocused(); }));
        latest.triggerClick();
        auto* ask = waitForBox ("Install firmware 6.6?");
        ASSERT_NE (ask, nullptr) << probe().statusText();
        EXPECT_EQ (elsewhere.focusedWindow(), elsewhere.elsewhereWindow()) << "the box took the keyboard";
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return elsewhere.asksForAttention (peer->getNativeHandle()); }));
        elsewhere.press ("Return");
        VekoTest::pumpPosted();
        ASSERT_EQ (openBox(), ask) << "a Return typed in another program answered the box";
        auto* install = buttonNamed (*ask, "Install firmware");
        ASSERT_NE (install, nullptr);
        elsewhere.focusOn (peer->getNativeHandle());
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == install; })) << "coming back did not focus Install firmware but " << describe (focused());
        keys.press ("Escape");
        ASSERT_TRUE (waitForNoBox());
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! probe().busy() && focused() == &latest; }))
            << "the focus is not back on the firmware button";
        expectVisibleFocus ("a box opened while another program had the keyboard");
    }

    // A backup exported, then imported; Return on the import's ask takes Cancel.
    ASSERT_TRUE (waitForIdleDevice());
    auto* exportButton = buttonNamed (content, "Export backup");
    auto* importButton = buttonNamed (content, "Import backup");
    ASSERT_TRUE (exportButton != nullptr && importButton != nullptr);
    tabTo (*exportButton);
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return files->requests().size() == 1; }));
    ASSERT_TRUE (files->answer (backup));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return backup.getSize() > 0; }));
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == exportButton; })) << "the focus is not back on Export backup";
    expectVisibleFocus ("backup exported");

    tabTo (*exportButton);
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return files->requests().size() == 2; }));
    ASSERT_TRUE (files->cancel());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == exportButton; })) << "the focus is not back on Export backup";
    expectVisibleFocus ("backup export cancelled");

    tabTo (*importButton);
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return files->requests().size() == 3; }));
    ASSERT_TRUE (files->answer (backup));
    auto* importAsk = waitForBox ("Import these settings?");
    ASSERT_NE (importAsk, nullptr);
    EXPECT_NEAR (importAsk->getBounds().getCentreX(), window->getLocalBounds().getCentreX(), 1);
    EXPECT_NEAR (importAsk->getBounds().getCentreY(), window->getLocalBounds().getCentreY(), 1);
    keys.press ("Return");
    ASSERT_TRUE (waitForNoBox());
    EXPECT_EQ (probe().statusText(), "Import cancelled. Settings in the tool were kept.") << "Return imported";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == importButton; })) << "the focus is not back on Import backup";
    expectVisibleFocus ("backup import asked");

    // Return in a volume box of the Metronome page keeps the focus there.
    tabTo (probe().tab (1));
    keys.press ("Return");
    juce::Slider* volume = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        volume = findControl<juce::Slider> (content, [] (auto& slider) { return slider.getTitle() == "Downbeat volume"; });
        return volume != nullptr && volume->isShowing();
    })) << "no Downbeat volume";
    tabTo (*volume);
    const auto inVolume = [&] { return focused() == volume || volume->isParentOf (focused()); };
    keys.press ("Tab");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dynamic_cast<juce::TextEditor*> (focused()) != nullptr && inVolume(); }))
        << "Tab did not reach the volume's box";
    keys.press ("4");
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return volume->getValue() == 4.0; })) << "the typed volume was not taken";
    VekoTest::pumpPosted();
    EXPECT_TRUE (inVolume()) << "Return moved the focus to "
                             << (focused() != nullptr ? focused()->getTitle() + " " + focused()->getName() : "nothing");

    // Custom sounds: U.2 and a prepared file; Space on Resample twice unticks
    // and ticks it again, and the focus stays on it while the sound is
    // prepared anew. "Store in U.2" keeps the focus off U.1, whose sound the
    // next Space leaves as it was.
    auto p = probe();
    auto& customSounds = p.customSoundsTab();
    tabTo (customSounds);
    keys.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.chooseAudioButton().isShowing(); }));
    tabTo (p.slotButton (1));
    keys.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.slotButton (1).getToggleState(); })) << "Space did not select U.2";
    const auto folder = VekoTest::temporaryHome().getNonexistentChildFile ("walk", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto sound = VekoTest::writeAudio (folder, "click", VekoTest::AudioFile::wav16, VekoTest::sine (48000, 2000, 440.0, 0.5f));
    ASSERT_FALSE (testing::Test::HasFatalFailure());
    tabTo (p.chooseAudioButton());
    const auto asked = files->requests().size();
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return files->requests().size() == asked + 1; }));
    ASSERT_TRUE (files->answer (sound));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.processing() && p.localSound() != nullptr; }, 30000)) << p.statusText();
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == &p.chooseAudioButton(); }))
        << "the focus is not back on Choose audio file";

    auto& resample = p.resampleToggle();
    tabTo (resample);
    for (const bool ticked : { false, true })
    {
        keys.press ("space");
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return resample.getToggleState() == ticked && ! p.processing() && p.localSound() != nullptr; }, 30000))
            << p.statusText();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == &resample; }))
            << "the focus left Resample for " << (focused() != nullptr ? focused()->getTitle() + " " + focused()->getName() : "nothing");
    }

    const auto u1 = p.clicks()[0];
    auto& store = p.reviewUploadButton();
    ASSERT_EQ (store.getButtonText(), "Store in U.2");
    tabTo (store);
    keys.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.clicks()[1].state == VekoConfig::ClickState::custom; })) << p.statusText();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return focused() != nullptr; })) << "the focus stayed nowhere";
    EXPECT_NE (focused(), &p.slotButton (0)) << "the focus jumped to U.1";
    expectVisibleFocus ("sound stored in U.2");
    keys.press ("space");
    VekoTest::pumpPosted();
    EXPECT_TRUE (p.slotButton (1).getToggleState()) << "the next Space selected another slot";
    EXPECT_EQ (p.clicks()[0].samples, u1.samples) << "U.1 changed";
    EXPECT_EQ (p.clicks()[0].state, u1.state);

    // Alt-F4 with a pending edit asks first (without a window manager, the
    // close button does). The window manager takes the keys, so the tool may
    // never see Alt go up: here it goes up while another window has the X
    // focus. Escape answers the box all the same, and the focus comes back.
    probe().presetFormEdited() = true;
    auto* opener = focused();
    keys.down ("Alt_L");
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return juce::ModifierKeys::currentModifiers.isAltDown(); }));
    if (keys.windowManagerRuns())
        keys.press ("F4");
    else
        window->closeButtonPressed();
    auto* closeAsk = waitForBox ("Close with pending edits?");
    ASSERT_NE (closeAsk, nullptr);
    keys.focusElsewhere();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! window->getPeer()->isFocused(); }));
    keys.up ("Alt_L");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        if (! window->getPeer()->isFocused())
            window->getPeer()->grabFocus();
        return window->getPeer()->isFocused() && closeAsk->isParentOf (focused());
    })) << "the box never had the keyboard again";
    ASSERT_TRUE (juce::ModifierKeys::currentModifiers.isAltDown()) << "the tool saw Alt go up: the step shows nothing";
    keys.press ("Escape");
    ASSERT_TRUE (waitForNoBox()) << "Escape did not answer the box";
    EXPECT_TRUE (window->isShowing());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == opener; })) << "the focus is not back where the close was asked";
    expectVisibleFocus ("close asked and cancelled");
    probe().presetFormEdited() = false;

    EXPECT_EQ (quits, 0);
}

// The connection guide, the custom firmware picker and a local firmware file,
// by keyboard alone. The guide opens with the focus on Close, which Tab keeps
// and Space or Return press. In the picker Space presses "Load custom file";
// the file dialog opens with the X focus and its name box focused, the keys
// typed at once reach it, a folder typed opens, and the file typed there is
// reviewed and installed.
TEST_F (EndToEndKeyboard, TheGuideThePickerAndALocalFirmwareFileByKeyboard)
{
    ASSERT_TRUE (keys.open());
    VekoConfig::FileDialogs::install (nullptr);
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this desktop has a file chooser program of its own";
    const auto image = VekoTest::FirmwareImageBuilder::release (0x0306);
    const auto name = "veko2-6.6-" + VekoTest::WebServices::sha256Hex (image) + ".fw";
    const auto folder = VekoTest::temporaryHome().getChildFile ("firmware");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (name).replaceWithData (image.getData(), image.getSize()));
    openOnADevice();
    if (HasFatalFailure())
        return;
    auto& content = *window->getMainComponent();
    takeKeyboard();

    // The guide, opened and closed with Space, then with Return, then opened
    // with Return and closed with Escape.
    tabTo (probe().tab (2));
    keys.press ("space");
    juce::TextButton* guideButton = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        guideButton = buttonNamed (content, "Connection guide");
        return guideButton != nullptr && shown (*guideButton);
    })) << "Space did not open the Sync page";
    tabTo (*guideButton);
    for (const auto& [key, closeKey] : { std::pair { "space", "space" }, { "Return", "Return" }, { "Return", "Escape" } })
    {
        SCOPED_TRACE (std::string (key) + ", " + closeKey);
        keys.press (key);
        juce::Button* close = nullptr;
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            close = dynamic_cast<juce::Button*> (focused());
            return close != nullptr && close->getButtonText() == "Close" && dialogShowing<juce::Component>() != nullptr;
        })) << "the guide did not open with the focus on Close";
        keys.press ("Tab");
        ASSERT_TRUE (VekoTest::pumpPosted());
        EXPECT_EQ (focused(), close) << "Tab left the guide's Close";
        keys.press (closeKey);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogShowing<juce::Component>() == nullptr; })) << "the guide stayed open";
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return focused() == guideButton; })) << "the focus is not back on the guide's button";
    }

    // The picker: Space on "Load custom file".
    auto* loadCustom = loadCustomFirmwareByKeyboard();
    ASSERT_NE (loadCustom, nullptr) << "Return did not open the Device page";
    tabTo (*loadCustom);
    keys.press ("space");
    MainComponent::FirmwarePicker* picker = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return (picker = dialogShowing<MainComponent::FirmwarePicker>()) != nullptr; }, 30000))
        << probe().statusText();
    auto* customFile = buttonNamed (*picker, "Load custom file");
    ASSERT_NE (customFile, nullptr);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return picker->isParentOf (focused()); })) << "the picker has no focus";
    tabTo (*customFile);
    keys.press ("space");

    // The file dialog: the keyboard in its name box, in the window that has
    // the X focus. The keys follow at once, as a quick user's do: a folder,
    // then the file.
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return fileNameBox() != nullptr; })) << "no focus in the file dialog's name box";
    EXPECT_TRUE (keys.hasFocus (fileNameBox()->getPeer()->getNativeHandle())) << "the file dialog's window has no X focus";
    keys.type ("firmware");
    keys.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        return fileNameBox() != nullptr && fileNameBox()->findParentComponentOfClass<juce::FileBrowserComponent>()->getRoot() == folder;
    })) << "the folder did not open: "
        << (fileNameBox() != nullptr ? fileNameBox()->getText() : juce::String ("no name box"));
    EXPECT_TRUE (fileNameBox()->isEmpty()) << "the folder's name stayed in the name box";
    keys.type (name);
    keys.press ("Return");

    // The review: Tab to its accepting button, Space. The install shows its
    // progress window, and the device ends on the file's version.
    auto* review = waitForBox ("Install firmware 6.6?");
    ASSERT_NE (review, nullptr) << probe().statusText();
    tabToAccepting (*review);
    keys.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return openBox() != nullptr && openBox()->getName() == Halvora::FirmwareUpgrader::windowTitle; }, 60000))
        << "the install did not start: " << probe().statusText();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().statusText() == "Firmware 6.6 installed. Settings in the tool were kept."; },
                                      180000))
        << probe().statusText();
    EXPECT_EQ (veko->storedFirmware(), 0x0306);
}

// The firmware picker opened with the keyboard, and opened while another
// program has it (the user pressed "Load custom firmware" and went elsewhere
// while the list loaded). In the background the picker leaves the keyboard
// where it is: a Return typed there loads nothing, the window asks for
// attention, and coming back to the picker gives it the focus. Either way
// Escape closes it and the focus is back on the button that opened it.
TEST_F (EndToEndKeyboard, ThePickerTakesTheKeyboardOnlyFromTheToolAndEscapeGivesItBack)
{
    ASSERT_TRUE (keys.open());
    web.addCustomFile ("veko2-6.6-" + VekoTest::WebServices::sha256Hex (juce::MemoryBlock (1024)) + ".fw", juce::MemoryBlock (1024));
    openOnADevice();
    if (HasFatalFailure())
        return;
    takeKeyboard();
    auto* loadCustom = loadCustomFirmwareByKeyboard();
    ASSERT_NE (loadCustom, nullptr) << "Return did not open the Device page";
    tabTo (*loadCustom);

    for (const bool elsewhere : { false, true })
    {
        SCOPED_TRACE (elsewhere ? "opened while another program has the keyboard" : "opened with the keyboard");
        if (elsewhere)
        {
            keys.focusElsewhere();
            ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! window->getPeer()->isFocused(); }));
            loadCustom->triggerClick();
        }
        else
            keys.press ("space");

        MainComponent::FirmwarePicker* picker = nullptr;
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return (picker = dialogShowing<MainComponent::FirmwarePicker>()) != nullptr; }, 30000))
            << probe().statusText();
        auto* pickerPeer = picker->getPeer();
        if (elsewhere)
        {
            EXPECT_EQ (keys.focusedWindow(), keys.elsewhereWindow()) << "the picker took the keyboard";
            EXPECT_TRUE (VekoTest::pumpUntil ([&] { return keys.asksForAttention (pickerPeer->getNativeHandle()); }))
                << "the picker does not ask for attention";
            // A download that started would have ended by now: this list's only
            // image is refused at once.
            const auto waiting = probe().statusText();
            keys.press ("Return");
            VekoTest::pumpFor (300);
            ASSERT_EQ (dialogShowing<MainComponent::FirmwarePicker>(), picker) << "a Return typed in another program answered the picker";
            EXPECT_EQ (probe().statusText(), waiting);
            keys.focusOn (pickerPeer->getNativeHandle());
        }
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return picker->isParentOf (focused()); })) << "the picker has no focus";
        if (elsewhere)
        {
            EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! keys.asksForAttention (pickerPeer->getNativeHandle()); }))
                << "the picker still asks for attention";
        }

        keys.press ("Escape");
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogShowing<MainComponent::FirmwarePicker>() == nullptr; })) << "Escape left the picker open";
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return probe().statusText() == "Firmware update cancelled. Settings in the tool were kept."; }))
            << probe().statusText();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() == loadCustom; })) << "the focus is on " << describe (focused());
        ASSERT_TRUE (waitForIdleDevice());
    }
}
}
