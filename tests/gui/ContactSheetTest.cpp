/*
 * Draws the window's icons, device pictures, a waveform, brightness previews and diagrams into one
 * image, saves it as a PNG, and prints how long painting the logo and the diagrams takes. The
 * samples table drives the diagram part: a row gives the kind, the size and the draft bytes to
 * override. The repeated timing runs paint into separate scratch images, so they do not draw over
 * the sheet. The assertions here cover opening and writing the file, not how the drawings look.
 */
#include "controls/Diagram.h"
#include "DrawingSupport.h"
#include "controls/Icons.h"
#include "controls/Palette.h"
#include "controls/Theme.h"
#include "controls/Waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
using Diagram = VekoConfig::MainComponent::Diagram;
using Kind = Diagram::Kind;

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// The rows the pages give each diagram in a 1100 x 755 window (width x height).
struct Sample
{
    const char* name;
    Kind kind;
    int width;
    int height;
    // Pairs of byte index and value written over the factory image: { 5, 11 } sets byte 5 to 11,
    // and an empty list keeps the factory settings. An initializer_list does not own its elements;
    // they last here because the table has static storage.
    std::initializer_list<std::pair<int, int>> bytes;
};

const Sample samples[] = {
    { "sync input, 24 PPQ", Kind::syncInput, 314, 108, { { 5, 11 } } },
    { "sync input, another Veko", Kind::syncInput, 314, 108, { { 5, 240 } } },
    { "sync input, pedal", Kind::syncInput, 314, 108, { { 5, 1 } } },
    { "sync input, drum pad", Kind::syncInput, 314, 108, { { 5, 2 } } },
    { "analog outputs, DIN Sync", Kind::analogOutputs, 314, 108, { { 7, 2 } } },
    { "pedal inputs", Kind::pedalInputs, 494, 135, { { 5, 1 } } },
    { "MIDI outputs", Kind::midiOutputs, 314, 78, {} },
    { "front buttons", Kind::frontButtons, 494, 108, {} },
    { "device link", Kind::syncLink, 586, 215, {} },
    { "device picture, Veko II", Kind::devicePicture, 144, 88, {} },
    { "device picture, Korvelin", Kind::devicePicture, 144, 88, {} },
};

// Writes a contact sheet of all the window's drawings (build/tests/drawing-contact-sheet.png)
// for a person to look at, and reports how long drawing them takes.
TEST (Drawing, ContactSheetAndTimings)
{
    VekoConfig::MainComponent::Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);

    juce::Image sheet (juce::Image::RGB, 1240, 1080, true);
    juce::Graphics g (sheet);
    g.fillAll (VekoConfig::charcoal);

    // The first call parses every icon.
    const double firstStart = juce::Time::getMillisecondCounterHiRes();
    g.setColour (juce::Colours::white);
    VekoConfig::drawIcon (g, VekoConfig::Icon::logo, { 18.0f, 17.0f, 158.0f, 38.0f });
    const double firstCall = millisecondsSince (firstStart);

    constexpr int repeats = 200;
    juce::Image scratch (juce::Image::ARGB, 200, 80, true);
    juce::Graphics scratchGraphics (scratch);
    const double laterStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < repeats; ++i)
        VekoConfig::drawIcon (scratchGraphics, VekoConfig::Icon::logo, { 18.0f, 17.0f, 158.0f, 38.0f });
    // The average is in milliseconds: a total of 50 ms over 200 calls gives 0.25, printed as 250
    // us.
    const double laterCall = millisecondsSince (laterStart) / repeats;
    std::cout << "drawIcon: first call " << firstCall << " ms, later calls " << laterCall * 1000.0
              << " us (logo at 158 x 38)\n";

    // The eleven icons, each in a 100 x 70 cell.
    for (int i = 0; i < VekoConfig::iconCount; ++i)
    {
        // Six cells to a row, 170 apart across and 85 down: icon 7 falls in column 1 of row 1, at
        // x 370, y 95.
        const juce::Rectangle<float> cell ((float) (200 + (i % 6) * 170), (float) (10 + (i / 6) * 85), 150.0f, 70.0f);
        g.setColour (VekoConfig::border);
        g.drawRect (cell);
        VekoConfig::drawIcon (g, (VekoConfig::Icon) i, cell.reduced (5.0f));
    }

    // Both pictures, a waveform and the readout at 100 and 800.
    for (const VekoConfig::Model model : { VekoConfig::Model (16), VekoConfig::Model (1) })
        g.drawImage (VekoConfig::devicePicture (model), model == 16 ? 10 : 150, 190, 128, 128, 0, 0, 256, 256);
    auto click = std::make_shared<Halvora::AudioClickProcessor>();
    // A decaying tone. Its envelope falls from 30000 to about 11036 at sample 600, and it starts
    // low enough for each value to fit 16 bits.
    std::array<std::int16_t, Halvora::AudioClickProcessor::sampleCount> samplesOfClick {};
    for (int i = 0; i < (int) samplesOfClick.size(); ++i)
        samplesOfClick[(size_t) i] = (std::int16_t) (30000.0 * std::exp (-i / 600.0) * std::sin (i / 9.0));
    click->loadRawSamples (samplesOfClick);
    VekoConfig::MainComponent::Waveform waveform (&click);
    g.drawImageAt (VekoTest::render (waveform, 560, 72), 300, 200);
    VekoConfig::MainComponent::BrightnessPreview dim, bright;
    // No messages are pumped here, so the loop below steps the easing by hand to its end. The
    // other preview keeps its initial look for comparison.
    bright.showBrightness (7);
    while (VekoConfig::BrightnessPreviewProbe::easing (bright))
        VekoConfig::BrightnessPreviewProbe::tick (bright);
    g.drawImageAt (VekoTest::render (dim, 104, 40), 900, 200);
    g.drawImageAt (VekoTest::render (bright, 104, 40), 1020, 200);

    // Each diagram on a card-coloured ground at its row size.
    VekoConfig::Draft draft { VekoConfig::factoryImage (16), VekoConfig::factoryImage (16) };
    int x = 10, y = 340, rowHeight = 0;
    for (const auto& sample : samples)
    {
        // Starting from the factory image each time keeps one sample's overrides out of the next.
        draft.edited = VekoConfig::factoryImage (16);
        for (const auto& [index, value] : sample.bytes)
            draft.edited[(size_t) index] = (std::uint8_t) value;
        VekoConfig::Snapshot device;
        // The name decides the model, so renaming a row can change which device is drawn.
        device.model = juce::String (sample.name).contains ("Korvelin") ? 1 : 16;
        Diagram diagram (&draft, sample.kind, &device);

        // Wraps before a drawing would cross the right edge. After three diagrams of width 314, x
        // is 988, and 988 + 314 exceeds 1240, so the fourth starts at x 10, y 340 + 108 + 12 =
        // 460.
        if (x + sample.width > sheet.getWidth())
        {
            x = 10;
            y += rowHeight + 12;
            rowHeight = 0;
        }
        g.drawImageAt (VekoTest::render (diagram, sample.width, sample.height, VekoConfig::cardColour), x, y);

        juce::Image target (juce::Image::ARGB, sample.width, sample.height, true);
        juce::Graphics targetGraphics (target);
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < repeats; ++i)
            diagram.paint (targetGraphics);
        std::cout << "paint " << sample.name << " at " << sample.width << " x " << sample.height << ": "
                  << millisecondsSince (start) / repeats * 1000.0 << " us\n";

        x += sample.width + 12;
        rowHeight = juce::jmax (rowHeight, sample.height);
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("drawing-contact-sheet.png");
    // A FileOutputStream opens an existing file at its end, so an old sheet would stay in front of
    // the new PNG data.
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (sheet, stream));
    }
    std::cout << "contact sheet: " << file.getFullPathName() << "\n";
    // The theme is a local, so JUCE has to return to its own default before the theme is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
}
