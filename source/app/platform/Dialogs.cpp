/*
 * Shows message boxes through one process-wide presenter, created on first use when none is
 * installed. The built-in presenter builds an AlertBox, places it, opens it with the caller's
 * callback and returns a function that dismisses it.
 */
#include "platform/Dialogs.h"

#include "controls/AlertBox.h"

namespace VekoConfig
{
namespace
{
class AlertWindowDialogs final : public Dialogs
{
public:
    Dismiss show (const Box& box, juce::Component* associated, std::function<void (int)> onResult) override
    {
        const auto icon = box.kind == Kind::notice ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;
        auto* alert = new AlertBox (box.title, box.message, box.buttons, box.defaultButton, icon, associated);
        alert->placeInHost();
        alert->open (std::move (onResult), true);
        // The box can be gone before the caller uses this; the safe pointer is then null and the
        // call does nothing.
        return [shown = juce::Component::SafePointer<AlertBox> (alert)] {
            if (shown != nullptr)
                shown->exitModalState (0);
        };
    }
};

std::unique_ptr<Dialogs>& presenter()
{
    static std::unique_ptr<Dialogs> instance;
    return instance;
}
}

Dialogs& Dialogs::current()
{
    auto& instance = presenter();
    // Also true after install (nullptr), which brings the built-in presenter back.
    if (instance == nullptr)
        instance = std::make_unique<AlertWindowDialogs>();
    return *instance;
}

void Dialogs::install (std::unique_ptr<Dialogs> replacement)
{
    presenter() = std::move (replacement);
}
}
