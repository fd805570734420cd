#include "controls/Palette.h"
#include "controls/Theme.h"
#include "controls/ToolUpdatePrompt.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using VekoConfig::Dialogs;

juce::AlertWindow* openAlert()
{
    juce::AlertWindow* alert = nullptr;
    VekoTest::pumpUntil ([&] {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr && alert->isShowing();
    });
    return alert;
}

juce::Button* buttonNamed (juce::Component& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// The framework's own alert window, as the tool shows it on X11: the first
// button answers 1; the second, and Escape, answer 0.
TEST (FrameworkAlertBox, AnswersOneForTheFirstButtonAndZeroForTheSecondOrEscape)
{
    struct Row
    {
        const char* name;
        std::function<void (juce::AlertWindow&)> act;
        int result;
    };
    const Row rows[] = {
        { "first button", [] (auto& alert) { buttonNamed (alert, "Close")->triggerClick(); }, 1 },
        { "second button", [] (auto& alert) { buttonNamed (alert, "Cancel")->triggerClick(); }, 0 },
        { "Escape", [] (juce::Component& alert) { alert.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0 },
    };

    Dialogs::install (nullptr);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::optional<int> result;
        Dialogs::current().show ({ Dialogs::Kind::ask, "Close with pending edits?", "Closing discards this draft.", { "Close", "Cancel" } },
                                 nullptr, [&] (int r) { result = r; });

        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr) << "no alert window opened";
        EXPECT_EQ (alert->getName(), "Close with pending edits?");
        ASSERT_NE (buttonNamed (*alert, "Close"), nullptr);
        ASSERT_NE (buttonNamed (*alert, "Cancel"), nullptr);

        row.act (*alert);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return result.has_value(); }));
        EXPECT_EQ (*result, row.result);
        EXPECT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}

// A window of the tool's size on the desktop, with its content component.
struct MainWindow
{
    MainWindow()
    {
        content.setSize (1100, 755);
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&content, true);
        // As the tool's window: the focus belongs to its controls.
        window.setWantsKeyboardFocus (false);
        window.centreWithSize (window.getWidth(), window.getHeight());
        window.setVisible (true);
    }

    template <typename Box>
    Box* child()
    {
        for (auto* c : window.getChildren())
            if (auto* box = dynamic_cast<Box*> (c))
                return box;
        return nullptr;
    }

    ~MainWindow() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    VekoConfig::MainComponent::Theme theme;
    juce::Component content;
    juce::DocumentWindow window { "Halvora Config Tool", juce::Colours::black, 0 };
};

void expectCentredAndWhole (juce::Component& box, juce::Component& window)
{
    EXPECT_TRUE (box.isVisible());
    EXPECT_NEAR (box.getBounds().getCentreX(), window.getLocalBounds().getCentreX(), 1);
    EXPECT_NEAR (box.getBounds().getCentreY(), window.getLocalBounds().getCentreY(), 1);
    EXPECT_TRUE (window.getLocalBounds().contains (box.getBounds()));
    for (auto* part : box.getChildren())
        if (part->isVisible())
            EXPECT_TRUE (box.getLocalBounds().contains (part->getBounds())) << part->getName();
}

// A box opens inside the window it belongs to, centred over it, whatever a
// window manager would do with a window of its own, and holds its whole text
// and its buttons. Once answered it is gone from the window.
TEST (FrameworkAlertBox, OpensCentredInsideItsWindowAndLeavesNothingBehind)
{
    MainWindow main;
    Dialogs::install (nullptr);
    std::optional<int> result;
    const juce::String message = "The backup contains settings or presets that this Veko cannot use. "
                                 "Export a new backup from a Veko of the same model and try again.";
    Dialogs::current().show ({ Dialogs::Kind::notice, "Import stopped", message, { "OK" } }, &main.content,
                             [&] (int r) { result = r; });

    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert, main.child<juce::AlertWindow>());
    expectCentredAndWhole (*alert, main.window);
    ASSERT_NE (buttonNamed (*alert, "OK"), nullptr);

    // The icon sits inside the box, clear of its corner: the framework's own
    // drawing runs it across the corner, where it looks cut off.
    const auto sheet = alert->createComponentSnapshot (alert->getLocalBounds());
    EXPECT_EQ (sheet.getPixelAt (10, 10), alert->findColour (juce::AlertWindow::backgroundColourId));

    buttonNamed (*alert, "OK")->triggerClick();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return main.child<juce::AlertWindow>() == nullptr; }));
}

// The framework's own file dialog opens the same way; a desktop's chooser
// program, where there is one, places itself.
TEST (FrameworkFileDialog, OpensCentredInsideItsWindowAndLeavesNothingBehind)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this desktop has a file chooser program of its own";

    MainWindow main;
    VekoConfig::FileDialogs::install (nullptr);
    auto dialog = VekoConfig::FileDialogs::current().launch (
        { "Import backup", {}, "*.veko", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, &main.content },
        [] (const juce::File&) {});

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return main.child<juce::FileChooserDialogBox>() != nullptr; }));
    expectCentredAndWhole (*main.child<juce::FileChooserDialogBox>(), main.window);

    dialog.reset();
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return main.child<juce::FileChooserDialogBox>() == nullptr; }));
}

// A key as the desktop delivers it: to the window's peer.
// A whole stroke as the window gets it: the key goes down, is pressed, comes
// up (Space presses a button as it comes up).
bool press (juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    peer->handleKeyUpOrDown (true);
    const bool used = peer->handleKeyPress (key);
    peer->handleKeyUpOrDown (false);
    return used;
}

const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
const juce::KeyPress spaceKey (juce::KeyPress::spaceKey);
const juce::KeyPress tabKey (juce::KeyPress::tabKey);
const juce::KeyPress shiftTabKey (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

// Runs what is already posted: a click a key started, or an answer.
void handlePostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&] { reached = true; });
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return reached; })) << "the message loop did not reach a posted message";
}

juce::KeyPress letter (char c)
{
    return juce::KeyPress (c, juce::ModifierKeys(), (juce::juce_wchar) c);
}

// The real box in the tool's window, answered only by keys sent to the
// window's peer: a letter answers nothing, Return takes the default button
// (Cancel where accepting destroys), Space the focused one, Escape the last.
TEST (ToolAlertBox, AnswersOnlyReturnEscapeAndSpaceOnTheFocusedButton)
{
    struct Case
    {
        const char* name;
        Dialogs::Box box;
        std::vector<juce::KeyPress> keys;
        int result;
    };
    const Dialogs::Box closing { Dialogs::Kind::ask, "Close with pending edits?", "Closing discards this draft.", { "Close", "Cancel" }, 1 };
    const Dialogs::Box install { Dialogs::Kind::ask, "Install firmware 6.6?", "The Veko will restart.", { "Install firmware", "Cancel" }, 0 };
    const Dialogs::Box notice { Dialogs::Kind::notice, "Export failed", "Could not write the selected file.", { "OK" }, 0 };
    const Case cases[] = {
        { "letters, then Return on a destroying ask", closing, { letter ('c'), letter ('C'), letter ('x'), returnKey }, 0 },
        { "Return where nothing is lost", install, { letter ('i'), letter ('c'), returnKey }, 1 },
        { "Tab to the accepting button, Return", closing, { tabKey, returnKey }, 1 },
        { "Shift+Tab to the accepting button, Space", closing, { shiftTabKey, spaceKey }, 1 },
        { "Space on the default button", closing, { spaceKey }, 0 },
        { "Escape", install, { escapeKey }, 0 },
        { "Return on a notice", notice, { letter ('o'), returnKey }, 0 },
    };

    MainWindow main;
    juce::TextButton before ("Before");
    main.content.addAndMakeVisible (before);
    before.setBounds (20, 20, 100, 30);
    Dialogs::install (nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Under a window manager the window takes the focus once it is mapped.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            before.grabKeyboardFocus();
            return before.hasKeyboardFocus (false);
        })) << "the window never took the focus";
        std::optional<int> result;
        Dialogs::current().show (c.box, &main.content, [&] (int r) { result = r; });
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);

        // The default button has the focus and is drawn as the default.
        auto* defaultButton = buttonNamed (*alert, c.box.buttons[c.box.defaultButton]);
        ASSERT_NE (defaultButton, nullptr);
        EXPECT_TRUE (defaultButton->hasKeyboardFocus (false));
        EXPECT_EQ (defaultButton->findColour (juce::TextButton::buttonColourId), VekoConfig::yellow);
        for (const auto& other : c.box.buttons)
            if (other != c.box.buttons[c.box.defaultButton])
                EXPECT_NE (buttonNamed (*alert, other)->findColour (juce::TextButton::buttonColourId), VekoConfig::yellow);

        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
        {
            press (main.window, c.keys[i]);
            handlePostedMessages();
            EXPECT_TRUE (alert->isCurrentlyModal (false)) << "answered by key " << i << ": " << c.keys[i].getTextDescription();
        }
        press (main.window, c.keys.back());
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return result.has_value(); })) << "the last key did not answer the box";
        EXPECT_EQ (*result, c.result);
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return before.hasKeyboardFocus (false); }))
            << "the focus did not go back to the control that had it";
    }
}

// Tab and Shift+Tab go round the box's own buttons and never leave it.
TEST (ToolAlertBox, TabStaysInsideTheBox)
{
    MainWindow main;
    juce::TextButton before ("Before"), after ("After");
    for (auto* b : { &before, &after })
        main.content.addAndMakeVisible (b);
    before.setBounds (20, 20, 100, 30);
    after.setBounds (20, 700, 100, 30);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        before.grabKeyboardFocus();
        return before.hasKeyboardFocus (false);
    })) << "the window never took the focus";
    Dialogs::install (nullptr);
    std::optional<int> result;
    Dialogs::current().show ({ Dialogs::Kind::ask, "Factory Reset?", "Continue?", { "Factory Reset", "Cancel" }, 1 }, &main.content,
                             [&] (int r) { result = r; });
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);

    for (const auto& key : { tabKey, tabKey, tabKey, shiftTabKey, shiftTabKey, shiftTabKey })
    {
        EXPECT_TRUE (press (main.window, key));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        EXPECT_EQ (focused->getParentComponent(), alert) << key.getTextDescription() << " left the box for " << focused->getName();
    }
    EXPECT_FALSE (result.has_value());
    press (main.window, escapeKey);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return result.has_value(); }));
}

// A box answered with a box that follows keeps the focus in the new box; a
// control gone while the box was open is not asked for the focus.
TEST (ToolAlertBox, TheFocusGoesBackOnlyWhereItCan)
{
    MainWindow main;
    auto before = std::make_unique<juce::TextButton> ("Before");
    main.content.addAndMakeVisible (*before);
    before->setBounds (20, 20, 100, 30);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        before->grabKeyboardFocus();
        return before->hasKeyboardFocus (false);
    })) << "the window never took the focus";
    Dialogs::install (nullptr);

    std::optional<int> second;
    Dialogs::current().show ({ Dialogs::Kind::ask, "Delete preset 3?", "Later presets will move up.", { "Delete preset", "Cancel" }, 1 },
                             &main.content, [&] (int) {
                                 Dialogs::current().show ({ Dialogs::Kind::notice, "Reset stopped", "The Veko did not answer.", { "OK" } },
                                                          &main.content, [&] (int r) { second = r; });
                             });
    auto* first = openAlert();
    ASSERT_NE (first, nullptr);
    press (main.window, returnKey);
    juce::AlertWindow* next = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        next = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return next != nullptr && next->getName() == "Reset stopped";
    }));
    ASSERT_NE (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent()->getParentComponent(), next);

    before.reset();
    press (main.window, returnKey);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return second.has_value(); }));
    EXPECT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

// In a small host a long text wraps inside the box, a web address too long
// for a line breaks where it reaches the edge, the box fits the host and
// stays centred in it as the host is resized.
TEST (ToolAlertBox, FitsItsHostAndFollowsItsSize)
{
    const juce::String firmwareText = "Install firmware 6.7-beta on the connected Veko II? The Veko will restart. Your settings in this "
                                      "tool will be kept.\n\nThis is a downgrade. Device settings may be reset or converted.\n\n"
                                      "Load Settings and Apply Changes work with Firmware 6.5 and newer. You can still edit and "
                                      "update firmware here.";
    const juce::String addressText = "No web browser could be started. Open this address in a browser:\nhttps://example.com/support/"
                                     + juce::String::repeatedString ("long-path-segment/", 12) + "end";
    const Dialogs::Box boxes[] = {
        { Dialogs::Kind::ask, "Install firmware 6.7-beta?", firmwareText, { "Downgrade firmware", "Cancel" }, 1 },
        { Dialogs::Kind::notice, "Web page not opened", addressText, { "OK" }, 0 },
    };

    for (const auto& box : boxes)
    {
        SCOPED_TRACE (box.title);
        MainWindow main;
        main.content.setSize (700, 480);
        Dialogs::install (nullptr);
        Dialogs::current().show (box, &main.content, [] (int) {});
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        auto* lastButton = buttonNamed (*alert, box.buttons[box.buttons.size() - 1]);
        ASSERT_NE (lastButton, nullptr);

        for (const auto& size : { juce::Point<int> (700, 480), juce::Point<int> (1100, 755), juce::Point<int> (640, 420) })
        {
            SCOPED_TRACE (size.toString());
            main.window.setSize (size.x, size.y);
            expectCentredAndWhole (*alert, main.window);
            // The text ends above the buttons and inside the box's right edge.
            const auto sheet = alert->createComponentSnapshot (alert->getLocalBounds());
            const auto ground = alert->findColour (juce::AlertWindow::backgroundColourId);
            for (int y = 30; y < lastButton->getY() - 4; ++y)
                for (int x = alert->getWidth() - 12; x < alert->getWidth() - 4; ++x)
                    ASSERT_EQ (sheet.getPixelAt (x, y), ground) << "text at " << x << ", " << y;
        }
        alert->exitModalState (0);
        EXPECT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // The closed box is deleted by a message posted as it closed.
        EXPECT_TRUE (VekoTest::pumpPosted());
    }
}

// The update prompt by keyboard: Tab reaches the toggle, which shows the
// focus, and Space ticks it; Return then takes "Download update".
TEST (ToolAlertBox, TheUpdatePromptsToggleTakesTheKeyboard)
{
    MainWindow main;
    VekoConfig::MainComponent::ToolUpdatePrompt prompt ("1.2.0", &main.content);
    prompt.placeInHost();
    std::optional<int> result;
    prompt.open ([&] (int r) { result = r; }, false);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return prompt.isShowing(); }));
    // Inside the window, as every box: a desktop window of its own left its
    // image behind there without a window manager.
    EXPECT_FALSE (prompt.isOnDesktop());
    EXPECT_EQ (prompt.getParentComponent(), &main.window);
    EXPECT_TRUE (main.window.getLocalBounds().contains (prompt.getBounds()));

    const auto unfocused = prompt.doNotAskToggle.createComponentSnapshot (prompt.doNotAskToggle.getLocalBounds());
    int presses = 0;
    while (! prompt.doNotAskToggle.hasKeyboardFocus (false) && presses < 3)
    {
        press (main.window, tabKey);
        ++presses;
    }
    ASSERT_TRUE (prompt.doNotAskToggle.hasKeyboardFocus (false)) << "Tab did not reach the toggle";
    const auto focused = prompt.doNotAskToggle.createComponentSnapshot (prompt.doNotAskToggle.getLocalBounds());
    bool differs = false;
    for (int x = 0; x < focused.getWidth() && ! differs; ++x)
        differs = focused.getPixelAt (x, 1) != unfocused.getPixelAt (x, 1);
    EXPECT_TRUE (differs) << "the toggle does not show that it has the focus";

    for (const bool ticked : { true, false, true })
    {
        press (main.window, spaceKey);
        handlePostedMessages();
        EXPECT_EQ (prompt.doNotAskToggle.getToggleState(), ticked) << "Space did not toggle";
        EXPECT_TRUE (prompt.isCurrentlyModal (false)) << "Space on the toggle answered the prompt";
    }

    press (main.window, returnKey);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_EQ (*result, 1);
    EXPECT_TRUE (prompt.doNotAskToggle.getToggleState());
}
}
