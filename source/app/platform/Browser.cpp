#include "platform/Browser.h"

#include "platform/Dialogs.h"

namespace VekoConfig
{
namespace
{
class DesktopBrowser final : public Browser
{
public:
    bool open (const juce::String& url) override
    {
        // The framework's launcher hands the address to a shell inside double
        // quotes, where $ and ` still act: start the desktop's opener directly.
        const juce::URL address (url);
        if (! address.isWellFormed() || ! (address.getScheme() == "https" || address.getScheme() == "http"))
            return false;

        // xdg-open hands the page to the desktop and ends at once, with a failure
        // code when no browser takes it (a missing xdg-open ends the same way). One
        // still running has started a browser in its own place.
        juce::ChildProcess opener;
        if (! opener.start (juce::StringArray { "xdg-open", url }, 0))
            return false;
        return ! opener.waitForProcessToFinish (1000) || opener.getExitCode() == 0;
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

void Browser::openOrShowAddress (const juce::String& url, juce::Component* parent)
{
    if (current().open (url))
        return;
    Dialogs::current().show ({ Dialogs::Kind::notice, "Web page not opened", "No web browser could be started. Open this address in a browser:\n" + url, { "OK" } },
                             parent, [] (int) {});
}
}
