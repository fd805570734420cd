#pragma once

#include "config/SettingsImage.h"

namespace VekoConfig
{
// The settings being edited beside the baseline they started from.
struct Draft
{
    SettingsImage stored {};
    SettingsImage edited {};
    bool presetsRestructured = false; // the selected preset and all presets count as one change
    bool tempoEdited = false; // the tempo counts by this flag, not by its bytes

    // The number of pending changes between stored and edited.
    unsigned count() const;

private:
    // Calls the visitor once per pending change, in table order, then the presets.
    template <typename Visitor>
    void visit (Visitor&& visitor) const;
};
}
