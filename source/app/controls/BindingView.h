#pragma once

#include <config/SettingsImage.h>
#include <config/Snapshot.h>

namespace VekoConfig
{
// The tool's settings are shown when its snapshot is compatible, its settings
// were checked and their format is one the tool writes.
bool settingsShown (const Snapshot& tool);

// Shown, and no operation runs: the draft may be edited.
bool settingsEditable (const Snapshot& tool, bool busy);

// What a bound control shows for one field of the draft.
struct BindingView
{
    int value = 0; // the field's bits in place, not shifted
    bool enabled = false;
    bool changed = false; // differs from the stored image; only while shown
    int selectedId = 0; // choice boxes: value + 1, or 0 for none
    int sliderValue = 0;
};

BindingView bindingView (FieldKey key, const SettingsImage& edited, const SettingsImage& stored, bool shown,
                         bool editable);

// The number of TAP LED choices a model offers.
int tapLedChoiceCount (Model model);

// Time-signature items a beat unit code (bits 5 and 6 of the signature byte)
// or a numerator leave enabled.
bool numeratorEnabled (int numerator, int beatUnitCode);
bool beatUnitEnabled (int beatUnit, int numerator);
}
