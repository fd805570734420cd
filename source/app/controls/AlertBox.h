#pragma once

#include "controls/ButtonKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace VekoConfig
{
// The window's message box. Its buttons answer only to the mouse, to Space on
// the focused button (once per press, see ButtonKeys), to Return (the focused button, else the default one) and
// to Escape (the last button); a stray letter answers nothing. It opens with
// the focus on its default button, drawn as the default (while the user is in
// another program: once the user is back in the window), keeps Tab and
// Shift+Tab among its own controls, and gives the focus back to the control
// that had it when it closes. Inside a host window it is sized within the host
// (its text wraps) and stays centred when the host is resized.
class AlertBox : public juce::AlertWindow,
                 private juce::KeyListener
{
public:
    // Button i answers i + 1, the last one 0 (so a lone OK answers 0).
    AlertBox (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
              int defaultAnswer, juce::MessageBoxIconType icon, juce::Component* host);
    ~AlertBox() override;

    // Places the box inside its host's window, when it has one.
    void placeInHost();

    // Shows the box modally; onResult runs after the focus went back.
    void open (std::function<void (int)> onResult, bool deleteWhenDismissed);

    bool keyPressed (const juce::KeyPress& key) override;
    void parentSizeChanged() override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;

    // Where the text starts: beside the icon, or at the margin.
    static int textLeft (juce::MessageBoxIconType icon) { return icon == juce::MessageBoxIconType::NoIcon ? margin : 80; }
    static constexpr int margin = 20;
    static constexpr int textTop = 30;

protected:
    // Lets a custom component take part in the keys: Return on it answers the
    // default button, Space acts on it.
    void listenForKeys (juce::Component& component);

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void fitIntoParent();
    juce::TextButton* defaultButton() const;

    juce::String message;
    juce::Component::SafePointer<juce::Component> host;
    juce::Component::SafePointer<juce::Component> focusBefore;
    int defaultIndex = 0;
    std::vector<juce::TextButton*> answers; // the buttons, in the order given
    // A part may go before the box (a member of a derived box).
    std::vector<juce::Component::SafePointer<juce::Component>> customParts;
    // The text wrapped to the box's width once it is inside its host; until
    // then the framework's own layout is drawn.
    std::optional<juce::TextLayout> wrapped;
    ButtonKeys buttonKeys { *this };
};
}
