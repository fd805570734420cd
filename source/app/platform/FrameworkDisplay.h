#pragma once

// The framework's X declarations: a file that includes this is compiled
// without the shared precompiled header, which includes the framework without
// them, and includes this first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// The framework's own connection to the X server; none before it opened one.
inline ::Display* frameworkDisplay()
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowing != nullptr ? windowing->getDisplay() : nullptr;
}
}
