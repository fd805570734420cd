#pragma once

#include "platform/Browser.h"

namespace VekoTest
{
// Stands in for the desktop browser: records every page the window asks for.
class RecordingBrowser final : public VekoConfig::Browser
{
public:
    // Installs a new recorder; it stays until uninstalled.
    static RecordingBrowser& install();
    static void uninstall();

    void open (const juce::String& url, std::function<void (bool)> started) override
    {
        opened.add (url);
        started (startsBrowser);
    }

    juce::StringArray opened;
    bool startsBrowser = true; // false: as a desktop where no browser can be started
};
}
