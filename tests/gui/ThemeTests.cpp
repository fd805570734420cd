/*
 * Checks what the Theme look-and-feel draws, mostly by painting into images or taking component
 * snapshots and reading single pixels back. Font choice, colour ids, font sizes and fill
 * arithmetic are tested by direct calls, while outlines, carets and focus rings need a component
 * on the desktop, because JUCE gives keyboard focus only to components that are showing. Those
 * tests put a plain window on the desktop, move the focus, and assert that it arrived before they
 * judge what was drawn. Expected values are exact colours and coordinates, so a change to the
 * palette, a margin or a stroke width has to be made here as well.
 */
#include "controls/ChoiceBox.h"
#include "controls/Palette.h"
#include "controls/Theme.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using Theme = VekoConfig::MainComponent::Theme;

// Each row gives a list of installed families and the one that must win. The rank of a family
// decides, not its place in the list: "Liberation Sans" comes last in its row and still beats
// "Nimbus Sans". Names must match in case too, so "helvetica neue" counts as unknown and, like an
// empty list, leads to JUCE's default sans-serif name.
TEST (ThemeFont, TakesThePreferredFamiliesInOrderThenAnInstalledFallback)
{
    struct Case
    {
        juce::StringArray installed;
        juce::String expected;
    };
    const Case cases[] = {
        { { "Arial", "Helvetica", "Helvetica Neue" }, "Helvetica Neue" },
        { { "Arial", "Helvetica" }, "Helvetica" },
        { { "DejaVu Sans", "Arial" }, "Arial" },
        { { "DejaVu Sans", "Nimbus Sans", "Liberation Sans" }, "Liberation Sans" },
        { { "DejaVu Sans", "Nimbus Sans" }, "Nimbus Sans" },
        { { "helvetica neue" }, juce::Font::getDefaultSansSerifFontName() },
        { {}, juce::Font::getDefaultSansSerifFontName() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Theme::chooseFontFamily (c.installed), c.expected) << c.installed.joinIntoString (", ");
}

// Runs the real choice against the fonts of the machine the test runs on, so it fails where the
// chosen family, the default name included, is not among the installed ones.
TEST (ThemeFont, ChoosesAFamilyThatIsInstalledHere)
{
    Theme theme;
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (theme.getFontFamily()))
        << "the window's text would not render: " << theme.getFontFamily();
}
}

namespace
{
using VekoConfig::border;
using VekoConfig::ink;
using VekoConfig::pink;
using VekoConfig::yellow;

// Draws only the background, without text, onto a transparent image the size of the button. A
// pixel the theme did not touch therefore keeps alpha 0, which the tab checks rely on.
juce::Image paintButtonBackground (Theme& theme, juce::Button& button, juce::Colour colour, bool highlighted = false,
                                   bool down = false)
{
    // JUCE images need a width and height of at least 1, so a button of size 0 x 0 is painted into
    // a single pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
    juce::Graphics g (image);
    theme.drawButtonBackground (g, button, colour, highlighted, down);
    return image;
}

TEST (ThemeColours, OverridesTheDarkSchemeWithTheToolsPalette)
{
    Theme theme;
    // Values are ARGB with the alpha byte first. Only the scroll bar thumb is translucent: 0xb2 is
    // 178 of 255, about 70 percent.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::ComboBox::backgroundColourId, 0xff302e32 },
        { juce::ComboBox::outlineColourId, 0xff51534a },
        { juce::ComboBox::focusedOutlineColourId, 0xfffffbcc },
        { juce::PopupMenu::backgroundColourId, 0xff333132 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xfffffbcc },
        { juce::PopupMenu::highlightedTextColourId, 0xff161418 },
        { juce::TextEditor::backgroundColourId, 0xff302e32 },
        { juce::TextEditor::outlineColourId, 0xff51534a },
        { juce::TextEditor::focusedOutlineColourId, 0xffffd6fb },
        { juce::ListBox::backgroundColourId, 0xff333132 },
        { juce::ScrollBar::thumbColourId, 0xb2e0ded8 },
        { juce::Slider::trackColourId, 0xfffffbcc },
        { juce::Slider::thumbColourId, 0xffffffff },
        { juce::ToggleButton::tickColourId, 0xfffffbcc },
        { juce::AlertWindow::backgroundColourId, 0xff333132 },
        { juce::AlertWindow::outlineColourId, 0xffffd6fb },
        { juce::TextButton::buttonColourId, 0xff302e32 },
        { juce::TextButton::textColourOffId, 0xffffffff },
        { juce::TextButton::textColourOnId, 0xff161418 },
    };
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (theme.findColour (id).getARGB(), argb) << std::hex << id;
    // Untouched ids keep the dark scheme.
    EXPECT_EQ (theme.findColour (juce::ResizableWindow::backgroundColourId),
               juce::LookAndFeel_V4::getDarkColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
}

// The name is looked at before the identifier: the button "tempo-step" also has the id "tab" and
// must get 30, not the 17 of an ordinary tab. Whatever matches neither gets 16.
TEST (ThemeFonts, SizeByNameThenIdentifier)
{
    Theme theme;
    struct Case
    {
        const char* name;
        const char* id;
        float height;
    };
    const Case buttons[] = {
        { "tempo-step", "tab", 30.0f }, { "tempo-fine", "", 20.0f }, { "", "tab", 17.0f }, { "", "choice", 16.0f }, { "", "", 16.0f }
    };
    for (const auto& c : buttons)
    {
        juce::TextButton button (c.name);
        button.setComponentID (c.id);
        // The same button height, 99, is passed for each row, so the differing sizes can come only
        // from the name and the identifier.
        const auto font = theme.getTextButtonFont (button, 99);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height) << c.name << "/" << c.id;
        EXPECT_EQ (font.getTypefaceName(), theme.getFontFamily());
        EXPECT_FALSE (font.isBold());
    }
    // The first element spells out the pair type, which lets the bare braces after it convert to
    // the same type.
    for (const auto& [id, height] : { std::pair<const char*, float> { "meter", 40.0f }, { "choice", 16.0f }, { "", 16.0f } })
    {
        juce::ComboBox box;
        box.setComponentID (id);
        EXPECT_FLOAT_EQ (theme.getComboBoxFont (box).getHeight(), height) << id;
    }
    EXPECT_FLOAT_EQ (theme.getAlertWindowTitleFont().getHeight(), 18.0f);
    EXPECT_TRUE (theme.getAlertWindowTitleFont().isBold());
    EXPECT_FLOAT_EQ (theme.getAlertWindowMessageFont().getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (theme.getAlertWindowFont().getHeight(), 14.0f);
    EXPECT_EQ (theme.getAlertWindowFont().getTypefaceName(), theme.getFontFamily());
}

TEST (ThemeButtons, FillsDisabledBeforeDownBeforeHighlighted)
{
    // The channels are 96, 128 and 160. Down gives 76.8, 102.4 and 128, truncated to 4c, 66 and
    // 80. Highlighted gives 113.04, 141.6 and 170.2, truncated to 71, 8d and aa. Disabled leaves
    // the channels alone and turns alpha 255 into 89.25, rounded to 0x59.
    const juce::Colour base (0xff6080a0);
    struct Case
    {
        const char* name;
        bool enabled, down, highlighted;
        juce::uint32 expected;
    };
    // The flags overlap on purpose. The disabled row is also down and highlighted, and the down
    // row is also highlighted, so a changed order of the checks shows up as a wrong colour.
    const Case cases[] = {
        { "plain", true, false, false, 0xff6080a0 },
        { "disabled: alpha x 0.35 to nearest", false, true, true, 0x596080a0 },
        { "down: channels x 0.8 truncated", true, true, true, 0xff4c6680 },
        { "highlighted: 255 - (255 - c) / 1.12 truncated", true, false, true, 0xff718daa },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Theme::buttonFill (base, c.enabled, c.down, c.highlighted).getARGB(), c.expected) << c.name;
    // The factor applies to the alpha the colour already has: 200 x 0.35 is 70, where a fixed
    // disabled alpha would give 89.
    EXPECT_EQ (Theme::buttonFill (juce::Colour (0xc8000000), false, false, false).getAlpha(), 70);

    // The fill reaches the pixels, the parent's disabled state included.
    Theme theme;
    juce::Component parent;
    juce::TextButton button;
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 40, 30);
    EXPECT_EQ (paintButtonBackground (theme, button, base).getPixelAt (20, 15).getARGB(), 0xff6080a0);
    // Only the parent is disabled; the button's own flag stays set. JUCE's isEnabled() takes the
    // parents into account, so the fill must still be the faded one.
    parent.setEnabled (false);
    EXPECT_EQ (paintButtonBackground (theme, button, base).getPixelAt (20, 15).getAlpha(), 0x59);
}

TEST (ThemeButtons, TabBarAndOutlines)
{
    Theme theme;
    juce::TextButton tab;
    tab.setComponentID ("tab");
    tab.setToggleState (true, juce::dontSendNotification);

    // At height 40 the bar fills rows 37 and 38 and leaves the last row, 39, clear. Red is passed
    // as the button colour so that a base fill, if one were drawn, would show up in row 36.
    tab.setBounds (0, 0, 40, 40);
    auto image = paintButtonBackground (theme, tab, juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (20, 37), yellow);
    EXPECT_EQ (image.getPixelAt (20, 38), yellow);
    EXPECT_EQ (image.getPixelAt (20, 36).getAlpha(), 0) << "a tab has no base fill";
    EXPECT_EQ (image.getPixelAt (20, 39).getAlpha(), 0);

    tab.setBounds (0, 0, 40, 3);
    image = paintButtonBackground (theme, tab, juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (20, 1), yellow) << "height 3 leaves a 1-pixel bar";
    EXPECT_EQ (image.getPixelAt (20, 2).getAlpha(), 0);

    tab.setToggleState (false, juce::dontSendNotification);
    // The last argument is the highlighted flag. The tab is no longer selected, so the pixel that
    // held the bar a moment ago must now show the hover fill.
    image = paintButtonBackground (theme, tab, juce::Colours::red, true);
    EXPECT_EQ (image.getPixelAt (20, 1), VekoConfig::cardColour) << "hover fills with the card colour";

    // Focus outlines need a focusable button on screen.
    juce::Component window;
    window.setBounds (50, 50, 200, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    struct Case
    {
        const char* name;
        bool focused;
        juce::Colour outline;
    };
    // With the focus, the two tempo buttons are outlined in ink and an unnamed button in pink.
    // Without it the outline is the border colour.
    const Case cases[] = { { "tempo-fine", true, ink }, { "tempo-step", true, ink }, { "", true, pink }, { "", false, border } };
    for (const auto& c : cases)
    {
        juce::TextButton button (c.name);
        button.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (button);
        button.setBounds (0, 0, 60, 40);
        if (c.focused)
            button.grabKeyboardFocus();
        // Stops the test if the focus is not as the row demands, since the outline checks below
        // would then be judging the wrong state.
        ASSERT_EQ (button.hasKeyboardFocus (false), c.focused) << c.name;
        image = paintButtonBackground (theme, button, juce::Colours::black);
        // A 2-pixel stroke covers the two outer pixel columns; a 1-pixel one half of each.
        const auto outer = image.getPixelAt (0, 20);
        // A half-covered pixel has a low alpha, and JUCE stores ARGB pixels multiplied by alpha,
        // so the colour read back can be off by a little. Hence the tolerance of 3.
        EXPECT_NEAR (outer.getRed(), c.outline.getRed(), 3) << c.name;
        EXPECT_NEAR (outer.getGreen(), c.outline.getGreen(), 3) << c.name;
        EXPECT_NEAR (outer.getBlue(), c.outline.getBlue(), 3) << c.name;
        // Coverage tells the two strokes apart: column 0 is opaque, and column 1 is exactly the
        // outline colour, only under the 2-pixel focus stroke. Column 3 lies inside both and must
        // be plain fill.
        EXPECT_EQ (outer.getAlpha() == 0xff, c.focused) << c.name;
        EXPECT_EQ (image.getPixelAt (1, 20) == c.outline, c.focused) << c.name;
        EXPECT_EQ (image.getPixelAt (3, 20), juce::Colours::black) << c.name;
        window.removeChildComponent (&button);
    }
    window.removeFromDesktop();

    // No result is compared here. Painting must merely get through sizes too small for the outline
    // or the tab bar, first as an ordinary button and then as a selected tab.
    for (const auto& [w, h] : { std::pair { 0, 0 }, { 1, 1 }, { 2, 40 } })
    {
        juce::TextButton tiny;
        tiny.setBounds (0, 0, w, h);
        paintButtonBackground (theme, tiny, juce::Colours::black);
        tiny.setComponentID ("tab");
        tiny.setToggleState (true, juce::dontSendNotification);
        paintButtonBackground (theme, tiny, juce::Colours::black);
    }
}

TEST (ThemeText, ChoiceItemsAndLabelsDrawVisibleText)
{
    Theme theme;
    // Counts pixels whose colour, leaving alpha aside, is exactly the given one. Antialiased glyph
    // edges count once their alpha is above 64 of 255; fainter ones are skipped.
    const auto inkPixels = [] (const juce::Image& image, juce::Colour colour) {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0x40 && image.getPixelAt (x, y).withAlpha ((juce::uint8) 0xff) == colour)
                    ++count;
        return count;
    };

    juce::Label label ({}, "Downbeat sound");
    label.setLookAndFeel (&theme);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setBounds (0, 0, 200, 30);
    EXPECT_GT (inkPixels (label.createComponentSnapshot (label.getLocalBounds()), juce::Colours::white), 20)
        << "the window's text must render with a real face";
    label.setLookAndFeel (nullptr);

    juce::TextButton item ("Accent");
    item.setComponentID ("choice");
    item.setBounds (0, 0, 200, 36);
    juce::Image image (juce::Image::ARGB, 200, 36, true);
    {
        // The Graphics object must end with this block, so that the drawing is finished before the
        // pixels are read.
        juce::Graphics g (image);
        item.setToggleState (true, juce::dontSendNotification);
        theme.drawButtonText (g, item, false, false);
    }
    EXPECT_GT (inkPixels (image, ink), 10) << "a selected item's text is ink";
    // 200 is the image width and means that no drawn column was found yet. The outer loop stops at
    // the first column with a visible pixel; if there is none, the value stays 200 and the upper
    // limit below fails.
    int leftmost = 200;
    for (int x = 0; x < 200 && leftmost == 200; ++x)
        for (int y = 0; y < 36; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                leftmost = x;
    // The text may not start inside the margin, but a glyph can have some blank space at its own
    // left edge, so columns 12 to 19 are accepted.
    EXPECT_GE (leftmost, 12);
    EXPECT_LT (leftmost, 20) << "left-aligned after a 12-pixel margin";
}
}

namespace
{
// Two text boxes in a shown window: the caret blinks in the focused one only,
// and stops as the focus leaves, so an idle window does not wake for it.
TEST (ThemeCaret, BlinksOnlyInTheFocusedTextBox)
{
    Theme theme;
    juce::Component window;
    juce::TextEditor first, second;
    // The theme is set on the window before the boxes are added, so they take it, and with it
    // their caret, from their parent.
    window.setLookAndFeel (&theme);
    window.setBounds (100, 100, 300, 200);
    for (auto* editor : { &first, &second })
    {
        window.addAndMakeVisible (editor);
        editor->setText ("120");
    }
    first.setBounds (10, 10, 200, 40);
    second.setBounds (10, 80, 200, 40);
    window.addToDesktop (0);
    window.setVisible (true);

    // Searches depth first, because the caret may sit several levels below the text box. Each
    // child is tried as a caret itself and then searched through its own children. The lambda is
    // held in a std::function so that it can capture itself by reference and recurse.
    const std::function<Theme::Caret*(juce::Component&)> caretOf = [&caretOf] (juce::Component& parent) -> Theme::Caret* {
        for (auto* child : parent.getChildren())
            if (auto* caret = dynamic_cast<Theme::Caret*> (child); caret != nullptr || (caret = caretOf (*child)) != nullptr)
                return caret;
        return nullptr;
    };
    auto* firstCaret = caretOf (first);
    auto* secondCaret = caretOf (second);
    ASSERT_NE (firstCaret, nullptr);
    ASSERT_NE (secondCaret, nullptr);
    EXPECT_FALSE (firstCaret->isBlinking());
    EXPECT_FALSE (secondCaret->isBlinking());

    first.grabKeyboardFocus();
    // Focus can arrive through the message loop, so messages are pumped until the box reports it.
    // The caret is examined only after that.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return first.hasKeyboardFocus (false); })) << "the first box did not take the focus";
    EXPECT_TRUE (firstCaret->isBlinking());
    EXPECT_TRUE (firstCaret->isVisible());
    EXPECT_FALSE (secondCaret->isBlinking());
    // It blinks: hidden and shown again.
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! firstCaret->isVisible(); })) << "the focused caret was never hidden";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return firstCaret->isVisible(); })) << "the focused caret was not shown again";

    second.grabKeyboardFocus();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return second.hasKeyboardFocus (false); })) << "the second box did not take the focus";
    EXPECT_FALSE (firstCaret->isBlinking());
    // Stopping the blink is not enough. A caret stopped in its visible phase would stay on screen
    // in a box that no longer has the focus, so it must be hidden as well.
    EXPECT_FALSE (firstCaret->isVisible());
    EXPECT_TRUE (secondCaret->isBlinking());

    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}
}

namespace
{
// Whether a column near the left edge shows the focus ring's colour down the
// middle half of the control.
bool showsRing (const juce::Image& image, juce::Colour ring)
{
    // The ring may be inset, so the first 24 columns are tried. For a 40-pixel control, rows 10 to
    // 29 must all be opaque and of the ring colour, which keeps corners and horizontal edges out
    // of the check. The image must be at least 2 pixels high, as with fewer there is no row to
    // rule a column out.
    for (int x = 0; x < juce::jmin (24, image.getWidth()); ++x)
    {
        bool column = true;
        for (int y = image.getHeight() / 4; y < image.getHeight() * 3 / 4 && column; ++y)
            column = image.getPixelAt (x, y).withAlpha ((juce::uint8) 0xff) == ring && image.getPixelAt (x, y).getAlpha() == 0xff;
        if (column)
            return true;
    }
    return false;
}

// Every kind of stop draws the ring in the focus colour while it has the
// keyboard focus, and only then; a selected tab shows its bar, and the ring
// only once it also has the focus.
TEST (ThemeFocus, EveryKindOfStopDrawsTheRingOnlyWithTheFocus)
{
    Theme theme;
    juce::Component window;
    window.setLookAndFeel (&theme);
    window.setBounds (50, 50, 400, 200);
    // A late focus from a window manager goes to the window, not to a stop.
    window.setWantsKeyboardFocus (true);
    window.addToDesktop (0);
    window.setVisible (true);

    juce::TextButton selectedTab ("Tempo"), otherTab ("Device"), button ("Apply Changes");
    for (auto* tab : { &selectedTab, &otherTab })
        tab->setComponentID ("tab");
    selectedTab.setToggleState (true, juce::dontSendNotification);
    VekoConfig::ChoiceBox choice;
    choice.addItem ("Off", 1);
    choice.setSelectedId (1);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setRange (100.0, 800.0, 100.0);
    juce::Label valueBox ("value", "300");
    valueBox.setEditable (true);
    // Each stop is added alone, at the same place and size, and removed again before the next, so
    // a snapshot or a focus change can involve only one of them.
    juce::Component* stops[] = { &selectedTab, &otherTab, &button, &choice, &slider, &valueBox };
    for (auto* stop : stops)
    {
        SCOPED_TRACE (stop->getName() + " " + stop->getComponentID());
        stop->setWantsKeyboardFocus (true);
        window.addAndMakeVisible (stop);
        stop->setBounds (10, 10, 200, 40);
        // Clears any focus left from the previous stop, so that the first snapshot really shows
        // the unfocused state.
        juce::Component::unfocusAllComponents();
        const auto unfocused = stop->createComponentSnapshot (stop->getLocalBounds());
        EXPECT_FALSE (showsRing (unfocused, VekoConfig::focusColour));
        // Under a window manager the window takes the keyboard once it is mapped.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            // The focus is asked for again on each pass of the loop, since a request made before
            // the window has the keyboard may have no effect.
            stop->grabKeyboardFocus();
            return stop->hasKeyboardFocus (false);
        }));
        EXPECT_TRUE (showsRing (stop->createComponentSnapshot (stop->getLocalBounds()), VekoConfig::focusColour));
        // Uses the snapshot taken without the focus: row 37 is the upper row of the bar at height
        // 40, so selection alone must draw it.
        if (stop == &selectedTab)
            EXPECT_EQ (unfocused.getPixelAt (100, 37), yellow) << "the selected tab lost its bar";
        window.removeChildComponent (stop);
    }
    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}
}
