#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// The modifier keys held with a key, as the X server has them. The framework
// follows the modifiers through the key events its windows get, so a release
// that went elsewhere (the window manager took Alt-F4) leaves it believing the
// key is still held, and every key after it arrives with that modifier. When
// the key comes with a modifier, the server is asked and the framework's
// belief is put right; the mouse buttons stay as the framework has them.
juce::ModifierKeys heldModifiers (const juce::KeyPress& key);

// Whether the X server has the Space key down now. Under a window manager a
// key's auto-repeat arrives as release and press pairs, and the framework
// takes such a release for the real one when the press is not yet read.
bool spaceHeldOnServer();
}
