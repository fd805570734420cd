/*
 * Opens an audio file for a click and presents it as a framework reader. openClickAudioFile checks
 * the path and the opened descriptor, then lets libsndfile parse the file through the callbacks of
 * FileBytes, and refuses formats, channel counts, rates and lengths outside the limits. The
 * resulting SndfileReader owns both the bytes and the libsndfile handle. Both classes keep a
 * reference to the caller's stop flag, which must therefore outlive the reader.
 */
#include "config/ClickAudioFile.h"

#include "config/ChosenFileRead.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VekoConfig
{
namespace
{
// The file's bytes for libsndfile, read at an offset of its own. Nothing is
// read once stop turns true, so a decoder that loops over the file ends.
class FileBytes
{
public:
    FileBytes (int descriptor, std::int64_t size, const std::atomic<bool>& stopFlag)
        : fd (descriptor), length (size), stop (stopFlag)
    {
    }

    // Takes over the descriptor from the constructor on, so nobody else may close it.
    ~FileBytes() { ::close (fd); }

    FileBytes (const FileBytes&) = delete;
    FileBytes& operator= (const FileBytes&) = delete;

    // One table serves every open file, since the object arrives as the last argument of each
    // callback. The write callback takes nothing, as files are opened for reading only.
    static SF_VIRTUAL_IO& callbacks()
    {
        static SF_VIRTUAL_IO io { [] (void* self) { return static_cast<FileBytes*> (self)->length; },
                                  [] (sf_count_t offset, int whence, void* self) {
                                      return static_cast<FileBytes*> (self)->seek (offset, whence);
                                  },
                                  [] (void* data, sf_count_t count, void* self) {
                                      return static_cast<FileBytes*> (self)->read (data, count);
                                  },
                                  [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
                                  [] (void* self) { return static_cast<FileBytes*> (self)->position; } };
        return io;
    }

private:
    sf_count_t seek (sf_count_t offset, int whence)
    {
        const sf_count_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? length
                                                                                   : 0;
        // Tests for overflow before adding, and refuses a target before the start: from position
        // 100, an offset of -150 gives -1 and leaves position as it was. A target past the end is
        // allowed; a read there simply finds no bytes.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
            return -1;
        position = base + offset;
        return position;
    }

    sf_count_t read (void* data, sf_count_t count)
    {
        sf_count_t total = 0;
        while (total < count && ! stop.load())
        {
            const auto got = chosenFileRead().load() (fd, static_cast<char*> (data) + total, (size_t) (count - total), position);
            // A signal interrupted the call before anything was read, so the same range is tried
            // again; other errors and the end of the file end the loop with what was gathered so
            // far.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += got;
            position += got;
        }
        return total;
    }

    int fd;
    sf_count_t length;
    sf_count_t position = 0;
    const std::atomic<bool>& stop;
};

// libsndfile behind the framework's reader, as floats: integer samples come
// scaled to -1..1 the way the framework's readers scale them.
class SndfileReader final : public juce::AudioFormatReader
{
public:
    SndfileReader (std::unique_ptr<FileBytes> source, SNDFILE* file, const SF_INFO& info,
                   const std::atomic<bool>& stopFlag)
        : juce::AudioFormatReader (nullptr, "libsndfile"), bytes (std::move (source)), sndfile (file),
          stop (stopFlag)
    {
        sampleRate = info.samplerate;
        numChannels = (unsigned int) info.channels;
        lengthInSamples = info.frames;
        bitsPerSample = 32;
        // Tells the framework that the int buffers passed to readSamples really hold floats.
        usesFloatingPointData = true;
    }

    // The handle is closed before the member bytes is destroyed, so its callbacks never see a dead
    // object.
    ~SndfileReader() override { sf_close (sndfile); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Consecutive reads skip the seek. A failed seek leaves position at -1, which skips the
        // loop below, yields silence and makes the next call seek again.
        if (startSampleInFile != position)
            position = sf_seek (sndfile, startSampleInFile, SEEK_SET) == startSampleInFile ? startSampleInFile : -1;

        const int channels = (int) numChannels;
        while (numSamples > 0 && position >= 0 && ! stop.load())
        {
            // Works in pieces to keep the buffer small: 2500 frames are read as 1024, 1024 and
            // 452.
            const int frames = std::min (numSamples, chunkFrames);
            interleaved.resize ((size_t) frames * (size_t) channels);
            const auto got = (int) sf_readf_float (sndfile, interleaved.data(), frames);
            if (got <= 0)
                break;

            // A null destination is a channel the caller does not want. Samples lie frame by
            // frame, so in a stereo file the right channel of frame 3 is at 3 * 2 + 1 = 7.
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                    for (int i = 0; i < got; ++i)
                        dest[startOffsetInDestBuffer + i] = interleaved[(size_t) (i * channels + channel)];

            position += got;
            startOffsetInDestBuffer += got;
            numSamples -= got;
        }

        // Past the end, after a damaged frame or once stopped: silence.
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n (destChannels[channel] + startOffsetInDestBuffer, std::max (numSamples, 0), 0);
        return true;
    }

private:
    static constexpr int chunkFrames = 1024;

    std::unique_ptr<FileBytes> bytes;
    SNDFILE* sndfile;
    const std::atomic<bool>& stop;
    // The frame libsndfile will deliver next, or -1 when unknown.
    juce::int64 position = 0;
    std::vector<float> interleaved;
};

// The uncompressed encodings, up to 64-bit float.
bool plainSamples (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return true;
        default: return false;
    }
}

// The formats the file dialog offers, with the encodings they are known for.
bool offered (int format)
{
    // The format word packs container and encoding together, so each is masked out and the pair is
    // judged: WAV with 16-bit PCM passes, WAV with ADPCM does not.
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;
    switch (major)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC: return plainSamples (subtype);
        case SF_FORMAT_OGG: return subtype == SF_FORMAT_VORBIS;
        case SF_FORMAT_MPEG:
            return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II
                   || subtype == SF_FORMAT_MPEG_LAYER_III;
        default: return false;
    }
}

bool withinBounds (const SF_INFO& info)
{
    if (info.channels < 1 || info.channels > maxClickFileChannels)
        return false;
    if (info.samplerate < minClickFileRate || info.samplerate > maxClickFileRate)
        return false;
    // The length limit is in seconds, so the permitted number of frames grows with the rate; an
    // empty file passes.
    return info.frames >= 0 && info.frames <= maxClickFileSeconds * info.samplerate;
}
}

ClickAudioFile openClickAudioFile (const juce::File& file, const std::atomic<bool>& stop)
{
    if (file.isDirectory())
        return { nullptr, "'" + file.getFullPathName() + "' is a folder, not an audio file." };
    if (! file.existsAsFile())
        return { nullptr, "File '" + file.getFullPathName() + "' does not exist" };

    // Opening without waiting, then asking what was opened: a pipe, a device or
    // a socket put in the file's place is never read.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return { nullptr, unsupportedAudioFileText };
    struct stat status
    {};
    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (fd);
        return { nullptr, unsupportedAudioFileText };
    }

    // From here on bytes owns fd, and the returns below close it by destroying bytes.
    auto bytes = std::make_unique<FileBytes> (fd, (std::int64_t) status.st_size, stop);
    SF_INFO info {};
    SNDFILE* sndfile = sf_open_virtual (&FileBytes::callbacks(), SFM_READ, &info, bytes.get());
    if (sndfile == nullptr)
        return { nullptr, unsupportedAudioFileText };

    if (! offered (info.format) || ! withinBounds (info))
    {
        // The handle must go first, while bytes is still alive.
        sf_close (sndfile);
        return { nullptr, info.channels == 0 ? "The audio file has no audio channels!" : unsupportedAudioFileText };
    }

    // Asks for integer samples scaled to the unit range: a 16-bit 16384 arrives as 0.5.
    sf_command (sndfile, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return { std::make_unique<SndfileReader> (std::move (bytes), sndfile, info, stop), {} };
}
}
