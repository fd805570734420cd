// The framework's X declarations: this file is compiled without the shared
// precompiled header, which includes the framework without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/HeldModifiers.h"

namespace VekoConfig
{
juce::ModifierKeys heldModifiers (const juce::KeyPress& key)
{
    const auto believed = key.getModifiers();
    if (! believed.isAnyModifierKeyDown())
        return believed;

    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (display == nullptr)
        return believed;

    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto& symbols = *juce::X11Symbols::getInstance();
        if (symbols.xQueryPointer (display, symbols.xRootWindow (display, symbols.xDefaultScreen (display)), &root, &child,
                                   &rootX, &rootY, &x, &y, &mask)
            == False)
            return believed;
    }

    int held = 0;
    if ((mask & ShiftMask) != 0)
        held |= juce::ModifierKeys::shiftModifier;
    if ((mask & ControlMask) != 0)
        held |= juce::ModifierKeys::ctrlModifier;
    if ((mask & Mod1Mask) != 0)
        held |= juce::ModifierKeys::altModifier;

    auto& current = juce::ModifierKeys::currentModifiers;
    current = current.withOnlyMouseButtons().withFlags (held);
    return juce::ModifierKeys (held);
}
}
