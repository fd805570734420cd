#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// Space on the focused button inside a window or box, as desktop toolkits
// have it: the key going down draws the button pressed, the key coming up
// clicks it, once per press. The key's auto-repeat never acts, and a press
// that began before this window or box opened is not answered by it.
// (Return is left to the button, which acts on it as the key goes down.)
class ButtonKeys final : private juce::KeyListener
{
public:
    explicit ButtonKeys (juce::Component& root);
    ~ButtonKeys() override;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    juce::Button* focusedButton() const;
    void release();

    juce::Component& root;
    juce::Component::SafePointer<juce::Button> pressed;
    // False while a Space that went down before this opened is still held.
    bool armed;

    JUCE_DECLARE_NON_COPYABLE (ButtonKeys)
};
}
