#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace VekoTest
{
// Audio files made at test time, in every format the tool offers. The integer
// formats carry the signal at 16-bit precision; the float WAV carries it as it
// is, NaN and infinities included. MP3 comes from Debian's lame encoder.
enum class AudioFile
{
    wav16,
    wav24,
    wavFloat,
    aiff,
    flac,
    ogg,
    mp3
};

struct Signal
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels; // equal lengths
};

Signal constant (double sampleRate, int length, float value);
Signal sine (double sampleRate, int length, double hertz, float amplitude);
Signal impulse (double sampleRate, int length, int at);

// Writes the signal into the folder under the name plus the format's extension.
// A writer or encoder that fails ends the test with a fatal failure, so the
// caller should wrap it in ASSERT_NO_FATAL_FAILURE.
juce::File writeAudio (const juce::File& folder, const juce::String& name, AudioFile format, const Signal& signal);

const char* extensionOf (AudioFile format);
}
