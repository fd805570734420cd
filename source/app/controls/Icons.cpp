/*
 * Holds the embedded artwork and draws from it. drawIcon gets its drawable through iconDrawable
 * from IconSet, which is created on first use and kept until shutdown, and scales it to the area;
 * the device pictures bypass that set and come from the image cache. The set is a single-threaded
 * singleton, so icons must be drawn from one thread.
 */
#include "controls/Icons.h"

#include <BinaryData.h>

namespace VekoConfig
{
namespace
{
#define VEKO_ARTWORK(resource, name, extension) \
    Artwork { resource, #name "." #extension, BinaryData::name##_##extension, BinaryData::name##_##extension##Size }

// The rows follow the order of Icon, because the lookups go by position and not by the resource
// number. The two PNG pictures must stay at 11 and 12, where devicePicture expects them.
const std::array<Artwork, iconCount + 2> artworkTable { {
    VEKO_ARTWORK (4, logo, svg),
    VEKO_ARTWORK (9, source_device, svg),
    VEKO_ARTWORK (7, input_jack, svg),
    VEKO_ARTWORK (8, midi_jack, svg),
    VEKO_ARTWORK (5, left_button, svg),
    VEKO_ARTWORK (6, right_button, svg),
    VEKO_ARTWORK (10, pedal_plug, svg),
    VEKO_ARTWORK (3, output_plug, svg),
    VEKO_ARTWORK (2, link_device, svg),
    VEKO_ARTWORK (1, pedal, svg),
    VEKO_ARTWORK (0, drum_pad, svg),
    VEKO_ARTWORK (11, veko2_picture, png),
    VEKO_ARTWORK (12, korvelin_picture, png),
} };

#undef VEKO_ARTWORK

// The parsed icons, shared by every call. The framework deletes them when it
// shuts down, while the graphics back end they use still exists.
class IconSet : private juce::DeletedAtShutdown
{
public:
    IconSet()
    {
        for (int i = 0; i < iconCount; ++i)
            drawables[(size_t) i] = juce::Drawable::createFromImageData (artworkTable[(size_t) i].data,
                                                                         (size_t) artworkTable[(size_t) i].size);
    }

    // Resets the singleton pointer, which would otherwise still point at the deleted set.
    ~IconSet() override { clearSingletonInstance(); }

    const juce::Drawable* get (Icon icon) const { return drawables[(size_t) icon].get(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (IconSet)

private:
    std::array<std::unique_ptr<juce::Drawable>, iconCount> drawables;
};

JUCE_IMPLEMENT_SINGLETON (IconSet)
}

const std::array<Artwork, iconCount + 2>& artwork()
{
    return artworkTable;
}

const juce::Drawable* iconDrawable (Icon icon)
{
    return IconSet::getInstance()->get (icon);
}

void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area)
{
    auto* drawable = iconDrawable (icon);
    if (drawable == nullptr)
        return;

    const auto bounds = drawable->getDrawableBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
    {
        drawable->draw (g, 1.0f);
        return;
    }
    // A zero-sized area draws nothing, where the framework's fit would draw the image unscaled.
    const float scale = juce::jmin (area.getWidth() / bounds.getWidth(), area.getHeight() / bounds.getHeight());
    if (scale <= 0.0f)
        return;
    // A 100 by 50 image in a 34 by 34 area gets scale 0.34, so it is drawn 34 by 17 and sits 8.5
    // pixels down. Subtracting the scaled origin allows for artwork whose bounds do not begin at
    // 0, 0.
    const float x = area.getX() + (area.getWidth() - bounds.getWidth() * scale) / 2.0f - bounds.getX() * scale;
    const float y = area.getY() + (area.getHeight() - bounds.getHeight() * scale) / 2.0f - bounds.getY() * scale;
    drawable->draw (g, 1.0f, juce::AffineTransform::scale (scale).translated (x, y));
}

juce::Image devicePicture (Model model)
{
    if (model == 0)
        return {};
    const auto& picture = artworkTable[model == 1 ? 12 : 11];
    return juce::ImageCache::getFromMemory (picture.data, picture.size);
}
}
