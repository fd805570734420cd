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
// Reads a pixel off the X server's screen, as the user sees it (not what a
// component would paint). Xlib is opened at run time: the framework loads it
// the same way, so the test binaries do not link it.
inline std::optional<juce::Colour> screenPixel (juce::Point<int> at)
{
    static void* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return {};
    const auto openDisplay = (Display * (*) (const char*) ) dlsym (xlib, "XOpenDisplay");
    const auto closeDisplay = (int (*) (Display*)) dlsym (xlib, "XCloseDisplay");
    const auto getImage = (XImage * (*) (Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) ) dlsym (xlib, "XGetImage");
    const auto destroyImage = (int (*) (XImage*)) dlsym (xlib, "XDestroyImage");
    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return {};
    std::optional<juce::Colour> colour;
    if (auto* image = getImage (display, DefaultRootWindow (display), at.x, at.y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto value = image->f.get_pixel (image, 0, 0);
        colour = juce::Colour ((juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8) value);
        destroyImage (image);
    }
    closeDisplay (display);
    return colour;
}
}
