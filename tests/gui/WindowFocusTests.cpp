#include "Main.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
#include "platform/QuitHook.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace WindowFocusTests
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

const juce::KeyPress tabKey (juce::KeyPress::tabKey);
const juce::KeyPress shiftTabKey (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
const juce::KeyPress spaceKey (juce::KeyPress::spaceKey, juce::ModifierKeys(), ' ');
const juce::KeyPress downKey (juce::KeyPress::downKey);

// The tool's window without a device and with the real boxes; keys go to the
// window's peer, as the desktop delivers them.
class WindowFocus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VekoConfig::Dialogs::install (nullptr);
        VekoConfig::setQuitHandler ([] {});
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return window->isShowing() && ! probe().pollInFlight(); }));
        // Under a window manager the window takes the keyboard once it is mapped.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            tab (0).grabKeyboardFocus();
            return tab (0).hasKeyboardFocus (false);
        })) << "the window never took the focus";
    }

    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }
    juce::TextButton& tab (int i) { return const_cast<juce::TextButton&> (probe().tab (i)); }

    bool press (const juce::KeyPress& key)
    {
        const bool used = window->getPeer()->handleKeyPress (key);
        VekoTest::pumpPosted();
        return used;
    }

    std::unique_ptr<VekoConfigApplication::Window> window;
};

// Tab and Shift+Tab from a window where nothing has the focus start at the
// first and the last control; no stop is the page's scroll view.
TEST_F (WindowFocus, TabFromNowhereStartsAtAnEndAndEveryStopCanBeActedOn)
{
    juce::Component::unfocusAllComponents();
    EXPECT_TRUE (press (tabKey));
    EXPECT_EQ (focused(), &tab (0));

    juce::Component::unfocusAllComponents();
    EXPECT_TRUE (press (shiftTabKey));
    ASSERT_NE (focused(), nullptr);
    EXPECT_NE (focused(), &tab (0));
    auto* last = focused();

    std::vector<juce::Component*> stops;
    for (int i = 0; i < 60 && (stops.empty() || focused() != stops.front()); ++i)
    {
        stops.push_back (focused());
        press (tabKey);
    }
    EXPECT_EQ (stops.front(), last) << "Tab did not go round";
    for (auto* stop : stops)
    {
        EXPECT_NE (stop, &probe().viewport()) << "the page's scroll view is a stop";
        EXPECT_TRUE (stop->isShowing() && stop->isEnabled()) << stop->getName();
    }
}

// Wherever a box closes, the focus lands on a control the user can act on:
// the opener once its answer has enabled it again, else its nearest enabled
// neighbour (a tab beside it), never a control far from where the user was.
TEST_F (WindowFocus, AfterABoxTheFocusGoesToTheOpenerOnceEnabledElseToThePage)
{
    struct Case
    {
        const char* name;
        bool enabledByAnswer;
        juce::KeyPress answer;
    };
    const Case cases[] = {
        { "cancelled, opener enabled by the answer", true, escapeKey },
        { "accepted, opener enabled by the answer", true, returnKey },
        { "opener still disabled", false, escapeKey },
    };
    auto& opener = tab (3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        opener.setEnabled (true);
        opener.grabKeyboardFocus();
        ASSERT_TRUE (opener.hasKeyboardFocus (false));
        // The user stays there for a moment, as between two key presses.
        VekoTest::pumpPosted();
        // As a workflow that goes busy before it asks: the opener loses the focus.
        opener.setEnabled (false);
        auto p = probe();
        p.ask (
            "Factory Reset?", "Continue?", "Factory Reset", [&] { opener.setEnabled (c.enabledByAnswer); },
            [&] { opener.setEnabled (c.enabledByAnswer); });
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
        press (c.answer);
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return focused() != nullptr; })) << "the focus went nowhere";
        if (c.enabledByAnswer)
            EXPECT_EQ (focused(), &opener);
        else
            EXPECT_TRUE (focused() == &tab (2) || focused() == &tab (4)) << "not beside the opener: " << focused()->getName();
        auto* before = focused();
        press (tabKey);
        EXPECT_NE (focused(), before) << "Tab did not move the focus";
    }
    opener.setEnabled (true);
}

// Tabbing into the tempo field selects its text, so a digit replaces it; a
// drop-down's list closed by Return or Escape gives the focus back to its box.
TEST_F (WindowFocus, TheTempoFieldTakesTypingAndADropDownKeepsTheFocus)
{
    auto p = probe();
    auto& tempo = p.tempoEditor();
    ASSERT_TRUE (tempo.isShowing());
    for (int i = 0; i < 40 && focused() != &tempo; ++i)
        press (tabKey);
    ASSERT_EQ (focused(), &tempo);
    EXPECT_EQ (tempo.getHighlightedText(), tempo.getText());
    press (juce::KeyPress ('9', juce::ModifierKeys(), '9'));
    EXPECT_EQ (tempo.getText(), "9");
    press (juce::KeyPress ('0', juce::ModifierKeys(), '0'));
    EXPECT_EQ (tempo.getText(), "90");

    VekoConfig::ChoiceBox* box = nullptr;
    for (const auto& binding : p.bindings())
        if (binding.choice != nullptr && binding.choice->getTitle() == "Reset on play")
            box = binding.choice;
    ASSERT_NE (box, nullptr);
    for (const auto& close : { returnKey, escapeKey })
    {
        SCOPED_TRACE (close.getTextDescription());
        for (int i = 0; i < 40 && focused() != box; ++i)
            press (tabKey);
        ASSERT_EQ (focused(), box);
        press (spaceKey);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return box->getPopupList() != nullptr && box->getPopupList()->isParentOf (focused()); }));
        window->getPeer()->handleKeyPress (downKey);
        VekoTest::pumpFor (250); // the call-out ignores dismissals in its first 200 ms
        // The open list is a call-out on the desktop or in the window: the key goes where the focus is.
        if (auto* peer = focused()->getPeer())
            peer->handleKeyPress (close);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! box->isPopupOpen() && focused() == box; }))
            << "the focus is on " << (focused() != nullptr ? focused()->getName() : juce::String ("nothing"));
    }
}
}

namespace WindowFocusTests
{
juce::Component* findChild (juce::Component& root, const std::function<bool (juce::Component&)>& match)
{
    for (auto* child : root.getChildren())
    {
        if (match (*child))
            return child;
        if (auto* found = findChild (*child, match))
            return found;
    }
    return nullptr;
}

// The framework's own file dialog in the tool's window, as on a desktop without
// a chooser program: the ask that follows it is centred on the window, and once
// answered the focus is on a control of the window.
using FrameworkFileDialogInTheWindow = WindowFocus;

TEST_F (FrameworkFileDialogInTheWindow, TheAskAfterItIsCentredAndTheFocusComesBack)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this desktop has a file chooser program of its own";
    VekoConfig::FileDialogs::install (nullptr);
    const auto backup = juce::File (VEKO_TEST_FIXTURES).getChildFile ("backups").getChildFile ("settings-v1-format4-saved.veko");
    auto p = probe();
    p.showTab (5);
    p.chooseBackup (false, false);

    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (
            findChild (*window, [] (auto& c) { return dynamic_cast<juce::FileChooserDialogBox*> (&c) != nullptr; }));
        return dialog != nullptr && dialog->isShowing();
    }));
    auto* browser = dynamic_cast<juce::FileBrowserComponent*> (
        findChild (*dialog, [] (auto& c) { return dynamic_cast<juce::FileBrowserComponent*> (&c) != nullptr; }));
    ASSERT_NE (browser, nullptr);
    browser->setRoot (backup.getParentDirectory());
    browser->setFileName (backup.getFileName());
    auto* open = dynamic_cast<juce::Button*> (findChild (*dialog, [] (auto& c) {
        auto* b = dynamic_cast<juce::TextButton*> (&c);
        return b != nullptr && b->getButtonText() == "Open";
    }));
    ASSERT_NE (open, nullptr);
    open->triggerClick();

    juce::AlertWindow* ask = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        ask = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return ask != nullptr && ask->getName() == "Import these settings?" && ask->isShowing();
    })) << p.statusText();
    VekoTest::pumpFor (300);
    EXPECT_EQ (ask->getParentComponent(), window.get());
    EXPECT_NEAR (ask->getBounds().getCentreX(), window->getLocalBounds().getCentreX(), 1);
    EXPECT_NEAR (ask->getBounds().getCentreY(), window->getLocalBounds().getCentreY(), 1);

    press (escapeKey);
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return focused() != nullptr && window->getMainComponent()->isParentOf (focused()); }))
        << "the focus went nowhere";
}
}
