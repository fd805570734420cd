/*
 * Works out what a control bound to one settings field displays and whether the user may change
 * it. A field key holds a byte index above its low eight bits and a bit mask within them.
 * bindingView reads the same field from the edited and the stored image to fill one result; the
 * other functions are rules that keep no state.
 */
#include "controls/BindingView.h"

namespace VekoConfig
{
bool settingsShown (const Snapshot& tool)
{
    const auto format = tool.image[25];
    return tool.compatible() && ! tool.settingsUnchecked && (format == 4 || format == 5);
}

bool settingsEditable (const Snapshot& tool, bool busy)
{
    return settingsShown (tool) && ! busy;
}

namespace
{
bool enabledFor (FieldKey key, const SettingsImage& e, bool editable)
{
    if (! editable)
        return false;
    // These rules read the draft, so editing one field can enable or disable another at once.
    switch (key)
    {
        case 0x8FF:
        case 0x9FF:
            return e[7] != 2;
        case 0x13F:
        case 0x140:
        case 0x180:
        case 0x20F:
        case 0x2F0:
        case 0x30F:
        case 0x3F0:
            return e[0] != 0xF0;
        case 0x10FF:
            return e[5] == 1;
        default:
            return true;
    }
}

int bits (const SettingsImage& image, FieldKey key)
{
    // Key 0x140 picks byte 1 with mask 0x40, so the result is 0 or 64, not 0 or 1.
    return image[(size_t) (key >> 8)] & (key & 0xFF);
}
}

BindingView bindingView (FieldKey key, const SettingsImage& edited, const SettingsImage& stored, bool shown,
                         bool editable)
{
    BindingView view;
    view.value = bits (edited, key);
    view.enabled = enabledFor (key, edited, editable);
    // When not shown, value and enabled are still filled in; the rest keep their defaults.
    if (! shown)
        return view;

    view.changed = view.value != bits (stored, key);
    view.selectedId = view.value + 1;
    // Level sliders show 0 "Off" for the stored 9 and 1-9 for 0-8; the brightness runs in hundreds.
    if (key == 0xCFF)
        view.sliderValue = view.value * 100 + 100;
    else
        view.sliderValue = view.value == 9 ? 0 : view.value + 1;
    return view;
}

int tapLedChoiceCount (Model model)
{
    return model == 1 ? 3 : 4;
}

bool numeratorEnabled (int numerator, int beatUnitCode)
{
    // Code 0x40 matches beat unit 8 in beatUnitEnabled and 0x60 matches 16: numerator 6 passes the
    // first and fails the second.
    switch (beatUnitCode)
    {
        case 0x40:
            return numerator % 2 == 0;
        case 0x60:
            return numerator % 4 == 0;
        default:
            return true;
    }
}

bool beatUnitEnabled (int beatUnit, int numerator)
{
    if (beatUnit == 8)
        return numerator % 2 == 0;
    if (beatUnit == 16)
        return numerator % 4 == 0;
    return true;
}
}
