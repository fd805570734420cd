#pragma once

#include <juce_graphics/juce_graphics.h>

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros collide with the framework's names.
#undef KeyPress
#undef Status
#undef Bool

namespace VekoTest
{
// Reads an area off the X server's screen, as the user sees it (not what a
// component would paint). Xlib is opened at run time: the framework loads it
// the same way, so the test binaries do not link it. Invalid when the area
// cannot be read.
inline juce::Image screenImage (juce::Rectangle<int> area)
{
    static void* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr || area.isEmpty())
        return {};
    const auto openDisplay = (Display * (*) (const char*) ) dlsym (xlib, "XOpenDisplay");
    const auto closeDisplay = (int (*) (Display*)) dlsym (xlib, "XCloseDisplay");
    const auto getImage = (XImage * (*) (Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) ) dlsym (xlib, "XGetImage");
    const auto destroyImage = (int (*) (XImage*)) dlsym (xlib, "XDestroyImage");
    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image shot;
    if (auto* image = getImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        shot = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto value = image->f.get_pixel (image, x, y);
                shot.setPixelAt (x, y, juce::Colour ((juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8) value));
            }
        destroyImage (image);
    }
    closeDisplay (display);
    return shot;
}

// One pixel of the screen.
inline std::optional<juce::Colour> screenPixel (juce::Point<int> at)
{
    const auto shot = screenImage ({ at.x, at.y, 1, 1 });
    if (! shot.isValid())
        return {};
    return shot.getPixelAt (0, 0);
}
}
