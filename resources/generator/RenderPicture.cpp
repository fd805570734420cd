// Renders one of the project's SVG drawings into a square PNG with a
// transparent ground: the device pictures the window shows are made this way.
//
//   veko-render-picture <drawing.svg> <picture.png> <size>

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: veko-render-picture <drawing.svg> <picture.png> <size>\n";
        return 2;
    }
    const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const int size = juce::String (argv[3]).getIntValue();
    if (size <= 0 || size > 4096)
    {
        std::cerr << "the size must be 1 to 4096 pixels\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto drawing = juce::Drawable::createFromSVGFile (input);
    if (drawing == nullptr)
    {
        std::cerr << "not a drawing: " << input.getFullPathName() << "\n";
        return 1;
    }

    juce::Image picture (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (picture);
        drawing->drawWithin (g, picture.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
