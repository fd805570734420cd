// The click road as the window takes it: the input, after its first byte, is
// the audio file the user picked; the first byte sets the four options and
// whether the user confirmed trimming. Whatever the file holds, the road ends
// in a sound or a failure text, in bounded time and with bounded memory.
#include "FuzzCheck.h"

#include <config/ClickPreparation.h>

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace
{
// Far above what any file needs (decoders, the resampler and the click take a
// few MiB), far below what the faults this guards against took (0.5 to 16 GB).
constexpr std::int64_t heapLimit = 64 * 1024 * 1024;
// Far above what any file takes, below the fuzzer's own time-out.
constexpr auto timeLimit = std::chrono::seconds (5);

// The heap in use by every thread, and its peak since the input began.
std::atomic<std::int64_t> heapInUse { 0 };
std::atomic<std::int64_t> heapPeak { 0 };

void counted (const volatile void*, std::size_t size)
{
    const auto now = heapInUse += (std::int64_t) size;
    auto peak = heapPeak.load();
    while (now > peak && ! heapPeak.compare_exchange_weak (peak, now))
    {
    }
}

void released (const volatile void* pointer)
{
    heapInUse -= (std::int64_t) __sanitizer_get_allocated_size (const_cast<const void*> (pointer));
}

juce::File folder;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    folder = juce::File::createTempFile ("click-fuzz");
    folder.createDirectory();
    __sanitizer_install_malloc_and_free_hooks (counted, released);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    const VekoConfig::ClickOptions options { (data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0,
                                             (data[0] & 8) != 0 };
    const bool confirmed = (data[0] & 16) != 0;
    const auto file = folder.getChildFile ("picked.wav");
    if (size == 1)
        FUZZ_CHECK (file.deleteFile() && file.create());
    else
        FUZZ_CHECK (file.replaceWithData (data + 1, size - 1));

    const auto heapBefore = heapInUse.load();
    heapPeak = heapBefore;
    const auto start = std::chrono::steady_clock::now();
    const auto prepared = VekoConfig::prepareClick (file, options, confirmed);
    FUZZ_CHECK (std::chrono::steady_clock::now() - start < timeLimit);
    FUZZ_CHECK (heapPeak.load() - heapBefore < heapLimit);

    const auto& sound = *prepared.sound;
    const auto* samples = sound.samples.get();
    const auto count = Halvora::AudioClickProcessor::sampleCount;
    if (sound.loaded)
    {
        FUZZ_CHECK (sound.loadMessage.isEmpty());
        FUZZ_CHECK (! prepared.needsTrim || confirmed);
        FUZZ_CHECK (samples[count - 1] == 0);
        FUZZ_CHECK (std::all_of (samples, samples + count, [] (std::int16_t s) { return s >= -32767; }));
    }
    else
    {
        // A trim review or a refusal: nothing decoded either way.
        FUZZ_CHECK (std::all_of (samples, samples + count, [] (std::int16_t s) { return s == 0; }));
        if (sound.loadMessage.isEmpty())
            FUZZ_CHECK (prepared.needsTrim && ! confirmed);
        else
            FUZZ_CHECK (sound.loadMessage == "Failed to open the audio file - unsupported format"
                        || sound.loadMessage == "The audio file has no audio channels!");
    }
    return 0;
}
