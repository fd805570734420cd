#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>

namespace VekoConfig
{
// Web pages open through here so that tests can see which page was asked for.
// Only the maker's pages named by the build are ever opened, never text from a
// server.
class Browser
{
public:
    virtual ~Browser() = default;
    // Returns at once; started runs later on the message thread, true when a
    // browser was started with the page.
    virtual void open (const juce::String& url, std::function<void (bool started)> started) = 0;

    // The desktop's default browser: xdg-open with the page. An opener still
    // running after answerWithin counts as started. At most eight requests wait
    // for their answer at a time; more are answered "not started" at once.
    static std::unique_ptr<Browser> desktop (std::chrono::milliseconds answerWithin = std::chrono::seconds (30));

    // The opener in use: desktop() unless another is installed.
    static Browser& current();
    static void install (std::unique_ptr<Browser> opener);

    // Opens the page; when no browser can be started, a notice over parent gives
    // its address so that the user can open it by hand. A parent gone by then
    // (a dialog closed meanwhile) leaves the notice to orElse.
    static void openOrShowAddress (const juce::String& url, juce::Component* parent, juce::Component* orElse = nullptr);
};
}
