/*
 * Asks the X server which modifiers are down, and whether Space is, over the framework's own
 * connection and under its X lock. Without a connection the modifiers stay as the framework
 * believes them and Space counts as up.
 */
#include "platform/FrameworkDisplay.h"

#include "platform/HeldModifiers.h"

#include <X11/Xlib.h>

namespace VekoConfig
{
juce::ModifierKeys heldModifiers (const juce::KeyPress& key)
{
    const auto believed = key.getModifiers();
    // A key without modifiers costs no round trip to the server.
    if (! believed.isAnyModifierKeyDown())
        return believed;

    auto* display = frameworkDisplay();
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

    // A reference: the correction reaches the framework's shared state, not just this key.
    auto& current = juce::ModifierKeys::currentModifiers;
    current = current.withOnlyMouseButtons().withFlags (held);
    return juce::ModifierKeys (held);
}

bool spaceHeldOnServer()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;

    // One bit per keycode, 256 in 32 bytes: keycode 65 is bit 1 of byte 8.
    char keys[32] = {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto code = juce::X11Symbols::getInstance()->xKeysymToKeycode (display, XK_space);
    // Zero means that no key on the server's map gives Space.
    if (code == 0)
        return false;
    XQueryKeymap (display, keys);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}
}
