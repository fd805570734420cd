#include "Main.h"
#include "controls/Palette.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
#include "platform/QuitHook.h"
#include "support/FakeInput.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros would take its names.
#include "support/ScreenPixels.h"

// Keys and clicks made through the X server, as a user makes them, on the
// tool's window with the framework's own boxes, menu and file dialog. Under a
// window manager too: scripts/test.sh runs these suites again under openbox.
namespace
{
using VekoConfig::MainComponentProbe;

class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (input.open()) << "no display";
        VekoConfig::Dialogs::install (nullptr);
        VekoConfig::FileDialogs::install (nullptr);
        VekoConfig::setQuitHandler ([this] { ++quitRequests; });
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        // No poll while the test runs: its end would move the focus nowhere.
        probe().lastPollMs() = 1.0e15;
    }

    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // The window has the X focus and the control the keyboard focus. (A
    // window that is not yet mapped cannot take the X focus.)
    void focus (juce::Component& control)
    {
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            control.grabKeyboardFocus();
            auto* peer = window->getPeer();
            if (! peer->isFocused())
                peer->grabFocus();
            return control.hasKeyboardFocus (false) && peer->isFocused();
        })) << "the window never took the focus: control "
            << control.hasKeyboardFocus (false) << " enabled " << control.isEnabled()
            << " showing " << control.isShowing() << " peer " << window->getPeer()->isFocused();
    }

    // Keys reach the window and are handled.
    void settle() { ASSERT_TRUE (VekoTest::pumpPosted()); }

    juce::Component* modal() const { return juce::Component::getCurrentlyModalComponent(); }

    static juce::Button* buttonOf (juce::Component& box, const juce::String& text)
    {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    // The open menu: the framework's menu component, inside the window.
    juce::Component* openMenu() const
    {
        auto* menu = modal();
        return menu != nullptr && menu->getName() == "menu" && menu->isShowing() ? menu : nullptr;
    }

    VekoTest::FakeInput input;
    std::unique_ptr<VekoConfigApplication::Window> window;
    int quitRequests = 0;
};

// Alt-F4 under a window manager asks before closing with a pending edit (the
// window's close button without one). The window manager takes the keys, and
// the tool may never see Alt released: it still believes Alt held. Escape and
// Return answer the box all the same, Tab moves in it, and a letter (to the
// tool, Alt and the letter) answers nothing.
class FrameworkAlertBoxKeys : public DesktopTest
{
};

TEST_F (FrameworkAlertBoxKeys, EscapeAndReturnAnswerTheCloseAskWhateverAltTheToolBelieves)
{
    const struct
    {
        const char* name;
        std::vector<const char*> keys;
        int quits;
    } rows[] = {
        { "Escape", { "Escape" }, 0 },
        { "Return takes Cancel", { "Return" }, 0 },
        { "a letter, Tab to Close, Return", { "c", "Tab", "Return" }, 1 },
        { "Escape once more", { "Escape" }, 0 },
    };

    const bool windowManager = input.windowManagerRuns();
    auto& before = const_cast<juce::TextButton&> (probe().tab (0));
    int quits = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        focus (before);
        probe().presetFormEdited() = true;
        input.down ("Alt_L");
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return juce::ModifierKeys::currentModifiers.isAltDown(); }));
        if (windowManager)
            input.press ("F4");
        else
            window->closeButtonPressed();
        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            box = dynamic_cast<juce::AlertWindow*> (modal());
            return box != nullptr && box->isShowing();
        })) << "no box";
        EXPECT_EQ (box->getName(), "Close with pending edits?");

        // Alt goes up where the tool does not see it; the focus then comes
        // back to the box.
        input.focusElsewhere();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! window->getPeer()->isFocused(); }));
        input.up ("Alt_L");
        for (auto* child : box->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Cancel")
                focus (*button);
        ASSERT_TRUE (juce::ModifierKeys::currentModifiers.isAltDown()) << "the tool saw Alt released: this shows nothing";

        // The first key meets the stale Alt.
        for (size_t i = 0; i + 1 < row.keys.size(); ++i)
        {
            input.press (row.keys[i]);
            settle();
            EXPECT_TRUE (box->isCurrentlyModal (false)) << "answered by " << row.keys[i];
        }
        input.press (row.keys.back());
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; })) << "the keys did not answer the box";
        quits += row.quits;
        EXPECT_EQ (quitRequests, quits);
        EXPECT_TRUE (window->isShowing());
    }
}

class DesktopKeys : public DesktopTest
{
};

// Space presses the focused button, as Return does. With a box open it
// presses the box's button, never the one behind it.
TEST_F (DesktopKeys, SpacePressesTheFocusedButton)
{
    auto p = probe();
    auto& metronome = const_cast<juce::TextButton&> (p.tab (1));
    focus (metronome);
    input.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.customSoundsTab().isShowing(); })) << "Space did not open the Metronome page";

    focus (p.customSoundsTab());
    input.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.chooseAudioButton().isShowing(); })) << "Space did not open Custom sounds";

    focus (metronome);
    VekoConfig::Dialogs::current().show ({ VekoConfig::Dialogs::Kind::notice, "Export failed", "Could not write the selected file.", { "OK" } },
                                         window->getMainComponent(), [] (int) {});
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() != nullptr && modal()->isShowing(); }));
    const int page = p.currentPage();
    // Space on the box's own button answers the box, not the tab behind it.
    input.press ("space");
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; }));
    settle();
    EXPECT_EQ (p.currentPage(), page);
}

// Space held on a button, long enough for the key's auto-repeat: the button
// acts once, when the key comes up, and the box its click opens (accepting by
// default) is not answered by the same press. The next press answers it.
TEST_F (DesktopKeys, SpaceHeldOnAButtonClicksItOnceAndAnswersNoBox)
{
    auto& button = const_cast<juce::TextButton&> (probe().tab (1));
    int clicks = 0;
    std::optional<int> answer;
    button.onClick = [&] {
        ++clicks;
        VekoConfig::Dialogs::current().show ({ VekoConfig::Dialogs::Kind::ask, "Install firmware 6.6?", "The Veko restarts.", { "Install firmware", "Cancel" } },
                                             window->getMainComponent(), [&] (int result) { answer = result; });
    };
    focus (button);

    input.down ("space");
    VekoTest::pumpFor (1500);
    EXPECT_EQ (clicks, 0) << "the button acted while the key was held";
    input.up ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dynamic_cast<juce::AlertWindow*> (modal()) != nullptr; })) << "no click";
    settle();
    VekoTest::pumpFor (200);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (answer.has_value()) << "the held key answered the box with " << answer.value_or (-1);

    input.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return answer.has_value(); })) << "a new press did not answer the box";
    EXPECT_EQ (*answer, 1);
    EXPECT_EQ (clicks, 1);
}

// A box that opens while the user types in another program leaves the
// keyboard there: a Return typed there answers nothing. The window asks for the
// user's attention, and coming back gives the box's default button the focus.
TEST_F (DesktopKeys, ABoxOpenedWhileAnotherProgramHasTheKeyboardWaitsForTheUser)
{
    auto& tempo = const_cast<juce::TextButton&> (probe().tab (0));
    focus (tempo);
    auto* peer = window->getPeer();
    input.focusElsewhere();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! peer->isFocused(); }));

    int answer = -1;
    VekoConfig::Dialogs::current().show ({ VekoConfig::Dialogs::Kind::ask, "Install firmware 6.6?", "Install it now?", { "Install firmware", "Cancel" } },
                                         window->getMainComponent(), [&] (int result) { answer = result; });
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        box = dynamic_cast<juce::AlertWindow*> (modal());
        return box != nullptr && box->isShowing();
    }));
    EXPECT_EQ (input.focusedWindow(), input.elsewhereWindow()) << "the box took the keyboard";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return input.asksForAttention (peer->getNativeHandle()); }))
        << "the window does not ask for attention";

    input.press ("Return");
    settle();
    EXPECT_EQ (answer, -1) << "a Return typed in another program answered the box";
    ASSERT_TRUE (box->isCurrentlyModal (false));

    auto* install = buttonOf (*box, "Install firmware");
    ASSERT_NE (install, nullptr);
    input.focusOn (peer->getNativeHandle());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return install->hasKeyboardFocus (false); }))
        << "coming back did not give the default button the focus";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! input.asksForAttention (peer->getNativeHandle()); }))
        << "the window still asks for attention";
    input.press ("Escape");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return answer == 0; })) << "Escape did not answer the box";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return tempo.hasKeyboardFocus (false); })) << "the focus is not back where the user was";
}

// Space held down in another program while a box opens, and still held when
// the user comes back: the key's repeats reach the box, but the press began
// before the box opened, so neither they nor the release answer it. The
// framework never saw that press: as the box opens, only the server knows the
// key is down.
TEST_F (DesktopKeys, SpaceHeldInAnotherProgramAsABoxOpensAnswersItNotWhenTheUserComesBack)
{
    focus (const_cast<juce::TextButton&> (probe().tab (0)));
    auto* peer = window->getPeer();
    input.focusElsewhere();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! peer->isFocused(); }));
    input.down ("space");
    settle();

    std::optional<int> answer;
    VekoConfig::Dialogs::current().show ({ VekoConfig::Dialogs::Kind::ask, "Install firmware 6.6?", "The Veko restarts.", { "Install firmware", "Cancel" } },
                                         window->getMainComponent(), [&] (int result) { answer = result; });
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        box = dynamic_cast<juce::AlertWindow*> (modal());
        return box != nullptr && box->isShowing();
    }));
    auto* install = buttonOf (*box, "Install firmware");
    ASSERT_NE (install, nullptr);

    input.focusOn (peer->getNativeHandle());
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return install->hasKeyboardFocus (false); })) << "coming back focused no button";
    // The key is released once its auto-repeat has reached the box.
    struct : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            presses += key.isKeyCode (juce::KeyPress::spaceKey) ? 1 : 0;
            return false;
        }
        int presses = 0;
    } repeats;
    install->addKeyListener (&repeats);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return repeats.presses >= 3; })) << "the held key does not repeat: this shows nothing";
    input.up ("space");
    settle();
    VekoTest::pumpFor (200);
    EXPECT_FALSE (answer.has_value()) << "a Space held from before the box opened answered it with " << answer.value_or (-1);

    install->removeKeyListener (&repeats);
    input.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return answer.has_value(); })) << "a new press did not answer the box";
    EXPECT_EQ (*answer, 1);
}

// F10 opens the menu bar on its first item; Escape closes it, the arrows move,
// Return runs the item.
TEST_F (DesktopKeys, F10OpensTheMenuWhereTheArrowsReturnAndEscapeWork)
{
    focus (const_cast<juce::TextButton&> (probe().tab (0)));
    input.press ("F10");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openMenu() != nullptr; })) << "F10 opened no menu";
    input.press ("Escape");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; })) << "Escape left the menu open";
    EXPECT_FALSE (probe().toolCheckFromMenu());

    input.press ("F10");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openMenu() != nullptr; }));
    input.press ("Down");
    input.press ("Up");
    input.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().toolCheckFromMenu(); })) << "Return did not run Check for updates";
    EXPECT_EQ (modal(), nullptr);
}

// A click on Help opens the menu every time: when the window is not the
// focused one, right after a click closed it, after F10 and after Alt.
TEST_F (DesktopKeys, AClickOnHelpOpensTheMenuEveryTime)
{
    auto* bar = window->getMenuBarComponent();
    ASSERT_NE (bar, nullptr);
    const auto help = [&] { return bar->getScreenPosition() + juce::Point<int> (12, bar->getHeight() / 2); };
    const auto opensAndStays = [&] (const char* after) {
        SCOPED_TRACE (after);
        input.click (help());
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openMenu() != nullptr; })) << "the click opened no menu";
        // The framework closes a menu it finds out of place on its next checks.
        VekoTest::pumpFor (400);
        EXPECT_NE (openMenu(), nullptr) << "the menu closed by itself";
    };
    const auto clickCloses = [&] {
        input.click (help());
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; })) << "a click on Help left the menu open";
    };

    focus (const_cast<juce::TextButton&> (probe().tab (0)));
    // A window manager places the window in its frame once it is mapped.
    auto* peer = window->getPeer();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return peer->getBounds().getPosition() == input.placeOf (peer->getNativeHandle()); }))
        << "the window does not know where it is";
    input.focusElsewhere();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! window->getPeer()->isFocused(); }));
    opensAndStays ("the window had no focus");
    clickCloses();
    opensAndStays ("a click closed it");
    clickCloses();
    input.press ("F10");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openMenu() != nullptr; }));
    input.press ("Escape");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; }));
    opensAndStays ("F10 and Escape");
    clickCloses();
    input.press ("Alt_L");
    settle();
    opensAndStays ("Alt");

    // The item answers the mouse.
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    input.click (menu->getScreenBounds().getCentre());
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return probe().toolCheckFromMenu(); })) << "the click on the item did nothing";
}

// The framework's own file dialog has the keyboard in its file-name box when
// it opens and again after the folder changes from its list.
class FrameworkFileDialogKeys : public DesktopTest
{
};

// By keyboard alone: Escape cancels wherever the focus is, the name box
// included, and so does the Cancel button; a save dialog adds its kind's
// extension to a name typed without one; a folder's name typed and Return
// opens the folder and empties the name box, and a file's name then opens it.
TEST_F (FrameworkFileDialogKeys, FileDialogsCancelByEscapeAndCancelAndSaveAndOpenByName)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this desktop has a file chooser program of its own";

    const auto folder = VekoTest::temporaryHome().getChildFile ("keys");
    const auto inner = folder.getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());
    ASSERT_TRUE (inner.getChildFile ("a.veko").replaceWithText ("x"));

    const auto nameBox = [] { return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()); };
    const auto nameBoxFocused = [&] {
        return nameBox() != nullptr && nameBox()->findParentComponentOfClass<juce::FileBrowserComponent>() != nullptr;
    };
    const auto focusedText = [] {
        auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
        return button != nullptr ? button->getButtonText() : juce::String();
    };
    const int open = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const int save = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

    const struct
    {
        const char* name;
        int flags;
        const char* patterns;
        std::function<void()> keys;
        juce::File chosen;
    } rows[] = {
        { "Escape in the name box", save, "*.veko", [&] { input.press ("Escape"); }, {} },
        { "Escape in the list", open, "*.veko", [&] {
             input.pressShifted ("Tab");
             ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! nameBoxFocused(); }));
             input.press ("Escape");
         },
          {} },
        { "Tab to Cancel, Space", open, "*.veko", [&] {
             for (int tabs = 0; tabs < 8 && focusedText() != "Cancel"; ++tabs)
             {
                 input.press ("Tab");
                 settle();
             }
             ASSERT_EQ (focusedText(), "Cancel");
             input.press ("space");
         },
          {} },
        { "a name saved without its extension", save, "*.vekopresets", [&] {
             input.type ("mylist");
             input.press ("Return");
         },
          folder.getChildFile ("mylist.vekopresets") },
        { "a folder, then a file, by name", open, "*.veko", [&] {
             input.type ("inner");
             input.press ("Return");
             ASSERT_TRUE (VekoTest::pumpUntil ([&] {
                 return nameBoxFocused() && nameBox()->findParentComponentOfClass<juce::FileBrowserComponent>()->getRoot() == inner;
             })) << "the folder did not open";
             EXPECT_TRUE (nameBox()->isEmpty()) << "the folder's name stayed in the box";
             input.type ("a.veko");
             input.press ("Return");
         },
          inner.getChildFile ("a.veko") },
    };

    focus (const_cast<juce::TextButton&> (probe().tab (0)));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::optional<juce::File> chosen;
        auto dialog = VekoConfig::FileDialogs::current().launch ({ "Keys", folder, row.patterns, row.flags, window->getMainComponent() },
                                                                 [&] (const juce::File& file) { chosen = file; });
        ASSERT_TRUE (VekoTest::pumpUntil (nameBoxFocused)) << "no focus in the file-name box as the dialog opened";
        row.keys();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return chosen.has_value(); })) << "the dialog did not end";
        EXPECT_EQ (chosen->getFullPathName(), row.chosen.getFullPathName());
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; }));
    }
}

TEST_F (FrameworkFileDialogKeys, TheFileNameBoxHasTheFocusWhenItOpensAndAfterAFolderChange)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this desktop has a file chooser program of its own";

    const auto folder = VekoTest::temporaryHome().getChildFile ("dialog");
    const auto inner = folder.getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());
    focus (const_cast<juce::TextButton&> (probe().tab (0)));
    std::optional<juce::File> chosen;
    auto dialog = VekoConfig::FileDialogs::current().launch (
        { "Import backup", folder.getChildFile ("Veko settings.veko"), "*.veko",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, window->getMainComponent() },
        [&] (const juce::File& file) { chosen = file; });

    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        return dynamic_cast<juce::FileChooserDialogBox*> (modal()) != nullptr && modal()->isShowing();
    }));
    const auto nameBoxFocused = [] {
        auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        return focused != nullptr && focused->findParentComponentOfClass<juce::FileBrowserComponent>() != nullptr;
    };
    EXPECT_TRUE (VekoTest::pumpUntil (nameBoxFocused)) << "no focus in the file-name box as the dialog opened";
    ASSERT_TRUE (nameBoxFocused());
    auto* browser = juce::Component::getCurrentlyFocusedComponent()->findParentComponentOfClass<juce::FileBrowserComponent>();

    // Shift+Tab to the list, down to the folder, Return opens it.
    input.down ("Shift_L");
    input.press ("Tab");
    input.up ("Shift_L");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && ! nameBoxFocused() && browser->isParentOf (focused);
    })) << "Shift+Tab did not reach the list";
    // The list is read on the framework's own thread: Home on a list not yet
    // read would select nothing.
    auto& listed = browser->getDisplayComponent()->directoryContentsList;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! listed.isStillLoading() && listed.getNumFiles() == 1; }))
        << "the folder was never listed";
    ASSERT_EQ (listed.getFile (0), inner);
    // The list box counts its rows when the listing's change message reaches
    // it; a listing that ended before the box listened sends none, and the box
    // counts at its first paint. Until then it has no row and Home selects
    // nothing. Home is pressed again every quarter second until it selects: a
    // key that came too early fails nothing.
    auto& box = dynamic_cast<juce::ListBox&> (*browser->getDisplayComponent());
    const auto firstRow = box.getRowPosition (0, true).getCentre();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return box.getRowContainingPosition (firstRow.x, firstRow.y) == 0; }))
        << "the list box never showed the folder";
    auto pressed = -1.0e9;
    ASSERT_TRUE (VekoTest::pumpUntil (
        [&] {
            if (browser->getHighlightedFile() == inner)
                return true;
            if (juce::Time::getMillisecondCounterHiRes() - pressed >= 250)
            {
                input.press ("Home");
                pressed = juce::Time::getMillisecondCounterHiRes();
            }
            return false;
        },
        120000))
        << "Home did not select the folder";
    input.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return browser->getRoot() == inner; })) << "Return did not open the folder";
    EXPECT_TRUE (VekoTest::pumpUntil (nameBoxFocused)) << "no focus in the file-name box after the folder change";

    // Tab on to Cancel; Space presses it.
    const auto cancelFocused = [] {
        auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
        return button != nullptr && button->getButtonText() == "Cancel";
    };
    for (int tabs = 0; tabs < 8 && ! cancelFocused(); ++tabs)
    {
        input.press ("Tab");
        settle();
    }
    ASSERT_TRUE (cancelFocused()) << "Tab did not reach Cancel";
    input.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return chosen.has_value(); })) << "Space did not press Cancel";
    EXPECT_EQ (*chosen, juce::File());
}
}

namespace
{
// What the focus looks like, on the screen.
class WindowLooks : public DesktopTest
{
protected:
    // The screen under a component, as the user sees it.
    static juce::Image onScreen (const juce::Component& c)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
        return VekoTest::screenImage (c.getScreenBounds().getIntersection (screen));
    }

    static bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    static int count (const juce::Image& image, juce::Colour colour)
    {
        int found = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                found += near (image.getPixelAt (x, y), colour) ? 1 : 0;
        return found;
    }

    // A ring in `colour` within `depth` pixels of the left and of the right
    // edge, half-way down, where a button's text never reaches.
    static bool ringAtSides (const juce::Image& image, juce::Colour colour, int depth)
    {
        const int y = image.getHeight() / 2;
        bool left = false, right = false;
        for (int x = 0; x < depth; ++x)
        {
            left = left || near (image.getPixelAt (x, y), colour);
            right = right || near (image.getPixelAt (image.getWidth() - 1 - x, y), colour);
        }
        return left && right;
    }

    // The first child of `parent` of a type that `wanted` accepts.
    template <typename Type>
    static Type* childOf (juce::Component& parent, const std::function<bool (Type&)>& wanted)
    {
        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && wanted (*typed))
                return typed;
        return nullptr;
    }
};

// A tempo number selected by the keyboard is no longer drawn selected once Tab
// has left it, on the Tempo page and in the Presets page's form.
TEST_F (WindowLooks, TheTempoNumberIsNotDrawnSelectedAfterTabLeavesIt)
{
    auto p = probe();
    const struct
    {
        int page;
        juce::TextEditor& field;
    } rows[] = { { 0, p.tempoEditor() }, { 4, p.presetTempoEditor() } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.field.getTitle());
        p.showTab (row.page);
        row.field.setText ("120", false);
        focus (row.field);
        ASSERT_FALSE (row.field.getHighlightedRegion().isEmpty()) << "the keyboard's focus did not select the number";
        const auto fill = row.field.findColour (juce::TextEditor::backgroundColourId);
        const auto highlight = row.field.findColour (juce::TextEditor::highlightColourId);
        const auto focusedSelection = fill.overlaidWith (highlight);
        const auto leftSelection = fill.overlaidWith (highlight.withMultipliedAlpha (0.5f));
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return count (onScreen (row.field), focusedSelection) > 30; }))
            << "the selection is not drawn: the screen shows nothing of it";

        input.press ("Tab");
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            return ! row.field.hasKeyboardFocus (true) && count (onScreen (row.field), focusedSelection) == 0;
        })) << "Tab did not leave the field";
        settle();
        EXPECT_EQ (count (onScreen (row.field), leftSelection), 0) << "the number is still drawn selected";
        EXPECT_TRUE (row.field.getHighlightedRegion().isEmpty());
    }
}

// The focus shows where it is: an ink ring inside a pale-yellow button, the
// ring around the preset list; the brightness slider is a Tab stop as the
// volume sliders are, and its arrows move it.
TEST_F (WindowLooks, TheFocusShowsOnYellowButtonsAndThePresetListAndBrightnessIsATabStop)
{
    auto p = probe();
    p.showTab (4);
    auto& list = p.presetList();
    focus (p.presetTempoEditor());
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! ringAtSides (onScreen (list), VekoConfig::focusColour, 4); }))
        << "the preset list shows the ring without the focus";
    focus (list);
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ringAtSides (onScreen (list), VekoConfig::focusColour, 4); }))
        << "the focused preset list shows no ring";

    p.showTab (5);
    juce::Slider* brightness = nullptr;
    for (const auto& binding : p.bindings())
        if (binding.slider != nullptr && binding.slider->getComponentID() == "brightness")
            brightness = binding.slider;
    ASSERT_NE (brightness, nullptr);
    auto* valueBox = childOf<juce::Label> (*brightness, [] (juce::Label&) { return true; });
    ASSERT_NE (valueBox, nullptr);
    focus (*valueBox);
    input.down ("Shift_L");
    input.press ("Tab");
    input.up ("Shift_L");
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return brightness->hasKeyboardFocus (false); }))
        << "Shift+Tab from the brightness box skipped its slider";
    const auto before = brightness->getValue();
    input.press (before < brightness->getMaximum() ? "Right" : "Left");
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return brightness->getValue() != before; })) << "the arrows did not move the slider";

    focus (const_cast<juce::TextButton&> (p.tab (0)));
    VekoConfig::Dialogs::current().show ({ VekoConfig::Dialogs::Kind::ask, "Install firmware 6.6?", "The Veko will restart.", { "Install firmware", "Cancel" } },
                                         window->getMainComponent(), [] (int) {});
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() != nullptr && modal()->isShowing(); }));
    auto* box = modal();
    const auto button = [&] (const char* text) {
        return childOf<juce::TextButton> (*box, [text] (juce::TextButton& b) { return b.getButtonText() == text; });
    };
    auto* yellowButton = button ("Install firmware");
    ASSERT_NE (yellowButton, nullptr);
    ASSERT_EQ (yellowButton->findColour (juce::TextButton::buttonColourId), VekoConfig::yellow);
    focus (*button ("Cancel"));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! ringAtSides (onScreen (*yellowButton), VekoConfig::ink, 8); }))
        << "an ink ring on the yellow button without the focus";
    focus (*yellowButton);
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ringAtSides (onScreen (*yellowButton), VekoConfig::ink, 8); }))
        << "no ink ring shows on the focused yellow button";
    input.press ("Escape");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; }));
}
}
