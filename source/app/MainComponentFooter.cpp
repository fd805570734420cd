#include "MainComponent.h"

namespace VekoConfig
{
void MainComponent::updateFooter()
{
    // The device summary, pending count and button states join here as the
    // state they show comes into being.
    statusLabel.setText(statusText, juce::dontSendNotification);
}
}
