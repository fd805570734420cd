/*
 * Refreshes what the window shows after a change of state, model or tab. Both adaptToModel and
 * showTab finish through redraw, which passes on to updateFooter.
 */
#include "MainComponent.h"

#include "Palette.h"

#include <halvora/upgrade/include_halvora_upgrade.h>

namespace VekoConfig
{
void MainComponent::redraw()
{
    updateFooter();
}

void MainComponent::adaptToModel (Model model)
{
    if (model == 0 || model == toolSnapshot.model)
        return;

    if (toolSnapshot.model == 0)
        toolSnapshot.model = model;
    else
    {
        // Only the TAP LED setting differs between the models: 0 or 1 on both.
        const bool reduced = draft.edited[11] >= 2;
        // Stored and edited images change together, so the adaptation itself creates no difference
        // between them: a 2 in both becomes 1 in both, and 0 stays 0. The reduced flag is read
        // beforehand because this loop overwrites the value.
        for (auto* image : { &draft.stored, &draft.edited, &toolSnapshot.image })
            (*image)[11] = (*image)[11] != 0 ? 1 : 0;
        toolSnapshot.model = model;
        if (reduced)
            statusText = "TAP LED adapted for " + Halvora::DeviceID (model).displayName() + ". Other settings were kept.";
    }
    redraw();
}

void MainComponent::showTab (int page)
{
    // A page out of range is clamped: with six tabs, 9 becomes 5 and -1 becomes 0.
    currentPage = juce::jlimit (0, (int) tabButtons.size() - 1, page);
    for (size_t i = 0; i < tabButtons.size(); ++i)
        tabButtons[i].setToggleState ((int) i == currentPage, juce::dontSendNotification);

    const bool customSounds = currentPage == 1 && customSoundsShown;
    pageTitleLabel.setText (titles[(size_t) currentPage], juce::dontSendNotification);
    pageDescriptionLabel.setText (customSounds ? customSoundsDescription : descriptions[(size_t) currentPage],
                                  juce::dontSendNotification);
    resized();
    redraw();
}
}
