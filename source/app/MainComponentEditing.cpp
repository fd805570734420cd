#include "MainComponent.h"

#include <config/SettingsImage.h>
#include <config/Vocabulary.h>

namespace VekoConfig
{
int MainComponent::pendingChangeCount() const
{
    int count = (int) draft.count();

    if (toolOut2Delay != storedOut2Delay)
        ++count;
    if (hasUnstoredAudio())
        ++count;
    if (presetFormEdited)
        ++count;
    if (tempoTextEdited)
    {
        // The typed text stands in for the draft's tempo in the count.
        if (parseBpm (tempoEditor.getText()) != tempoWord (draft.stored))
            ++count;
        if (draft.tempoEdited)
            --count;
    }
    for (size_t slot = 0; slot < clicks.size(); ++slot)
        if (clicks[slot].samples != storedClicks[slot].samples)
            ++count;

    return count;
}
}
