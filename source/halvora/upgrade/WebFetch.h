#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace Halvora
{
// Size caps of the firmware downloads, in bytes.
namespace FetchCap
{
inline constexpr juce::int64 releaseList = 1048576;
inline constexpr juce::int64 customListing = 2097152;
inline constexpr juce::int64 image = 4194304; // release images, custom and local firmware files
}

inline constexpr const char* fetchAccessFailureText =
    "Cannot access the firmware server from this tool. Check your internet connection and try again.";
inline constexpr const char* fetchTooLargeText = "The firmware server response is too large.";

// The download primitive as a value: (URL, block to fill, size cap) -> empty
// text on success, else the failure text.
using FetchFunction = std::function<juce::String (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap)>;

// How long a firmware fetch may run. It fails with the access text when a small
// piece of the body takes longer than stallMs to arrive, or when the request
// runs past timeLimitMs for its cap: an allowance for connecting and redirects,
// plus the cap at the slowest rate worth waiting for (16 KiB/s: 94 s for a
// release list, 158 s for the custom listing, 286 s for an image).
struct FetchTimeLimits
{
    int stallMs = 10000;
    int connectingMs = 30000;
    int slowestBytesPerSecond = 16384;

    double timeLimitMs (juce::int64 cap) const
    {
        return connectingMs + 1000.0 * (double) cap / (double) slowestBytesPerSecond;
    }
};

// The limits every firmware fetch uses; tests shorten them.
FetchTimeLimits& fetchTimeLimits();

// GET of an absolute URL: 5000 ms connection time-out, at most 3 redirects,
// status 200-299 only, the body bounded by the cap (checked against the
// announced length before reading and against what arrives while reading)
// and by fetchTimeLimits. On failure the block is left empty.
juce::String fetchFirmwareData (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap);

// The same request for a job that may be told to stop: the body is read in
// small pieces and shouldStop is asked between them, so a server that trickles
// its answer holds the caller for one piece at most. A stopped fetch fails with
// the access text.
juce::String fetchFirmwareDataUnlessStopped (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap,
                                             const std::function<bool()>& shouldStop);

// fetchFirmwareDataUnlessStopped as a FetchFunction.
FetchFunction fetchUnlessStopped (std::function<bool()> shouldStop);

// Reads a body into block, at most cap + 1 bytes (one past the cap tells an
// oversize body), in small pieces with shouldStop asked between them. Answers
// false when it was told to stop, when the deadline (a
// juce::Time::getMillisecondCounterHiRes time; 0 for none) passed, or when a
// piece took longer than stallMs (0 for no limit) to arrive.
bool readBody (juce::InputStream& stream, juce::MemoryBlock& block, juce::int64 cap,
               const std::function<bool()>& shouldStop, double deadlineMs = 0.0, int stallMs = 0);

// Like juce::URL::createInputStream, but follows the redirects itself (at most
// options.getNumRedirectsToFollow()) so that one leaving the request's own
// scheme is refused: every release build talks https, and a redirect off it
// gets no stream. POST data is kept for 307 and 308 only, as browsers and curl do.
// The status code and response headers reported are those of the last answer.
std::unique_ptr<juce::InputStream> openWebStream (const juce::URL& url, const juce::URL::InputStreamOptions& options);
}
