#pragma once

#include <halvora/core/AudioClickProcessor.h>

#include <functional>
#include <memory>

namespace VekoConfig
{
// The rate at which a Veko plays a custom click (3,000,000 / 94 to eight decimal
// places; the preview plays at the same rate).
constexpr double deviceSampleRate = 31914.89361702;

// How a chosen audio file becomes a click.
struct ClickOptions
{
    bool resample = true; // from the file's rate to the device's
    bool normalize = true; // the loudest sample to full scale
    bool fadeIn = true; // over the first 31 samples
    bool fadeOut = true; // over the last 64 samples
};

struct PreparedClick
{
    // Loaded on success; otherwise not loaded, with the failure text in its
    // loadMessage (empty while a trim review is pending).
    std::shared_ptr<Halvora::AudioClickProcessor> sound;
    // The file holds more than one slot's worth at the chosen rate.
    bool needsTrim = false;
};

// Turns the start of an audio file into a 4,096-sample click. A file that needs
// trimming is decoded only when the user confirmed it. Runs on any thread; the
// decode runs on a thread of its own, which is given up, with the failure text
// of an unreadable file, once stopRequested answers true or it takes too long.
PreparedClick prepareClick (const juce::File& file, const ClickOptions& options, bool confirmed,
                            const std::function<bool()>& stopRequested = {});
}
