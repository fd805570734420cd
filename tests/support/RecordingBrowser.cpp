/*
 * Moves a new recorder into the window's browser slot and returns a plain reference to that same
 * object.
 */
#include "support/RecordingBrowser.h"

namespace VekoTest
{
RecordingBrowser& RecordingBrowser::install()
{
    auto recorder = std::make_unique<RecordingBrowser>();
    auto& installed = *recorder;
    VekoConfig::Browser::install (std::move (recorder));
    return installed;
}

void RecordingBrowser::uninstall()
{
    VekoConfig::Browser::install (nullptr);
}
}
