#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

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

// How long a firmware fetch may run, passed with each request (the defaults are
// the production values). A request fails with the access text when
// - connecting, TLS, the header block and every redirect together take longer
//   than connectingMs,
// - no byte of the body arrives for stallMs (whatever the size of the reads),
// - or the whole request runs past timeLimitMs for its cap: the allowance for
//   connecting plus the cap at the slowest rate worth waiting for (16 KiB/s:
//   94 s for a release list, 158 s for the custom listing, 286 s for an image).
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

// How often a watched request looks at its stop, its deadlines and its bytes.
inline constexpr int fetchWatchIntervalMs = 10;

// Watches one request from a thread of its own: when shouldStop answers true,
// a deadline of FetchTimeLimits passes or the body stalls, it cancels the
// framework's web stream that the request is waiting on (juce::WebInputStream::
// cancel, which also ends a wait in connect, TLS or the headers), so a request
// ends within about a second of any of them, in every phase. Made and ended on
// the thread that makes the request.
class RequestWatch
{
public:
    RequestWatch (std::function<bool()> shouldStop, const FetchTimeLimits& limits, juce::int64 cap);
    ~RequestWatch();

    RequestWatch (const RequestWatch&) = delete;
    RequestWatch& operator= (const RequestWatch&) = delete;

    // The stream the request now waits on (nullptr: none). A stream is detached
    // before it is destroyed.
    void attach (juce::WebInputStream* stream);

    // The header block has arrived: from now on the body's bytes are watched.
    void bodyStarted();

    // The watch ended the request (stop, deadline or stall).
    bool ended() const { return fired.load(); }

private:
    void run();

    std::function<bool()> shouldStop;
    const double connectDeadlineMs, deadlineMs;
    const int stallMs;

    std::mutex lock;
    std::condition_variable wake;
    bool quit = false;
    bool inBody = false;
    juce::WebInputStream* stream = nullptr;
    juce::int64 lastPosition = -1;
    double lastByteMs = 0.0;
    std::atomic<bool> fired { false };
    const pthread_t requester;
    std::thread thread;
};

// GET of an absolute URL: 5000 ms connection time-out, at most 3 redirects,
// status 200-299 only, the body bounded by the cap (checked against the
// announced length before reading and against what arrives while reading)
// and by the production FetchTimeLimits. On failure the block is left empty.
juce::String fetchFirmwareData (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap);

// The same request for a job that may be told to stop, with the limits given:
// a stop ends it in any phase within about a second. A stopped fetch fails
// with the access text.
juce::String fetchFirmwareDataUnlessStopped (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap,
                                             const std::function<bool()>& shouldStop,
                                             const FetchTimeLimits& limits = {});

// fetchFirmwareDataUnlessStopped as a FetchFunction.
FetchFunction fetchUnlessStopped (std::function<bool()> shouldStop, FetchTimeLimits limits = {});

// Reads a body into block, at most cap + 1 bytes (one past the cap tells an
// oversize body), sized once on the stream's announced length. Answers false when the watch ended the request (a stop, a
// deadline or a stall) or the stream reported an error.
bool readBody (juce::InputStream& stream, juce::MemoryBlock& block, juce::int64 cap, const RequestWatch& watch);

// Like juce::URL::createInputStream, but follows the redirects itself (at most
// options.getNumRedirectsToFollow()) so that one leaving the request's own
// scheme is refused: every release build talks https, and a redirect off it
// gets no stream. POST data is kept for 307 and 308 only, as browsers and curl do.
// The status code and response headers reported are those of the last answer.
// With a watch, each stream is attached to it while it connects, so a stop or
// a deadline ends the wait; the stream returned stays attached.
std::unique_ptr<juce::InputStream> openWebStream (const juce::URL& url, const juce::URL::InputStreamOptions& options,
                                                  RequestWatch* watch = nullptr);
}
