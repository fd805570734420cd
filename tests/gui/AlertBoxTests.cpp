#include "controls/Theme.h"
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
}
