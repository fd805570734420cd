#include "support/RecordingDialogs.h"

namespace VekoTest
{
namespace
{
RecordingDialogs* installed = nullptr;
}

RecordingDialogs& RecordingDialogs::install()
{
    auto recorder = std::make_unique<RecordingDialogs>();
    installed = recorder.get();
    VekoConfig::Dialogs::install (std::move (recorder));
    return *installed;
}

void RecordingDialogs::uninstall()
{
    installed = nullptr;
    VekoConfig::Dialogs::install (nullptr);
}

void RecordingDialogs::show (const Box& box, juce::Component*, std::function<void (int)> onResult)
{
    history.push_back (box);
    auto modal = std::make_unique<juce::Component>();
    modal->enterModalState (false);
    open.push_back ({ box, std::move (onResult), std::move (modal) });
}

void RecordingDialogs::answer (int result)
{
    jassert (! open.empty());
    auto box = std::move (open.front());
    open.pop_front();
    box.modal->exitModalState (result);
    box.modal.reset();
    if (box.onResult)
        box.onResult (result);
}
}
