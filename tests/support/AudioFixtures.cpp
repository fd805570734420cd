/*
 * Builds test signals in memory and writes them as audio files. Writing picks a framework format
 * and bit depth and hands over floats or converted integers, depending on what the writer takes;
 * MP3 goes through a temporary 16-bit WAV that the lame program encodes. Failures are recorded by
 * assertions that leave just the helper they are in, so the file is returned even when writing did
 * not succeed.
 */
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace VekoTest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

std::unique_ptr<juce::AudioFormat> formatFor (AudioFile format)
{
    switch (format)
    {
        case AudioFile::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case AudioFile::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case AudioFile::ogg:
            return std::make_unique<juce::OggVorbisAudioFormat>();
        // The WAV variants share one format and differ in bit depth. MP3 does not get here, as
        // writeAudio handles it first.
        default:
            return std::make_unique<juce::WavAudioFormat>();
    }
}

int bitsOf (AudioFile format)
{
    return format == AudioFile::wav24 ? 24 : format == AudioFile::wavFloat ? 32
                                                                           : 16;
}

// The framework's integer samples are left-justified 32-bit values.
std::vector<int> sixteenBit (const std::vector<float>& channel)
{
    std::vector<int> out (channel.size());
    // 1.0 scales to 32768 and is cut to 32767, while -1.0 gives -32768 and fits. The factor 65536
    // moves the value into the upper 16 bits: 0.5 becomes 16384 * 65536, and -32768 * 65536 is
    // exactly the smallest int.
    for (size_t i = 0; i < channel.size(); ++i)
        out[i] = (int) juce::jlimit (-32768L, 32767L, std::lround (channel[i] * 32768.0)) * 65536;
    return out;
}

void writeWith (juce::AudioFormat& audioFormat, const juce::File& file, const Signal& signal, int bits)
{
    // The output stream would append to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    // Takes the last quality option, or index 0 for formats that offer none.
    const int quality = audioFormat.getQualityOptions().isEmpty() ? 0 : audioFormat.getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat.createWriterFor (
        stream.get(), signal.sampleRate, (unsigned int) signal.channels.size(), bits, {}, quality));
    ASSERT_NE (writer, nullptr) << audioFormat.getFormatName() << " writer, " << bits << " bits";
    // A created writer owns the stream, while a failed creation leaves it with the caller. Letting
    // go of it after the check avoids both a leak and a double delete.
    stream.release();

    // The signal needs at least one channel, and the others must be as long as the first, because
    // this length is applied to them too.
    const int length = (int) signal.channels.front().size();
    if (writer->isFloatingPoint())
    {
        std::vector<const float*> data;
        for (const auto& channel : signal.channels)
            data.push_back (channel.data());
        ASSERT_TRUE (writer->writeFromFloatArrays (data.data(), (int) data.size(), length));
    }
    else
    {
        std::vector<std::vector<int>> ints;
        std::vector<const int*> data;
        for (const auto& channel : signal.channels)
            ints.push_back (sixteenBit (channel));
        for (const auto& channel : ints)
            data.push_back (channel.data());
        // write gets no channel count and stops at the null pointer, so the list has to end with
        // one.
        data.push_back (nullptr);
        ASSERT_TRUE (writer->write (data.data(), length));
    }
}

void encodeMp3 (const juce::File& wav, const juce::File& mp3)
{
    // With an old result removed, the existence check at the end speaks for this run.
    mp3.deleteFile();
    juce::ChildProcess lame;
    ASSERT_TRUE (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(),
                                                 mp3.getFullPathName() }))
        << "lame is not installed: scripts/install-deps.sh installs it";
    ASSERT_TRUE (lame.waitForProcessToFinish (60000));
    ASSERT_EQ (lame.getExitCode(), 0u);
    ASSERT_TRUE (mp3.existsAsFile());
}
}

Signal constant (double sampleRate, int length, float value)
{
    return { sampleRate, { std::vector<float> ((size_t) length, value) } };
}

Signal sine (double sampleRate, int length, double hertz, float amplitude)
{
    Signal s { sampleRate, { std::vector<float> ((size_t) length) } };
    // The phase comes from the index, so rounding errors do not add up. 1000 Hz at a rate of 48000
    // peaks at i = 12, a quarter of the 48-sample period.
    for (int i = 0; i < length; ++i)
        s.channels[0][(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hertz * i / sampleRate);
    return s;
}

Signal impulse (double sampleRate, int length, int at)
{
    auto s = constant (sampleRate, length, 0.0f);
    // at has to lie between 0 and length - 1, since the index is not checked.
    s.channels[0][(size_t) at] = 0.5f;
    return s;
}

const char* extensionOf (AudioFile format)
{
    switch (format)
    {
        case AudioFile::aiff:
            return ".aiff";
        case AudioFile::flac:
            return ".flac";
        case AudioFile::ogg:
            return ".ogg";
        case AudioFile::mp3:
            return ".mp3";
        // The WAV variants share this extension, so the same name in the same folder overwrites
        // the earlier file.
        default:
            return ".wav";
    }
}

juce::File writeAudio (const juce::File& folder, const juce::String& name, AudioFile format, const Signal& signal)
{
    const auto file = folder.getChildFile (name + extensionOf (format));
    if (format == AudioFile::mp3)
    {
        // The suffix keeps the temporary file from replacing a WAV fixture of the same name.
        const auto wav = folder.getChildFile (name + "-source.wav");
        juce::WavAudioFormat wavFormat;
        writeWith (wavFormat, wav, signal, 16);
        // writeWith has destroyed its writer by now, which completes the WAV header, so lame reads
        // a finished file.
        encodeMp3 (wav, file);
        wav.deleteFile();
        return file;
    }

    const auto audioFormat = formatFor (format);
    writeWith (*audioFormat, file, signal, bitsOf (format));
    return file;
}
}
