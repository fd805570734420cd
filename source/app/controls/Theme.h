#pragma once

#include "controls/Palette.h"
#include "window/MainComponent.h"

namespace VekoConfig
{
// The window's one look-and-feel: the dark palette, the font family, and the
// tool's own drawing of text buttons and combo boxes. Controls choose their
// style by component ID ("tab", "choice", "meter") or, for the tempo step
// buttons, by name ("tempo-step", "tempo-fine").
class MainComponent::Theme : public juce::LookAndFeel_V4
{
public:
    Theme();
    ~Theme() override = default;

    // The first installed family of the preferred ones; where none of them is
    // installed (a Linux desktop), the first installed common sans-serif face,
    // so that text always renders with a real typeface.
    static juce::String chooseFontFamily (const juce::StringArray& installedFamilies);

    // A plain button's fill: disabled before down before highlighted.
    static juce::Colour buttonFill (juce::Colour base, bool enabled, bool down, bool highlighted);

    const juce::String& getFontFamily() const noexcept { return fontFamily; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    // The framework's toggle never shows that it has the keyboard focus.
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    int getAlertBoxWindowFlags() override;
    // The framework's box draws its icon across its top-left corner, which
    // shows outside a box drawn inside the window; ours keeps it within.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    // Every popup opens a new call-out, so the framework's blurred shadow, cached
    // per box, would be drawn afresh on each open; flat layers stand in for it.
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    // A slider's value box can hold the focus without editing; it shows the ring then too.
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    // The ring every control with the keyboard focus draws around itself.
    static void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> bounds, float radius, juce::Colour colour = focusColour);

    // Menus open inside their window, as the boxes do. A menu in a window of
    // its own is closed by the framework whenever the window manager moves or
    // raises the main window, which it does on the very click that opens it.
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;

    // The framework's caret keeps its blink timer running in every text box,
    // focused or not, so an idle window would wake for each of them; this one
    // blinks only while its box has the keyboard focus.
    class Caret : public juce::CaretComponent
    {
    public:
        explicit Caret (juce::Component* keyFocusOwner);
        ~Caret() override;

        void setCaretPosition (const juce::Rectangle<int>& characterArea) override;
        bool isBlinking() const { return blink.isTimerRunning(); }

    private:
        struct Blink : juce::Timer
        {
            std::function<void()> onTick;
            void timerCallback() override { onTick(); }
        };

        bool focused() const;
        bool shown() const;

        juce::Component* owner;
        Blink blink;
    };

private:
    juce::Font font (float height, int style = juce::Font::plain) const { return { fontFamily, height, style }; }

    juce::String fontFamily;
};
}
