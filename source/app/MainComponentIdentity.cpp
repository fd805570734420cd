#include "MainComponent.h"

#include <config/Validation.h>

namespace VekoConfig
{
void MainComponent::pollIdentity()
{
    // Only the poll time is kept until the device connection exists; the
    // identity job itself is not submitted yet.
    lastPollMs = juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::adopt(const Snapshot& snapshot)
{
    autoLoadPending = false;

    toolSnapshot = snapshot;
    // The tool edits every device as a 6.5 device, whatever firmware it runs.
    toolSnapshot.firmware = 0x0305;

    if (snapshot.image[25] == 5)
    {
        storedOut2Delay = snapshot.out2Delay;
        toolOut2Delay = snapshot.out2Delay;
    }
    else
    {
        storedOut2Delay.reset();
        toolOut2Delay.reset();
    }

    draft.stored = snapshot.image;
    draft.edited = snapshot.image;
    draft.presetsRestructured = false;
    draft.tempoEdited = false;

    if (compactPresets(draft.edited))
    {
        draft.presetsRestructured = true;
        statusText = "Existing presets arranged together in the draft. Apply to save the list.";
    }

    redraw();
}
}
