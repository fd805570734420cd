#include "MainComponent.h"

#include "Palette.h"

namespace VekoConfig
{
void MainComponent::redraw()
{
    updateFooter();
}

void MainComponent::showTab(int page)
{
    currentPage = juce::jlimit(0, (int) tabButtons.size() - 1, page);
    for (size_t i = 0; i < tabButtons.size(); ++i)
        tabButtons[i].setToggleState((int) i == currentPage, juce::dontSendNotification);

    const bool customSounds = currentPage == 1 && customSoundsShown;
    pageTitleLabel.setText(titles[(size_t) currentPage], juce::dontSendNotification);
    pageDescriptionLabel.setText(customSounds ? customSoundsDescription : descriptions[(size_t) currentPage],
                                 juce::dontSendNotification);
    resized();
    redraw();
}
}
