#include "platform/Browser.h"

namespace VekoConfig
{
namespace
{
class DesktopBrowser final : public Browser
{
public:
    void open (const juce::String& url) override
    {
        // The framework's launcher hands the address to a shell inside double
        // quotes, where $ and ` still act: start the desktop's opener directly.
        const juce::URL address (url);
        if (! address.isWellFormed() || ! (address.getScheme() == "https" || address.getScheme() == "http"))
            return;

        juce::ChildProcess opener;
        opener.start (juce::StringArray { "xdg-open", url }, 0);
    }
};

std::unique_ptr<Browser>& opener()
{
    static std::unique_ptr<Browser> instance;
    return instance;
}
}

Browser& Browser::current()
{
    auto& instance = opener();
    if (instance == nullptr)
        instance = std::make_unique<DesktopBrowser>();
    return *instance;
}

void Browser::install (std::unique_ptr<Browser> replacement)
{
    opener() = std::move (replacement);
}
}
