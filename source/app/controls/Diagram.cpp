/*
 * Draws the wiring pictures that explain settings, one per component, chosen by the kind given at
 * construction. paint sets white and a font height of 15 as defaults, then hands over to one
 * painter. The sync input and plug painters read the draft's edited image, the pair and link
 * pictures are fixed, and the device picture depends on the snapshot's model. No drawing is kept
 * between calls, so a changed setting shows at the next repaint. The painters work inside an
 * 8-pixel margin.
 */
#include "controls/Diagram.h"

#include "controls/Icons.h"
#include "controls/Palette.h"

#include <config/Vocabulary.h>

namespace VekoConfig
{
namespace
{
// The diagrams name every value as the Veko II does.
constexpr Model diagramModel = 16;
constexpr int syncFromAnotherVeko = 240;

// The head is two fixed strokes that start 6 pixels left of the tip, 5 above and 5 below, so it
// only looks right on an arrow running left to right, as those in paintSyncInput do.
void drawArrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    g.drawLine ({ from, to }, 1.8f);
    g.drawLine ({ to - juce::Point<float> (6.0f, 5.0f), to }, 1.8f);
    g.drawLine ({ to - juce::Point<float> (6.0f, -5.0f), to }, 1.8f);
}

void drawPolyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness)
{
    juce::Path path;
    path.startNewSubPath (*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo (*it);
    g.strokePath (path, juce::PathStrokeType (thickness));
}
}

// Keeps plain pointers and owns neither object, so both must outlive the component. The draft may
// not be null for syncInput, analogOutputs and pedalInputs, whose painting dereferences it; a null
// device just leaves the device picture blank.
MainComponent::Diagram::Diagram (const Draft* draftToShow, Kind kindToDraw, const Snapshot* deviceToShow)
    : draft (draftToShow),
      kind (kindToDraw),
      device (deviceToShow)
{
    setAccessible (false);
}

juce::String MainComponent::Diagram::syncHeading (const SettingsImage& image)
{
    if (image[5] == syncFromAnotherVeko)
        return "Another Veko: AUDIO";
    return valueName (0x5FF, image, diagramModel);
}

// A name that starts with 24 gives 48 pulses; one that starts with no digit gives 0, for which
// paintSyncInput draws a flat line.
int MainComponent::Diagram::clockPulses (const SettingsImage& image)
{
    const auto name = valueName (0x5FF, image, diagramModel);
    const auto digits = name.initialSectionContainingOnly ("0123456789");
    return digits.isEmpty() ? 0 : 2 * digits.getIntValue();
}

// The newline in a text matches the two lines paintPlug allows for it. Any kind other than
// pedalInputs gets the output texts.
std::pair<juce::String, juce::String> MainComponent::Diagram::plugTexts (Kind kindOfPlug, const SettingsImage& image)
{
    if (kindOfPlug == Kind::pedalInputs)
    {
        juce::String mode;
        switch (image[5])
        {
            case 0: mode = "OFF"; break;
            case 1: mode = "Pedal 1"; break;
            case 2: mode = "Drum Pad"; break;
            case syncFromAnotherVeko: mode = "Veko sync"; break;
            default: mode = valueName (0x5FF, image, diagramModel) + " input"; break;
        }
        return { "Tip / " + mode + "\n(follows Input Mode)", "Ring / Pedal 2" };
    }

    // Mode 2 turns both outputs into the clock pair, whatever they are set to.
    const bool clockPair = image[7] == 2;
    return { "Tip / Output 1\n" + (clockPair ? juce::String ("24 PPQ clock") : valueName (0x8FF, image, diagramModel)),
             "Ring / Output 2\n" + (clockPair ? juce::String ("Run gate") : valueName (0x9FF, image, diagramModel)) };
}

juce::Font MainComponent::Diagram::font (float height) const
{
    // The default sans-serif name resolves to the Theme's family.
    return juce::Font (height, juce::Font::plain);
}

void MainComponent::Diagram::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (font (15.0f));
    switch (kind)
    {
        case Kind::syncInput: paintSyncInput (g, draft->edited); break;
        case Kind::analogOutputs:
        case Kind::pedalInputs: paintPlug (g, draft->edited); break;
        case Kind::midiOutputs:
        case Kind::frontButtons: paintPair (g); break;
        case Kind::syncLink: paintSyncLink (g); break;
        case Kind::devicePicture: paintDevicePicture (g); break;
    }
}

void MainComponent::Diagram::paintSyncInput (juce::Graphics& g, const SettingsImage& image) const
{
    const float iw = (float) juce::jmax (getWidth() - 16, 0);
    const float ih = (float) juce::jmax (getHeight() - 16, 0);
    const float h0 = juce::jmin (ih, 25.0f);
    g.drawText (syncHeading (image), juce::Rectangle<float> (8.0f, 8.0f, iw, h0), juce::Justification::centredLeft,
                true);

    // In a component of 316 by 166, iw is 300, ih 150 and h0 25, which puts the jack's centre at x
    // 281, y 103.5. Everything below the heading takes its height from this point.
    const juce::Point<float> jack (8.0f + iw - 27.0f, 8.0f + h0 + 8.0f + (ih - h0) / 2.0f);
    drawIcon (g, Icon::inputJack, { jack.x - 17.0f, jack.y - 17.0f, 34.0f, 34.0f });
    g.drawText ("INPUT", juce::Rectangle<float> (jack.x - 30.0f, jack.y - 43.0f, 60.0f, 22.0f),
                juce::Justification::centred, true);

    const juce::Point<float> arrowEnd (jack.x - 27.0f, jack.y);
    switch (image[5])
    {
        case 0: return;
        case syncFromAnotherVeko:
            drawIcon (g, Icon::sourceDevice, { 8.0f, jack.y - 23.0f, 86.0f, 46.0f });
            drawArrow (g, { 105.0f, jack.y }, arrowEnd);
            return;
        case 1:
        case 2:
            drawIcon (g, image[5] == 1 ? Icon::pedal : Icon::drumPad, { 8.0f, jack.y - 32.0f, 110.0f, 64.0f });
            drawArrow (g, { 145.0f, jack.y }, arrowEnd);
            return;
        default: break;
    }

    // A clock input: its pulses, then the arrow into the jack.
    juce::Path pulses;
    pulses.startNewSubPath (8.0f, jack.y);
    if (const int count = clockPulses (image); count > 0)
    {
        // The pulses share the stretch from x 8 to jack.x - 67. With jack.x 281 and 48 pulses a
        // step is 206 / 48, about 4.3 pixels: low for 0.15 of it, high for half, low for the rest.
        // The check on count keeps this from dividing by zero.
        const float step = (jack.x - 75.0f) / (float) count;
        for (int i = 0; i < count; ++i)
        {
            const float x = 8.0f + ((float) i + 0.15f) * step;
            pulses.lineTo (x, jack.y);
            pulses.lineTo (x, jack.y - 22.0f);
            pulses.lineTo (x + step / 2.0f, jack.y - 22.0f);
            pulses.lineTo (x + step / 2.0f, jack.y);
        }
    }
    // Ends the baseline, or draws all of it when there are no pulses, and leaves 5 pixels free
    // before the arrow.
    pulses.lineTo (jack.x - 60.0f, jack.y);
    g.strokePath (pulses, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    drawArrow (g, { jack.x - 55.0f, jack.y }, arrowEnd);
}

void MainComponent::Diagram::paintPlug (juce::Graphics& g, const SettingsImage& image) const
{
    const float iw = (float) juce::jmax (getWidth() - 16, 0);
    const float ih = (float) juce::jmax (getHeight() - 16, 0);
    // At iw 300 the plug's box is 144 wide and the texts get 131; from iw 500 on the box stays at
    // 240 and the texts take the extra width.
    const float length = juce::jmin (0.48f * iw, 240.0f);
    const float cy = 8.0f + ih / 2.0f;
    const bool pedals = kind == Kind::pedalInputs;
    drawIcon (g, pedals ? Icon::pedalPlug : Icon::outputPlug, { 8.0f, cy - 25.0f, length, 50.0f });

    // Leader lines from the tip and the ring contacts out to their texts.
    const float ring = pedals ? 0.88f : 0.8f;
    // The contacts are given as fractions of the icon's box, so changed artwork may need new ones.
    // Each line bends at length + 17 and ends 5 pixels before its text.
    drawPolyline (g, { { 8.0f + 0.97f * length, cy - 5.0f }, { length + 17.0f, cy - 32.0f }, { length + 28.0f, cy - 32.0f } },
                  1.2f);
    drawPolyline (g, { { 8.0f + ring * length, cy + 6.0f }, { length + 17.0f, cy + 32.0f }, { length + 28.0f, cy + 32.0f } },
                  1.2f);

    g.setFont (font (14.0f));
    const auto [tip, ringText] = plugTexts (kind, image);
    const float textWidth = iw + 8.0f - (length + 33.0f);
    const auto tipBox = juce::Rectangle<float> (length + 33.0f, cy - 56.0f, textWidth, 44.0f).toNearestInt();
    const auto ringBox = juce::Rectangle<float> (length + 33.0f, cy + 13.0f, textWidth, 44.0f).toNearestInt();
    g.drawFittedText (tip, tipBox, juce::Justification::centredLeft, 2);
    g.drawFittedText (ringText, ringBox, juce::Justification::centredLeft, 2);
}

// Reads neither the draft nor the device. The columns are centred at 28% and 72% of the inner
// width, at iw 300 on x 92 and 224; the 120-pixel label boxes begin to overlap below an iw of
// about 273.
void MainComponent::Diagram::paintPair (juce::Graphics& g) const
{
    const float iw = (float) juce::jmax (getWidth() - 16, 0);
    const bool midi = kind == Kind::midiOutputs;
    const float size = midi ? 40.0f : 60.0f;
    const struct
    {
        float x;
        const char* label;
        Icon icon;
    } columns[] = {
        { 8.0f + 0.28f * iw, midi ? "MIDI Out 1" : "Left Button", midi ? Icon::midiJack : Icon::leftButton },
        { 8.0f + 0.72f * iw, midi ? "MIDI Out 2" : "Right Button", midi ? Icon::midiJack : Icon::rightButton },
    };
    for (const auto& column : columns)
    {
        g.drawText (column.label, juce::Rectangle<float> (column.x - 60.0f, 8.0f, 120.0f, 24.0f),
                    juce::Justification::centred, true);
        drawIcon (g, column.icon, { column.x - size / 2.0f, 35.0f, size, size });
    }
}

void MainComponent::Diagram::paintSyncLink (juce::Graphics& g) const
{
    const float iw = (float) juce::jmax (getWidth() - 16, 0);
    const float ih = (float) juce::jmax (getHeight() - 16, 0);
    const float bw = 0.45f * iw;
    // The jack positions below are fractions of this box, so its ratio has to agree with the
    // artwork's: drawIcon would otherwise centre a smaller image inside it and the cable ends
    // would miss the jacks.
    const float dh = bw * 250.072f / 621.239f;
    const float followerX = 8.0f + iw - bw;

    g.drawText ("Leading Veko", juce::Rectangle<float> (8.0f, 8.0f, bw, 24.0f), juce::Justification::centred, true);
    g.drawText ("Following Veko", juce::Rectangle<float> (followerX, 8.0f, bw, 24.0f), juce::Justification::centred,
                true);
    drawIcon (g, Icon::linkDevice, { 8.0f, 36.0f, bw, dh });
    drawIcon (g, Icon::linkDevice, { followerX, 36.0f, bw, dh });

    // The cable from the leader's AUDIO jack to the follower's INPUT jack.
    const float a = 8.0f + 0.849f * bw;
    // At iw 300, bw is 135 and dh about 54.3: the cable leaves at x 122.6, y 70.8, drops to 113.3,
    // which is 23 pixels below the devices, and rises again at x 212.3.
    const float b = followerX + 0.291f * bw;
    const float yj = 36.0f + 0.641f * dh;
    const float yc = dh + 59.0f;
    juce::Path cable;
    cable.startNewSubPath (a, yj);
    cable.lineTo (a, yc);
    cable.lineTo (b, yc);
    cable.lineTo (b, yj);
    g.setColour (yellow);
    g.strokePath (cable, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillEllipse (a - 3.0f, yj - 3.0f, 6.0f, 6.0f);
    g.fillEllipse (b - 3.0f, yj - 3.0f, 6.0f, 6.0f);

    g.setColour (muted);
    g.setFont (font (14.0f));
    g.drawText ("AUDIO to INPUT  |  6.35 mm jack cable",
                juce::Rectangle<float> (8.0f, yc + 12.0f, iw, juce::jmax (ih + 8.0f - (yc + 12.0f), 0.0f)),
                juce::Justification::centredTop, true);
}

void MainComponent::Diagram::paintDevicePicture (juce::Graphics& g) const
{
    if (device == nullptr)
        return;
    const auto picture = devicePicture (device->model);
    if (! picture.isValid())
        return;

    const juce::Rectangle<float> inner (8.0f, 8.0f, (float) juce::jmax (getWidth() - 16, 0),
                                        (float) juce::jmax (getHeight() - 16, 0));
    // Fits the picture with its proportions kept: one of 400 by 200 in an area of 300 by 200
    // becomes 300 by 150, with 25 pixels spare above and below. A tiny area can round to nothing,
    // hence the check for an empty target.
    const auto target = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (picture.getBounds().toFloat(), inner)
                            .toNearestInt();
    if (! target.isEmpty())
        g.drawImage (picture, target.getX(), target.getY(), target.getWidth(), target.getHeight(), 0, 0,
                     picture.getWidth(), picture.getHeight());
}
}
