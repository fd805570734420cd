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

    bool open (const juce::String& url) override
    {
        opened.add (url);
        return startsBrowser;
    }

    juce::StringArray opened;
    bool startsBrowser = true; // false: as a desktop where no browser can be started
};
}
