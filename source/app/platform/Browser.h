#pragma once

#include <juce_core/juce_core.h>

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
    virtual void open (const juce::String& url) = 0;

    // The desktop's default browser, used unless another opener is installed.
    static Browser& current();
    static void install (std::unique_ptr<Browser> opener);
};
}
