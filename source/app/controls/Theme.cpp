/*
 * Gives the window its colours and fonts and draws its buttons, boxes, sliders, alerts, call-outs
 * and text caret. The constructor settles the font family, on which every later call to font()
 * builds. The drawing methods are called by the framework and read what they need from the
 * component itself: its ID or name, its toggle state, whether it is enabled and whether it has the
 * focus. The focus rings all come from drawFocusRing, mostly on bounds from insetBounds. The caret
 * runs apart from this, on its own timer.
 */
#include "controls/Theme.h"

#include "controls/AlertBox.h"
#include "controls/Palette.h"
#include "controls/Rounding.h"
#include "platform/Attention.h"

namespace VekoConfig
{
namespace
{
// The resting fill shared by text buttons, combo boxes and text fields, set for all three in the
// constructor's table.
const juce::Colour controlFill { 0xff302e32 };

// These are the names TempoSteps gives its buttons. A rename there has to be made here and in
// getTextButtonFont too.
bool isTempoStep (const juce::Component& c)
{
    return c.getName() == "tempo-step" || c.getName() == "tempo-fine";
}

// The local bounds less one pixel on every side, never negative.
juce::Rectangle<float> insetBounds (int width, int height)
{
    // The free pixel holds the outer half of a focus ring, which is 2 pixels wide and centred on
    // its bounds; without it the component's edge would clip the ring. A component 1 pixel wide
    // gives a width of 0, not -1.
    return { 1.0f, 1.0f, (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0) };
}

// 0x59 is 89 of 255, about 35 percent, the same share that buttonFill leaves of an opaque disabled
// fill.
juce::uint8 enabledAlpha (const juce::Component& c)
{
    return c.isEnabled() ? 0xff : 0x59;
}
}

MainComponent::Theme::Theme()
{
    fontFamily = chooseFontFamily (juce::Font::findAllTypefaceNames());
    // Fonts made without a family name resolve through this default, so they get the same face as
    // those from font().
    setDefaultSansSerifTypefaceName (fontFamily);

    // Setting a scheme writes the framework's own colours over the current ones, so the overrides
    // have to come after it.
    setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());

    const std::pair<int, juce::Colour> overrides[] = {
        { juce::ComboBox::backgroundColourId, controlFill },
        { juce::ComboBox::outlineColourId, border },
        { juce::ComboBox::focusedOutlineColourId, yellow },
        { juce::PopupMenu::backgroundColourId, cardColour },
        { juce::PopupMenu::highlightedBackgroundColourId, yellow },
        { juce::PopupMenu::highlightedTextColourId, ink },
        { juce::TextEditor::backgroundColourId, controlFill },
        { juce::TextEditor::outlineColourId, border },
        { juce::TextEditor::focusedOutlineColourId, pink },
        { juce::ListBox::backgroundColourId, cardColour },
        { juce::ScrollBar::thumbColourId, muted.withAlpha ((juce::uint8) 0xb2) },
        { juce::Slider::trackColourId, yellow },
        { juce::Slider::thumbColourId, juce::Colours::white },
        { juce::ToggleButton::tickColourId, yellow },
        { juce::AlertWindow::backgroundColourId, cardColour },
        { juce::AlertWindow::outlineColourId, pink },
        { juce::TextButton::buttonColourId, controlFill },
        { juce::TextButton::textColourOffId, juce::Colours::white },
        { juce::TextButton::textColourOnId, ink },
    };
    for (const auto& [id, colour] : overrides)
        setColour (id, colour);
}

juce::String MainComponent::Theme::chooseFontFamily (const juce::StringArray& installedFamilies)
{
    // The order of this list decides, not that of the installed families: with both Arial and
    // Helvetica present, Helvetica is returned.
    for (const char* preferred : { "Helvetica Neue", "Helvetica", "Arial" })
        if (installedFamilies.contains (preferred))
            return preferred;

    // The framework's default sans-serif name is only a placeholder that may
    // not resolve to an installed face on Linux.
    for (const char* fallback : { "Liberation Sans", "Nimbus Sans", "DejaVu Sans" })
        if (installedFamilies.contains (fallback))
            return fallback;

    return juce::Font::getDefaultSansSerifFontName();
}

juce::Colour MainComponent::Theme::buttonFill (juce::Colour base, bool enabled, bool down, bool highlighted)
{
    // The alpha is scaled rather than replaced, so a translucent fill keeps its proportion: 255
    // becomes 89, 128 becomes 45, and 0 stays 0.
    if (! enabled)
        return base.withAlpha ((juce::uint8) juce::jmin (255, nearestInt (base.getAlpha() * 0.35)));
    if (down)
        return base.darker (0.25f);
    if (highlighted)
        return base.brighter (0.12f);
    return base;
}

void MainComponent::Theme::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour& backgroundColour, bool highlighted,
                                                 bool down)
{
    const auto bounds = insetBounds (button.getWidth(), button.getHeight());

    // A tab has no fill at rest and no border, and the background colour passed in has no effect
    // on it.
    if (button.getComponentID() == "tab")
    {
        if (highlighted || down)
        {
            g.setColour (cardColour);
            g.fillRoundedRectangle (bounds, 4.0f);
        }
        // The bar marks the page shown, the ring the focus: a focused tab that
        // is also selected shows both.
        if (button.getToggleState())
        {
            // In a tab flatter than 2 pixels the bar shrinks with it, so that it does not start
            // above the bounds.
            const float barHeight = juce::jmin (2.0f, bounds.getHeight());
            g.setColour (yellow);
            g.fillRect (bounds.withTop (bounds.getBottom() - barHeight));
        }
        if (button.hasKeyboardFocus (false))
            drawFocusRing (g, bounds, 4.0f);
        return;
    }

    g.setColour (buttonFill (backgroundColour, button.isEnabled(), down, highlighted));
    g.fillRoundedRectangle (bounds, 5.0f);

    if (button.hasKeyboardFocus (false))
    {
        // The tempo buttons are filled yellow, so even their outer ring is ink. The test for the
        // inner ring uses the colour passed in, not the lighter, darker or faded one that was
        // drawn.
        drawFocusRing (g, bounds, 5.0f, isTempoStep (button) ? ink : focusColour);
        // A ring at the edge hardly shows on a pale fill: one of ink inside it does.
        if (backgroundColour.getPerceivedBrightness() > 0.6f)
            drawFocusRing (g, bounds.reduced (3.0f), 3.0f, ink);
    }
    else
    {
        g.setColour (border);
        g.drawRoundedRectangle (bounds, 5.0f, 1.0f);
    }
}

juce::Font MainComponent::Theme::getTextButtonFont (juce::TextButton& button, int)
{
    if (button.getName() == "tempo-step")
        return font (30.0f);
    if (button.getName() == "tempo-fine")
        return font (20.0f);
    if (button.getComponentID() == "tab")
        return font (17.0f);
    return font (16.0f);
}

void MainComponent::Theme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (button.getComponentID() != "choice")
    {
        juce::LookAndFeel_V2::drawButtonText (g, button, highlighted, down);
        return;
    }

    g.setFont (font (16.0f));
    // Unlike the framework's text, this does not consult the button's own text colour IDs: ink
    // when toggled on, white otherwise, faded when disabled.
    g.setColour ((button.getToggleState() ? ink : juce::Colours::white).withAlpha (enabledAlpha (button)));
    g.drawFittedText (button.getButtonText(), 12, 0, juce::jmax (button.getWidth() - 24, 0), button.getHeight(),
                      juce::Justification::centredLeft, 1);
}

void MainComponent::Theme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
    // Drawn after the framework's part, so that nothing covers the ring.
    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, insetBounds (button.getWidth(), button.getHeight()), 5.0f);
}

void MainComponent::Theme::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> bounds, float radius, juce::Colour colour)
{
    g.setColour (colour);
    g.drawRoundedRectangle (bounds, radius, 2.0f);
}

void MainComponent::Theme::drawLabel (juce::Graphics& g, juce::Label& label)
{
    juce::LookAndFeel_V4::drawLabel (g, label);
    // The false leaves children out: while the label is being edited the focus is in its editor,
    // and the label draws no ring of its own.
    if (label.hasKeyboardFocus (false))
        drawFocusRing (g, insetBounds (label.getWidth(), label.getHeight()), 3.0f);
}

void MainComponent::Theme::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                             juce::Slider& slider)
{
    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    // The area passed in is the track without the text box. It is widened by 4 pixels at both
    // ends, then cut to the slider's inset bounds so that the ring stays inside the component. For
    // a track 100 wide at x 0 in a slider 150 wide, -4 to 104 becomes 1 to 104.
    if (slider.hasKeyboardFocus (false))
        drawFocusRing (g, juce::Rectangle<int> (x, y, width, height).toFloat().expanded (4.0f, 0.0f).reduced (0.0f, 1.0f).getIntersection (insetBounds (slider.getWidth(), slider.getHeight())),
                       5.0f);
}

juce::Font MainComponent::Theme::getAlertWindowTitleFont()
{
    return font (18.0f, juce::Font::bold);
}

juce::Font MainComponent::Theme::getAlertWindowMessageFont()
{
    return font (16.0f);
}

juce::Font MainComponent::Theme::getAlertWindowFont()
{
    return font (14.0f);
}

int MainComponent::Theme::getAlertBoxWindowFlags()
{
    // A box on the desktop of its own (the install's progress window) shows
    // without taking the keyboard while the user is in another program.
    const auto flags = juce::LookAndFeel_V4::getAlertBoxWindowFlags();
    return toolHasKeyboard() ? flags : flags | juce::ComponentPeer::windowIgnoresKeyPresses;
}

// Paints from back to front: fill, outline, icon, text. The text area the framework offers is
// ignored; the text is placed by the constants of AlertBox, which therefore have to agree with the
// icon's fixed place here.
void MainComponent::Theme::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                         juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Moved in by one pixel, because half of the 2-pixel outline would otherwise fall outside the
    // box and be clipped.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 2.0f);

    const auto type = alert.getAlertType();
    // A warning gets a triangle with "!"; the other types get a circle, with "i" for information
    // and "?" for the rest.
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconArea = juce::Rectangle<float> (16.0f, 24.0f, 48.0f, 48.0f);
        const bool warning = type == juce::MessageBoxIconType::WarningIcon;
        juce::Path icon;
        if (warning)
            icon.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                              iconArea.getX(), iconArea.getBottom());
        else
            icon.addEllipse (iconArea);
        g.setColour (warning ? juce::Colour (0xccff6a3d) : juce::Colour (0xcc00b0b9));
        g.fillPath (icon);

        const auto character = warning ? "!" : (type == juce::MessageBoxIconType::InfoIcon ? "i" : "?");
        // In the box's own background colour the character looks cut out of the icon.
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.setFont (font (30.0f, juce::Font::bold));
        // Trimming 10 pixels off the top moves the centre down by 5, into the wider part of the
        // triangle.
        g.drawText (character, iconArea.withTrimmedTop (warning ? 10.0f : 0.0f), juce::Justification::centred, false);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text's own width places it: centred text is centred between the margins.
    const auto textLeft = AlertBox::textLeft (type);
    // A box narrower than its margins gives the text a width of 0 rather than a negative one.
    const juce::Rectangle<int> textBounds (textLeft, AlertBox::textTop, juce::jmax (0, alert.getWidth() - textLeft - AlertBox::margin),
                                           alert.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

void MainComponent::Theme::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                         juce::ComboBox& box)
{
    const auto bounds = insetBounds (width, height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, 6.0f);
    if (box.hasKeyboardFocus (false))
        drawFocusRing (g, bounds, 6.0f);
    else
    {
        g.setColour (border);
        g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
    }

    juce::Path arrow;
    // The arrow is placed from the right edge, not from the button area the framework passes. In a
    // box 40 high its flat top lies at 18 and its tip at 23.2, both 18 pixels or so from the
    // right.
    arrow.addTriangle ((float) width - 24.0f, 0.45f * (float) height, (float) width - 12.0f, 0.45f * (float) height,
                       (float) width - 18.0f, 0.58f * (float) height);
    g.setColour (juce::Colours::white.withAlpha (enabledAlpha (box)));
    g.fillPath (arrow);
}

juce::Font MainComponent::Theme::getComboBoxFont (juce::ComboBox& box)
{
    // The height for "meter" is repeated in positionComboBoxText, so change both together.
    return font (box.getComponentID() == "meter" ? 40.0f : 16.0f);
}

void MainComponent::Theme::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (box.getComponentID() != "meter")
    {
        juce::LookAndFeel_V4::positionComboBoxText (box, label);
        return;
    }

    // The arrow needs room only on the right, but 28 pixels are kept free on both sides, so that
    // the centred text sits in the middle of the whole box. A box 100 wide gives the label 28 to
    // 72.
    label.setBounds (28, 1, juce::jmax (box.getWidth() - 56, 0), juce::jmax (box.getHeight() - 2, 0));
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setJustificationType (juce::Justification::centred);
    label.setFont (font (40.0f));
}

void MainComponent::Theme::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path,
                                                     juce::Image&)
{
    // Wider and fainter strokes first: their overlap darkens towards the edge.
    const auto below = juce::AffineTransform::translation (0.0f, 2.0f);
    for (const auto& [width, alpha] : { std::pair { 12.0f, 0.07f }, std::pair { 7.0f, 0.1f }, std::pair { 3.0f, 0.16f } })
    {
        g.setColour (juce::Colours::black.withAlpha (alpha));
        g.strokePath (path, juce::PathStrokeType (width), below);
    }

    // The fill has to follow the shadow: it covers the part of the strokes that falls inside the
    // path and leaves only what lies around it.
    g.setColour (cardColour);
    g.fillPath (path);
    g.setColour (border);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}

juce::CaretComponent* MainComponent::Theme::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The text editor that asked for the caret takes ownership of it.
    return new Caret (keyFocusOwner);
}

juce::Component* MainComponent::Theme::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // A parent set in the options wins. Otherwise the menu opens in the top-level component of its
    // target; with no target either, the result is null and the menu gets a window of its own.
    if (options.getParentComponent() == nullptr)
        if (auto* target = options.getTargetComponent())
            return target->getTopLevelComponent();
    return options.getParentComponent();
}

MainComponent::Theme::Caret::Caret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner),
      owner (keyFocusOwner)
{
    // Flips the caret on each tick. A tick that finds the focus gone stops the timer and hides the
    // caret, as shown() is then false. Behind a modal component the caret is hidden too, but the
    // timer runs on, so blinking resumes by itself once the box is free again.
    blink.onTick = [this] {
        if (! focused())
            blink.stopTimer();
        setVisible (shown() && ! isVisible());
    };
}

MainComponent::Theme::Caret::~Caret()
{
    // No tick can then reach onTick, which uses this caret, while the caret is being taken apart.
    blink.stopTimer();
}

// The text box calls this on every move and on gaining and losing the focus.
void MainComponent::Theme::Caret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // Starting a timer that already runs begins its interval again, so after a move the caret
    // stays visible for a full 380 ms and does not blink in the middle of typing.
    if (focused())
        blink.startTimer (380);
    else
        blink.stopTimer();
    setVisible (shown());
    setBounds (characterArea.withWidth (2));
}

bool MainComponent::Theme::Caret::focused() const
{
    // A caret without an owner counts as focused, and in shown() as not blocked, so it blinks from
    // its first placing on.
    return owner == nullptr || owner->hasKeyboardFocus (false);
}

bool MainComponent::Theme::Caret::shown() const
{
    return focused() && (owner == nullptr || ! owner->isCurrentlyBlockedByAnotherModalComponent());
}
}
