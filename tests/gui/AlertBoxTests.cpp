#include "platform/Dialogs.h"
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
}
