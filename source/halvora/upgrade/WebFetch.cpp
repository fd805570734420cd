#include "WebFetch.h"

#include <csignal>
#include <pthread.h>

namespace Halvora
{
namespace WebFetchDetail
{
bool isFollowedRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasScheme (const juce::String& location)
{
    const auto colon = location.indexOfChar (':');
    if (colon <= 0 || ! juce::CharacterFunctions::isLetter (location[0]))
        return false;

    for (int i = 1; i < colon; ++i)
        if (! (juce::CharacterFunctions::isLetterOrDigit (location[i]) || location[i] == '+' || location[i] == '-' || location[i] == '.'))
            return false;

    return true;
}

// The absolute address a Location header names, relative to the answered URL.
juce::String resolveLocation (const juce::URL& base, const juce::String& location)
{
    if (hasScheme (location))
        return location;

    const auto baseText = base.toString (false);
    const auto schemeEnd = baseText.indexOf ("://");

    if (location.startsWith ("//"))
        return baseText.substring (0, schemeEnd + 1) + location;

    const auto pathStart = baseText.indexOfChar (schemeEnd + 3, '/');
    const auto origin = pathStart < 0 ? baseText : baseText.substring (0, pathStart);

    if (location.startsWithChar ('/'))
        return origin + location;

    const auto path = pathStart < 0 ? juce::String ("/") : baseText.substring (pathStart);
    return origin + path.upToLastOccurrenceOf ("/", true, false) + location;
}

// One hop of a request, as juce::URL::createInputStream makes it, but with the
// stream attached to the watch while it connects.
std::unique_ptr<juce::InputStream> openOneHop (const juce::URL& url, const juce::URL::InputStreamOptions& options,
                                               RequestWatch* watch)
{
    if (url.isLocalFile())
        return url.createInputStream (options);

    const auto usePost = options.getParameterHandling() == juce::URL::ParameterHandling::inPostData;
    auto stream = std::make_unique<juce::WebInputStream> (url, usePost);

    if (options.getExtraHeaders().isNotEmpty())
        stream->withExtraHeaders (options.getExtraHeaders());
    if (options.getConnectionTimeoutMs() != 0)
        stream->withConnectionTimeout (options.getConnectionTimeoutMs());
    if (options.getHttpRequestCmd().isNotEmpty())
        stream->withCustomRequestCommand (options.getHttpRequestCmd());
    stream->withNumRedirectsToFollow (options.getNumRedirectsToFollow());

    struct ProgressCaller : public juce::WebInputStream::Listener
    {
        explicit ProgressCaller (std::function<bool (int, int)> f) : callback (std::move (f)) {}
        bool postDataSendProgress (juce::WebInputStream&, int sent, int total) override { return callback (sent, total); }
        std::function<bool (int, int)> callback;
    };
    std::unique_ptr<ProgressCaller> progress;
    if (auto callback = options.getProgressCallback())
        progress = std::make_unique<ProgressCaller> (callback);

    if (watch != nullptr)
        watch->attach (stream.get());

    const auto connected = stream->connect (progress.get());

    if (auto* status = options.getStatusCode())
        *status = connected ? stream->getStatusCode() : 0;
    if (auto* headers = options.getResponseHeaders())
        *headers = stream->getResponseHeaders();

    if (! connected || stream->isError() || (watch != nullptr && watch->ended()))
    {
        if (watch != nullptr)
            watch->attach (nullptr);
        return nullptr;
    }

    return stream;
}
}

namespace
{
// The framework's curl stream waits in select() with curl's own timer as its
// time-out (up to the 5 s connection time-out while connecting), and a cancel
// from another thread does not wake it. A signal does: select() always fails
// with EINTR after a handler ran, whatever SA_RESTART says, and the stream,
// already cancelled, then ends. The handler does nothing; other calls restart.
int wakeSignal()
{
    static const int signal = [] {
        const int number = SIGRTMIN + 6;
        struct sigaction action
        {};
        action.sa_handler = [] (int) {};
        action.sa_flags = SA_RESTART;
        ::sigemptyset (&action.sa_mask);
        ::sigaction (number, &action, nullptr);
        return number;
    }();
    return signal;
}
}

RequestWatch::RequestWatch (std::function<bool()> stop, const FetchTimeLimits& limits, juce::int64 cap)
    : shouldStop (std::move (stop)),
      connectDeadlineMs (juce::Time::getMillisecondCounterHiRes() + limits.connectingMs),
      deadlineMs (juce::Time::getMillisecondCounterHiRes() + limits.timeLimitMs (cap)),
      stallMs (limits.stallMs),
      requester (::pthread_self())
{
    wakeSignal();
    thread = std::thread ([this] { run(); });
}

RequestWatch::~RequestWatch()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        quit = true;
        stream = nullptr;
    }
    wake.notify_all();
    thread.join();
}

void RequestWatch::attach (juce::WebInputStream* newStream)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        stream = newStream;
        lastPosition = -1;
        // A stream attached after the watch fired ends at once.
        if (stream != nullptr && fired.load())
            stream->cancel();
    }
    wake.notify_all();
}

void RequestWatch::bodyStarted()
{
    const std::lock_guard<std::mutex> hold (lock);
    inBody = true;
    lastPosition = -1;
    lastByteMs = juce::Time::getMillisecondCounterHiRes();
}

void RequestWatch::run()
{
    std::unique_lock<std::mutex> hold (lock);

    while (! quit)
    {
        wake.wait_for (hold, std::chrono::milliseconds (fetchWatchIntervalMs));
        if (quit)
            break;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        bool end = (shouldStop && shouldStop()) || now > deadlineMs || (! inBody && now > connectDeadlineMs);

        if (! end && inBody && stream != nullptr && stallMs > 0)
        {
            // The stream's position moves as each byte is handed to the reader,
            // however large the read it waits in: a stall is no new byte, not a slow piece.
            const auto position = stream->getPosition();
            if (position != lastPosition)
            {
                lastPosition = position;
                lastByteMs = now;
            }
            else
                end = now - lastByteMs > stallMs;
        }

        if (end)
        {
            fired = true;
            if (stream != nullptr)
                stream->cancel();
            // Until the request lets go of its stream, its wait is woken.
            while (! quit && stream != nullptr)
            {
                ::pthread_kill (requester, wakeSignal());
                wake.wait_for (hold, std::chrono::milliseconds (fetchWatchIntervalMs));
            }
            return;
        }
    }
}

std::unique_ptr<juce::InputStream> openWebStream (const juce::URL& url, const juce::URL::InputStreamOptions& options,
                                                  RequestWatch* watch)
{
    using namespace WebFetchDetail;

    auto current = url;
    auto handling = options.getParameterHandling();
    auto requestCommand = options.getHttpRequestCmd();

    for (int redirects = 0;; ++redirects)
    {
        int status = 0;
        juce::StringPairArray headers;
        auto stream = openOneHop (current, juce::URL::InputStreamOptions (handling).withExtraHeaders (options.getExtraHeaders()).withConnectionTimeoutMs (options.getConnectionTimeoutMs()).withHttpRequestCmd (requestCommand).withProgressCallback (options.getProgressCallback()).withNumRedirectsToFollow (0).withStatusCode (&status).withResponseHeaders (&headers),
                                  watch);

        if (auto* statusOut = options.getStatusCode())
            *statusOut = status;
        if (auto* headersOut = options.getResponseHeaders())
            *headersOut = headers;

        // A redirect whose Location cannot be read is answered as its status: a failure
        // to callers that want 200-299. (The framework's curl streams lose the first
        // header line of an answer, so a server sending Location first is not followed.)
        const auto location = headers["Location"].trim();

        if (stream == nullptr || ! isFollowedRedirect (status) || location.isEmpty())
            return stream;

        // The next hop's stream replaces this one on the watch.
        if (watch != nullptr)
            watch->attach (nullptr);
        stream.reset();

        // Too many redirects ends the request, as the framework's own following does.
        if (redirects >= options.getNumRedirectsToFollow())
            return nullptr;

        juce::URL next (resolveLocation (current, location));

        if (! next.getScheme().equalsIgnoreCase (url.getScheme()))
            return nullptr;

        if (status == 307 || status == 308)
        {
            // The request is repeated as it was: form parameters sent in the body go along.
            if (handling == juce::URL::ParameterHandling::inPostData)
                for (int i = 0; i < current.getParameterNames().size(); ++i)
                    next = next.withParameter (current.getParameterNames()[i], current.getParameterValues()[i]);

            next = next.withPOSTData (current.getPostDataAsMemoryBlock());
        }
        else
        {
            handling = juce::URL::ParameterHandling::inAddress;
            requestCommand = {};
        }

        current = next;
    }
}

bool readBody (juce::InputStream& stream, juce::MemoryBlock& block, juce::int64 cap, const RequestWatch& watch)
{
    // The watch ends a read that waits too long, so the reads can be large: a
    // fast body costs one copy of each byte, into a body sized once on the
    // announced length.
    constexpr int piece = 16384;
    block.reset();
    juce::MemoryOutputStream out (block, false);
    if (const auto announced = stream.getTotalLength(); announced > 0)
        out.preallocate ((size_t) juce::jmin (announced, cap));
    juce::HeapBlock<char> buffer (piece);

    while (out.getDataSize() <= (size_t) cap && ! watch.ended())
    {
        const auto wanted = (int) juce::jmin ((juce::int64) piece, cap + 1 - (juce::int64) out.getDataSize());
        const auto got = stream.read (buffer.get(), wanted);
        if (got <= 0)
            break;
        out.write (buffer.get(), (size_t) got);
    }

    out.flush();
    const auto* web = dynamic_cast<const juce::WebInputStream*> (&stream);
    return ! watch.ended() && (web == nullptr || ! web->isError());
}

juce::String fetchFirmwareData (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap)
{
    return fetchFirmwareDataUnlessStopped (url, block, cap, {});
}

FetchFunction fetchUnlessStopped (std::function<bool()> shouldStop, FetchTimeLimits limits)
{
    return [shouldStop = std::move (shouldStop), limits] (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap) {
        return fetchFirmwareDataUnlessStopped (url, block, cap, shouldStop, limits);
    };
}

juce::String fetchFirmwareDataUnlessStopped (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap,
                                             const std::function<bool()>& shouldStop, const FetchTimeLimits& limits)
{
    block.reset();
    RequestWatch watch (shouldStop, limits, cap);

    int status = 0;
    const auto stream = openWebStream (juce::URL (url),
                                       juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                           .withConnectionTimeoutMs (5000)
                                           .withNumRedirectsToFollow (3)
                                           .withStatusCode (&status),
                                       &watch);
    const struct Detach
    {
        RequestWatch& watch;
        ~Detach() { watch.attach (nullptr); }
    } detach { watch };

    if (stream == nullptr || status < 200 || status > 299)
        return fetchAccessFailureText;

    const auto announced = stream->getTotalLength();

    if (cap <= 0 || announced > cap)
        return fetchTooLargeText;

    watch.bodyStarted();
    if (! readBody (*stream, block, cap, watch))
    {
        block.reset();
        return fetchAccessFailureText;
    }
    const auto received = (juce::int64) block.getSize();

    const auto failure = received > cap                                                ? fetchTooLargeText
                         : (received == 0 || (announced > 0 && received != announced)) ? fetchAccessFailureText
                                                                                       : "";
    if (*failure != 0)
        block.reset();

    return failure;
}
}
