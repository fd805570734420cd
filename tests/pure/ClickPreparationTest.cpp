#include "support/AudioFixtures.h"
#include "support/StalledMedium.h"
#include "support/TestEnvironment.h"

#include <config/BoundedRun.h>
#include <config/ClickAudioFile.h>
#include <config/ClickPreparation.h>
#include <config/StoredClick.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using VekoConfig::ClickOptions;
using VekoConfig::deviceSampleRate;
using VekoConfig::prepareClick;
using VekoTest::AudioFile;
using VekoTest::Signal;

constexpr int clickLength = 4096;

ClickOptions options (bool resample, bool normalize, bool fadeIn, bool fadeOut)
{
    return { resample, normalize, fadeIn, fadeOut };
}

std::vector<int> samplesOf (const VekoConfig::PreparedClick& prepared)
{
    return { prepared.sound->samples.get(), prepared.sound->samples.get() + clickLength };
}

// Rising zero crossings in [from, to), as the mean distance between them.
double period (const std::vector<int>& s, int from, int to)
{
    std::vector<double> crossings;
    for (int i = from + 1; i < to; ++i)
        if (s[(size_t) i - 1] < 0 && s[(size_t) i] >= 0)
            crossings.push_back (i - 1 + (double) -s[(size_t) i - 1] / (s[(size_t) i] - s[(size_t) i - 1]));
    if (crossings.size() < 2)
        return 0.0;
    return (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
}

class ClickPreparationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = VekoTest::temporaryHome().getNonexistentChildFile ("clicks", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, AudioFile format, const Signal& signal)
    {
        return VekoTest::writeAudio (folder, name, format, signal);
    }

    juce::File folder;
};

TEST_F (ClickPreparationTest, GoldenValuesAndTheSymmetricRange)
{
    // DC at half scale, normalised to full scale, then both fades.
    const auto dc = write ("dc", AudioFile::wav16, VekoTest::constant (48000, clickLength, 0.5f));
    ASSERT_FALSE (HasFatalFailure());
    const auto shaped = prepareClick (dc, options (false, true, true, true), false);
    ASSERT_TRUE (shaped.sound->loaded) << shaped.sound->loadMessage;
    EXPECT_FALSE (shaped.needsTrim);
    const auto s = samplesOf (shaped);
    for (int i = 0; i <= 30; ++i)
        EXPECT_EQ (s[(size_t) i], std::lround ((i + 1) * 32767.0 / 32)) << i;
    for (int i = 31; i <= 4031; ++i)
        ASSERT_EQ (s[(size_t) i], 32767) << i;
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (s[4032 + (size_t) k], std::lround ((63 - k) * 32767.0 / 64)) << k;
    EXPECT_EQ (s[4095], 0);

    // Without any shaping the 16-bit extremes land on the symmetric range, and the last sample is still 0.
    Signal extremes = VekoTest::constant (48000, clickLength, 32767.0f / 32768.0f);
    extremes.channels[0][1] = -1.0f;
    const auto raw = samplesOf (prepareClick (write ("extremes", AudioFile::wav16, extremes), options (false, false, false, false), false));
    EXPECT_EQ (raw[0], 32766);
    EXPECT_EQ (raw[1], -32767);
    EXPECT_EQ (raw[4094], 32766);
    EXPECT_EQ (raw[4095], 0);
}

// The framework's resampler run on the same file, then normalised, faded and
// converted in double precision.
std::vector<int> oracle (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioFormatReaderSource source (reader.get(), false);
    juce::ResamplingAudioSource resampler (&source, false, 1);
    resampler.setResamplingRatio (reader->sampleRate / deviceSampleRate);
    resampler.prepareToPlay (clickLength, deviceSampleRate);
    juce::AudioBuffer<float> buffer (1, clickLength);
    buffer.clear();
    resampler.getNextAudioBlock ({ &buffer, 0, clickLength });

    std::vector<double> x (buffer.getReadPointer (0), buffer.getReadPointer (0) + clickLength);
    double peak = 0;
    for (double v : x)
        peak = std::max (peak, std::abs (v));
    std::vector<int> s (clickLength, 0);
    for (int i = 0; i < clickLength - 1; ++i)
    {
        double v = x[(size_t) i] / peak;
        if (i <= 30)
            v *= (i + 1) / 32.0;
        if (i >= 4032)
            v *= (63 - (i - 4032)) / 64.0;
        s[(size_t) i] = (int) std::clamp (std::round (v * 32767), -32767.0, 32767.0);
    }
    return s;
}

TEST_F (ClickPreparationTest, ResamplingFollowsTheFrameworkResampler)
{
    Signal chord = VekoTest::sine (44100, 9000, 440.0, 0.3f);
    const auto fifth = VekoTest::sine (44100, 9000, 660.0, 0.2f);
    for (size_t i = 0; i < chord.channels[0].size(); ++i)
        chord.channels[0][i] += fifth.channels[0][i];

    const std::pair<const char*, Signal> fixtures[] = {
        { "chord-44k", chord },
        { "impulse-22k", VekoTest::impulse (22050, 2000, 700) },
        { "sine-48k", VekoTest::sine (48000, 6160, 1000.0, 0.7f) },
    };
    for (const auto& [name, signal] : fixtures)
    {
        const auto file = write (name, AudioFile::wav16, signal);
        ASSERT_FALSE (HasFatalFailure());
        const auto prepared = prepareClick (file, {}, true);
        ASSERT_TRUE (prepared.sound->loaded) << name << ": " << prepared.sound->loadMessage;
        const auto got = samplesOf (prepared);
        const auto expected = oracle (file);
        for (int i = 0; i < clickLength; ++i)
            ASSERT_NEAR (got[(size_t) i], expected[(size_t) i], 1) << name << " at " << i;
    }
}

TEST_F (ClickPreparationTest, ResamplingKeepsPitchTimingAndLevel)
{
    const auto plain = options (true, false, false, false);

    // A 1 kHz tone repeats every deviceSampleRate / 1000 samples at the device's rate.
    const auto tone = samplesOf (prepareClick (write ("tone", AudioFile::wav16, VekoTest::sine (48000, 6000, 1000.0, 0.5f)), plain, false));
    EXPECT_NEAR (period (tone, 100, 3800), deviceSampleRate / 1000.0, 0.02);

    // DC passes at unity gain and the sound ends where the file ends, scaled to the device's rate.
    const auto dc = samplesOf (prepareClick (write ("dc", AudioFile::wav16, VekoTest::constant (48000, 3000, 0.5f)), plain, false));
    const double end = 3000 * deviceSampleRate / 48000.0;
    for (int i = 50; i < (int) end - 20; ++i)
        ASSERT_NEAR (dc[(size_t) i], 16383.5, 16383.5 * 0.01) << i;
    for (int i = (int) end + 20; i < clickLength; ++i)
        ASSERT_NEAR (dc[(size_t) i], 0, 16383.5 * 0.01) << i;

    // An impulse lands at its time.
    const auto click = samplesOf (prepareClick (write ("impulse", AudioFile::wav16, VekoTest::impulse (44100, 4000, 2000)), plain, false));
    const auto loudest = std::max_element (click.begin(), click.end(), [] (int a, int b) { return std::abs (a) < std::abs (b); });
    EXPECT_NEAR (loudest - click.begin(), 2000 * deviceSampleRate / 44100.0, 4.0);
}

TEST_F (ClickPreparationTest, TrimmingIsNeededAboveOneSlotAtTheChosenRate)
{
    struct Case
    {
        double rate;
        bool resample;
        int length;
        bool needsTrim;
    };
    const Case cases[] = {
        { 48000, true, 6160, false },
        { 48000, true, 6161, true },
        { 48000, false, 4096, false },
        { 48000, false, 4097, true },
        { 44100, true, 5659, false },
        { 44100, true, 5660, true },
        { 22050, true, 2829, false },
        { 22050, true, 2830, true },
    };
    for (const auto& c : cases)
    {
        const auto trace = juce::String (c.rate) + " Hz, " + juce::String (c.length) + (c.resample ? " resampled" : " as is");
        const auto file = write ("limit", AudioFile::wav16, VekoTest::sine (c.rate, c.length, 500.0, 0.5f));
        ASSERT_FALSE (HasFatalFailure());
        const auto o = options (c.resample, true, true, true);

        const auto unconfirmed = prepareClick (file, o, false);
        EXPECT_EQ (unconfirmed.needsTrim, c.needsTrim) << trace;
        EXPECT_EQ (unconfirmed.sound->loaded, ! c.needsTrim) << trace;
        EXPECT_TRUE (unconfirmed.sound->loadMessage.isEmpty()) << trace;
        if (c.needsTrim)
        {
            const auto s = samplesOf (unconfirmed);
            EXPECT_TRUE (std::all_of (s.begin(), s.end(), [] (int v) { return v == 0; })) << trace << ": decoded without consent";
        }

        const auto confirmed = prepareClick (file, o, true);
        EXPECT_EQ (confirmed.needsTrim, c.needsTrim) << trace;
        EXPECT_TRUE (confirmed.sound->loaded) << trace;
    }
}

TEST_F (ClickPreparationTest, EveryOfferedFormatDecodes)
{
    // A 1 kHz tone at 48 kHz: 48 samples a period, half scale.
    const auto tone = VekoTest::sine (48000, 4096, 1000.0, 0.5f);
    std::vector<int> expected (clickLength, 0);
    for (int i = 0; i < clickLength - 1; ++i)
        expected[(size_t) i] = (int) std::round (std::lround (tone.channels[0][(size_t) i] * 32768.0) / 32768.0 * 32767);

    const auto plain = options (false, false, false, false);
    for (auto format : { AudioFile::wav16, AudioFile::wav24, AudioFile::wavFloat, AudioFile::aiff, AudioFile::flac })
    {
        Signal exact = tone;
        for (auto& v : exact.channels[0])
            v = (float) std::lround (v * 32768.0) / 32768.0f;
        const auto file = write ("tone", format, exact);
        ASSERT_FALSE (HasFatalFailure());
        const auto prepared = prepareClick (file, plain, false);
        ASSERT_TRUE (prepared.sound->loaded) << file.getFileName() << ": " << prepared.sound->loadMessage;
        EXPECT_EQ (samplesOf (prepared), expected) << file.getFileName();
    }

    // Lossy files: the encoders delay and colour the tone, but keep its pitch and level.
    for (auto format : { AudioFile::ogg, AudioFile::mp3 })
    {
        const auto file = write ("long-tone", format, VekoTest::sine (48000, 9600, 1000.0, 0.5f));
        ASSERT_FALSE (HasFatalFailure());
        const auto prepared = prepareClick (file, plain, true);
        ASSERT_TRUE (prepared.sound->loaded) << file.getFileName() << ": " << prepared.sound->loadMessage;
        const auto s = samplesOf (prepared);
        EXPECT_NEAR (period (s, 2000, 4000), 48.0, 0.05) << file.getFileName();
        const auto peak = *std::max_element (s.begin() + 2000, s.begin() + 4000);
        EXPECT_NEAR (peak, 16384, 16384 * 0.1) << file.getFileName();
    }
}

TEST_F (ClickPreparationTest, StereoFilesGiveTheirFirstChannel)
{
    Signal stereo = VekoTest::constant (44100, clickLength, 0.25f);
    stereo.channels.push_back (VekoTest::sine (44100, clickLength, 300.0, 0.9f).channels[0]);
    for (auto format : { AudioFile::wav16, AudioFile::flac })
    {
        const auto file = write ("stereo", format, stereo);
        ASSERT_FALSE (HasFatalFailure());
        const auto s = samplesOf (prepareClick (file, options (false, false, false, false), false));
        EXPECT_TRUE (std::all_of (s.begin(), s.end() - 1, [] (int v) { return v == 8192; })) << file.getFileName();
        EXPECT_EQ (s.back(), 0);
    }
}

TEST_F (ClickPreparationTest, SilenceStaysSilentThroughNormalizing)
{
    const auto file = write ("silence", AudioFile::wav16, VekoTest::constant (22050, 1000, 0.0f));
    ASSERT_FALSE (HasFatalFailure());
    for (bool resample : { false, true })
    {
        const auto prepared = prepareClick (file, options (resample, true, true, true), false);
        ASSERT_TRUE (prepared.sound->loaded);
        std::array<std::int16_t, clickLength> samples {};
        std::copy_n (prepared.sound->samples.get(), clickLength, samples.begin());
        EXPECT_EQ (VekoConfig::clickStateOf (samples), VekoConfig::ClickState::silent);
    }
}

TEST_F (ClickPreparationTest, FailuresNameTheirCause)
{
    const auto missing = folder.getChildFile ("missing.wav");
    const auto garbage = folder.getChildFile ("noise.wav");
    juce::MemoryBlock bytes (5000);
    juce::Random random (7);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (garbage.replaceWithData (bytes.getData(), bytes.getSize()));

    const std::pair<juce::File, juce::String> cases[] = {
        { juce::File(), "File '' does not exist" },
        { missing, "File '" + missing.getFullPathName() + "' does not exist" },
        { folder, "'" + folder.getFullPathName() + "' is a folder, not an audio file." },
        { garbage, "Failed to open the audio file - unsupported format" },
    };
    for (const auto& [file, text] : cases)
        for (bool confirmed : { false, true })
        {
            const auto prepared = prepareClick (file, {}, confirmed);
            EXPECT_FALSE (prepared.needsTrim) << text;
            EXPECT_FALSE (prepared.sound->loaded) << text;
            EXPECT_EQ (prepared.sound->loadMessage, text);
        }
}

// Damaged and hostile headers, each as small as it can be.
juce::MemoryBlock riffWave (int format, int channels, int rate, int bits, const juce::MemoryBlock& chunks)
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort ((short) format);
    fmt.writeShort ((short) channels);
    fmt.writeInt (rate);
    // The byte rate wraps as the 32-bit field of a hostile header does.
    fmt.writeInt ((int) (std::uint32_t) ((std::int64_t) rate * channels * bits / 8));
    fmt.writeShort ((short) (channels * bits / 8));
    fmt.writeShort ((short) bits);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + (int) fmt.getDataSize() + (int) chunks.getSize());
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int) fmt.getDataSize());
    out << fmt.getMemoryBlock() << chunks;
    return out.getMemoryBlock();
}

juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, int declaredSize = -1)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt (declaredSize < 0 ? (int) body.getSize() : declaredSize);
    out << body;
    return out.getMemoryBlock();
}

juce::MemoryBlock zeros (size_t size)
{
    return juce::MemoryBlock (size, true);
}

// 2,000 channels of 32 bits: 8,000 bytes a frame, one frame of data.
juce::MemoryBlock twoThousandChannels()
{
    return riffWave (1, 2000, 44100, 32, chunk ("data", zeros (8000)));
}

juce::MemoryBlock hugeRate()
{
    return riffWave (1, 1, 2147483647, 16, chunk ("data", zeros (2)));
}

// A sampler chunk that claims 26.5 million loops (637 MB) in a 118-byte file.
juce::MemoryBlock samplerClaim()
{
    juce::MemoryOutputStream smpl;
    for (int field = 0; field < 7; ++field)
        smpl.writeInt (0);
    smpl.writeInt (26542080);
    smpl.writeInt (0);
    smpl.writeRepeatedByte (0, 24);
    juce::MemoryOutputStream chunks;
    chunks << chunk ("smpl", smpl.getMemoryBlock()) << chunk ("data", zeros (6));
    return riffWave (1, 1, 44100, 16, chunks.getMemoryBlock());
}

// 4-bit samples and no sound chunk, 38 bytes.
juce::MemoryBlock fourBitAiff()
{
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (100);
    comm.writeShortBigEndian (4);
    const std::uint8_t rate44100[] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    comm.write (rate44100, sizeof (rate44100));

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + 8 + 18);
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out << comm.getMemoryBlock();
    return out.getMemoryBlock();
}

// Nobody holds the pipe open for reading: a writer that does not wait finds no reader.
bool openedForReading (const juce::File& pipe)
{
    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
    return fd >= 0 || errno != ENXIO;
}

TEST_F (ClickPreparationTest, HostileFilesAreRefusedBeforeTheyAreDecoded)
{
    const juce::String refused = "Failed to open the audio file - unsupported format";
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String failure; // empty: a sound
    } cases[] = {
        { "2000-channels.wav", twoThousandChannels(), refused },
        { "one-damaged-channel-byte.wav", riffWave (1, 0x102, 48000, 24, chunk ("data", zeros (774))), refused },
        { "2147483647-hz.wav", hugeRate(), refused },
        { "400-hz.wav", riffWave (1, 1, 400, 16, chunk ("data", zeros (2))), refused },
        { "4-bit-no-sound.aiff", fourBitAiff(), refused },
        { "data-past-the-end.wav", riffWave (1, 1, 44100, 16, chunk ("data", zeros (4), 0x7FFFFFF0)), {} },
        { "637-mb-sampler-chunk.wav", samplerClaim(), {} },
        { "tag-alone.mp3", juce::MemoryBlock ("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10), refused },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        for (bool confirmed : { false, true })
        {
            const auto prepared = prepareClick (file, {}, confirmed);
            EXPECT_EQ (prepared.sound->loadMessage, c.failure);
            EXPECT_EQ (prepared.sound->loaded, c.failure.isEmpty());
        }
    }
    EXPECT_EQ (fourBitAiff().getSize(), 38u);
    EXPECT_EQ (samplerClaim().getSize(), 118u);
    EXPECT_EQ (hugeRate().getSize(), 46u);

    // A pipe named like an audio file is refused without being opened to read.
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (bool confirmed : { false, true })
    {
        const auto prepared = prepareClick (pipe, {}, confirmed);
        EXPECT_EQ (prepared.sound->loadMessage, refused);
        EXPECT_FALSE (prepared.needsTrim);
        EXPECT_FALSE (openedForReading (pipe));
    }
    EXPECT_EQ (prepareClick (juce::File ("/dev/zero"), {}, true).sound->loadMessage, refused);
}

TEST (BoundedRunTest, StuckWorkNoLongerHoldsItsCaller)
{
    // Opening a pipe for reading waits for a writer: the work is stuck until the test opens one.
    const auto pipe = VekoTest::temporaryHome().getNonexistentChildFile ("stuck", ".wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto path = pipe.getFullPathName().toStdString();
    const auto stuck = [path] (const std::atomic<bool>& stop) {
        const int fd = ::open (path.c_str(), O_RDONLY);
        if (fd >= 0)
            ::close (fd);
        return stop.load();
    };
    const auto release = [&path] {
        const int fd = ::open (path.c_str(), O_WRONLY);
        ASSERT_GE (fd, 0);
        ::close (fd);
    };

    // Given up at its time limit, and at once when the caller is told to stop.
    EXPECT_FALSE (VekoConfig::runBounded<bool> (stuck, std::chrono::milliseconds (100), {}).has_value());
    release();
    std::atomic<bool> closing { true };
    EXPECT_FALSE (VekoConfig::runBounded<bool> (stuck, std::chrono::hours (1), [&closing] { return closing.load(); }).has_value());
    release();

    // Work that ends gives its result, and ran with its stop flag clear.
    const auto done = VekoConfig::runBounded<bool> ([] (const std::atomic<bool>& stop) { return ! stop.load(); },
                                                    std::chrono::hours (1), [] { return false; });
    ASSERT_TRUE (done.has_value());
    EXPECT_TRUE (*done);
    pipe.deleteFile();
}

// Ten preparations in a row of a file whose reads never return: the first is
// given up at its limit with a text of its own, the nine after it are refused
// at once with theirs, without waiting for it, and at most one decode (one
// thread, one descriptor of the file) is alive the whole time. Once the
// stalled read returns, the next preparation decodes as usual.
TEST_F (ClickPreparationTest, TenDecodesOnAStalledMediumLeaveAtMostOneDecodeAlive)
{
    const auto file = write ("slow share.wav", AudioFile::wav16, VekoTest::sine (48000.0, 2000, 440.0, 0.5f));
    VekoTest::StalledMedium medium;

    const auto threadsBefore = VekoTest::StalledMedium::entriesOf ("/proc/self/task");
    const auto descriptorsBefore = VekoTest::StalledMedium::entriesOf ("/proc/self/fd");
    // A healthy decode first, whose thread has left before the medium stalls.
    ASSERT_TRUE (prepareClick (file, {}, true).sound->loaded);
    ASSERT_TRUE (VekoTest::StalledMedium::threadsAtMost (threadsBefore));

    ASSERT_TRUE (medium.stall());
    // The first is given up at a short limit. The others get an hour, and
    // count how often they are asked whether to stop: a preparation that
    // waits for the first asks every 50 ms, one refused at once asks once or
    // twice. While the medium stalls, only giving up or refusing ends a call.
    constexpr std::chrono::milliseconds firstLimit { 300 };
    int mostThreads = 0, mostDescriptors = 0, mostAsks = 0;
    double longest = 0.0;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        int asks = 0;
        const auto limit = i == 0 ? firstLimit : std::chrono::milliseconds (std::chrono::hours (1));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // A preparation that waits is stopped at its eleventh ask, so that it fails here at once.
        const std::function<bool()> askedToStop = [&asks] { return ++asks > 10; };
        const auto prepared = prepareClick (file, {}, true, i == 0 ? std::function<bool()> {} : askedToStop, limit);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (i == 0)
        {
            EXPECT_GE (elapsed, (double) firstLimit.count());
        }
        else
        {
            longest = std::max (longest, elapsed);
            mostAsks = std::max (mostAsks, asks);
        }
        EXPECT_FALSE (prepared.sound->loaded);
        EXPECT_EQ (prepared.sound->loadMessage,
                   i == 0 ? VekoConfig::clickTookTooLongText : VekoConfig::previousClickStillReadingText);
        mostThreads = std::max (mostThreads, VekoTest::StalledMedium::entriesOf ("/proc/self/task") - threadsBefore);
        mostDescriptors = std::max (mostDescriptors, VekoTest::StalledMedium::entriesOf ("/proc/self/fd") - descriptorsBefore);
    }
    std::cout << "[ measure  ] ten preparations on a stalled medium: at most " << mostThreads << " extra thread(s) and "
              << mostDescriptors << " extra descriptor(s); the longest refusal took " << juce::roundToInt (longest)
              << " ms and asked " << mostAsks << " time(s) whether to stop" << std::endl;
    EXPECT_LE (mostThreads, 1);
    EXPECT_LE (mostDescriptors, 1);
    EXPECT_LE (mostAsks, 2);

    // The medium answers again: the given-up decode ends, and the next one runs.
    medium.release();
    ASSERT_TRUE (VekoTest::StalledMedium::threadsAtMost (threadsBefore)) << "the given-up decode did not end";
    const auto prepared = prepareClick (file, {}, true, {}, std::chrono::milliseconds (5000));
    EXPECT_TRUE (prepared.sound->loaded) << prepared.sound->loadMessage;
    // A decode thread leaves the process list a moment after it gave its result.
    EXPECT_TRUE (VekoTest::StalledMedium::threadsAtMost (threadsBefore)) << "a decode thread outlived its decode";
}

TEST_F (ClickPreparationTest, NonFiniteSamplesCountAsSilence)
{
    auto poisoned = VekoTest::sine (48000, 4096, 700.0, 0.6f);
    auto clean = poisoned;
    const std::pair<int, float> bad[] = { { 100, std::numeric_limits<float>::quiet_NaN() },
                                          { 1500, std::numeric_limits<float>::infinity() },
                                          { 3000, -std::numeric_limits<float>::infinity() } };
    for (const auto& [at, value] : bad)
    {
        poisoned.channels[0][(size_t) at] = value;
        clean.channels[0][(size_t) at] = 0.0f;
    }
    const auto poisonedFile = write ("poisoned", AudioFile::wavFloat, poisoned);
    const auto cleanFile = write ("clean", AudioFile::wavFloat, clean);
    ASSERT_FALSE (HasFatalFailure());

    for (bool resample : { false, true })
    {
        const auto o = options (resample, true, true, true);
        const auto got = prepareClick (poisonedFile, o, false);
        ASSERT_TRUE (got.sound->loaded);
        EXPECT_EQ (samplesOf (got), samplesOf (prepareClick (cleanFile, o, false))) << "resample " << resample;
    }

    // A subnormal peak scales the sound to infinity: it still lands on full scale, and its silence on 0.
    Signal faint = VekoTest::constant (48000, 100, 0.0f);
    faint.channels[0][10] = 1.0e-41f;
    faint.channels[0][20] = -1.0e-41f;
    const auto s = samplesOf (prepareClick (write ("faint", AudioFile::wavFloat, faint), options (false, true, false, false), false));
    EXPECT_EQ (s[10], 32767);
    EXPECT_EQ (s[20], -32767);
    EXPECT_EQ (std::count (s.begin(), s.end(), 0), clickLength - 2);
}

// Only the first part of a long file is decoded: preparing ten seconds reads
// about as many bytes as preparing one, where a whole decode reads all of it.
namespace CountedReads
{
std::atomic<std::int64_t> bytes { 0 };

ssize_t read (int fd, void* buffer, size_t count, off_t offset)
{
    const auto got = ::pread (fd, buffer, count, offset);
    if (got > 0)
        bytes += got;
    return got;
}
}

TEST_F (ClickPreparationTest, PreparingTheFirstPartDoesNotGrowWithTheFile)
{
    const auto stereo = [] (int frames) {
        Signal signal = VekoTest::sine (48000, frames, 440.0, 0.5f);
        signal.channels.push_back (VekoTest::sine (48000, frames, 550.0, 0.5f).channels[0]);
        return signal;
    };
    const auto oneSecond = stereo (48000), tenSeconds = stereo (480000);
    const auto bytesRead = [] (const juce::File& chosen) {
        CountedReads::bytes = 0;
        VekoConfig::chosenFileRead() = &CountedReads::read;
        const auto prepared = prepareClick (chosen, {}, true);
        VekoConfig::chosenFileRead() = &::pread;
        EXPECT_TRUE (prepared.sound->loaded && prepared.needsTrim);
        return CountedReads::bytes.load();
    };

    for (auto format : { AudioFile::wav16, AudioFile::flac, AudioFile::mp3 })
    {
        const auto shorter = write ("one-second", format, oneSecond);
        const auto file = write ("ten-seconds", format, tenSeconds);
        ASSERT_FALSE (HasFatalFailure());
        const auto one = bytesRead (shorter), ten = bytesRead (file);
        std::cout << "[ measure  ] preparing the first part of " << file.getFileName() << " (48 kHz stereo, "
                  << file.getSize() << " bytes) reads " << ten << " bytes; of one second, " << one << std::endl;
        EXPECT_LT (ten, file.getSize() / 4);
        EXPECT_LE (ten, one + 8192);
    }
}
}
