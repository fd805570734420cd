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
        auto options = juce::MessageBoxOptions()
                           .withIconType (box.kind == Kind::notice ? juce::MessageBoxIconType::InfoIcon
                                                                   : juce::MessageBoxIconType::WarningIcon)
                           .withTitle (box.title)
                           .withMessage (box.message)
                           .withAssociatedComponent (associated);
        for (const auto& button : box.buttons)
            options = options.withButton (button);
        juce::AlertWindow::showAsync (options, [callback = std::move (onResult)] (int result) {
            if (callback)
                callback (result);
        });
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
