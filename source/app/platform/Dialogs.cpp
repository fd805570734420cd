#include "platform/Dialogs.h"

namespace VekoConfig
{
namespace
{
class AlertWindowDialogs final : public Dialogs
{
public:
    void show (const Box& box, juce::Component* associated, std::function<void (int)> onResult) override
    {
        const auto icon = box.kind == Kind::notice ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;
        auto& lookAndFeel = associated != nullptr ? associated->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
        auto* alert = lookAndFeel.createAlertWindow (box.title, box.message, box.buttons[0], box.buttons[1], box.buttons[2], icon,
                                                     box.buttons.size(), associated);

        // Inside the window rather than a window of its own: a window manager
        // would place it as it likes, and without one the desktop window that
        // closes leaves its image behind until something repaints there.
        if (auto* window = associated != nullptr ? associated->getTopLevelComponent() : nullptr)
        {
            alert->removeFromDesktop();
            window->addChildComponent (alert);
            alert->setCentrePosition (window->getLocalBounds().getCentre());
        }

        alert->enterModalState (true, juce::ModalCallbackFunction::create ([callback = std::move (onResult)] (int result) {
                                    if (callback)
                                        callback (result);
                                }),
                                true);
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
    if (instance == nullptr)
        instance = std::make_unique<AlertWindowDialogs>();
    return *instance;
}

void Dialogs::install (std::unique_ptr<Dialogs> replacement)
{
    presenter() = std::move (replacement);
}
}
