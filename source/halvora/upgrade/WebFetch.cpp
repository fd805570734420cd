#include "WebFetch.h"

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
}

std::unique_ptr<juce::InputStream> openWebStream (const juce::URL& url, const juce::URL::InputStreamOptions& options)
{
    using namespace WebFetchDetail;

    auto current = url;
    auto handling = options.getParameterHandling();
    auto requestCommand = options.getHttpRequestCmd();

    for (int redirects = 0;; ++redirects)
    {
        int status = 0;
        juce::StringPairArray headers;
        auto stream = current.createInputStream (juce::URL::InputStreamOptions (handling)
                                                     .withExtraHeaders (options.getExtraHeaders())
                                                     .withConnectionTimeoutMs (options.getConnectionTimeoutMs())
                                                     .withHttpRequestCmd (requestCommand)
                                                     .withProgressCallback (options.getProgressCallback())
                                                     .withNumRedirectsToFollow (0)
                                                     .withStatusCode (&status)
                                                     .withResponseHeaders (&headers));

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

FetchTimeLimits& fetchTimeLimits()
{
    static FetchTimeLimits limits;
    return limits;
}

bool readBody (juce::InputStream& stream, juce::MemoryBlock& block, juce::int64 cap,
               const std::function<bool()>& shouldStop, double deadlineMs, int stallMs)
{
    // The framework's curl stream waits for a whole piece before it returns, so
    // a trickling server is read in small pieces to keep a stop request short;
    // each piece also moves the rest of the stream's buffer, so a fast server is
    // read in pieces that grow with it.
    constexpr int smallestPiece = 64, largestPiece = 4096;
    block.reset();
    juce::MemoryOutputStream out (block, false);
    char buffer[largestPiece];
    int piece = smallestPiece;

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    auto lastPieceMs = now();

    while (out.getDataSize() <= (size_t) cap)
    {
        if ((shouldStop && shouldStop()) || (deadlineMs > 0.0 && now() > deadlineMs))
            return false;

        const auto wanted = (int) juce::jmin ((juce::int64) piece, cap + 1 - (juce::int64) out.getDataSize());
        const auto got = stream.read (buffer, wanted);
        if (got <= 0)
            break;
        const auto tookMs = now() - lastPieceMs;
        if (stallMs > 0 && tookMs > stallMs)
            return false;
        piece = tookMs < 20.0 ? juce::jmin (piece * 2, largestPiece) : smallestPiece;
        lastPieceMs = now();
        out.write (buffer, (size_t) got);
    }

    out.flush();
    return true;
}

juce::String fetchFirmwareData (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap)
{
    return fetchFirmwareDataUnlessStopped (url, block, cap, {});
}

FetchFunction fetchUnlessStopped (std::function<bool()> shouldStop)
{
    return [shouldStop = std::move (shouldStop)] (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap) {
        return fetchFirmwareDataUnlessStopped (url, block, cap, shouldStop);
    };
}

juce::String fetchFirmwareDataUnlessStopped (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap,
                                             const std::function<bool()>& shouldStop)
{
    block.reset();
    const auto& limits = fetchTimeLimits();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limits.timeLimitMs (cap);

    int status = 0;
    const auto stream = openWebStream (juce::URL (url),
                                       juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                           .withConnectionTimeoutMs (5000)
                                           .withNumRedirectsToFollow (3)
                                           .withStatusCode (&status));

    if (stream == nullptr || status < 200 || status > 299)
        return fetchAccessFailureText;

    const auto announced = stream->getTotalLength();

    if (cap <= 0 || announced > cap)
        return fetchTooLargeText;

    // The framework's stream ends a transfer slower than 100 bytes a second over
    // its connection time-out; the limits also hold where a stream does not.
    if (! readBody (*stream, block, cap, shouldStop, deadline, limits.stallMs))
    {
        block.reset();
        return fetchAccessFailureText;
    }
    const auto received = (juce::int64) block.getSize();

    const auto* web = dynamic_cast<juce::WebInputStream*> (stream.get());
    const auto failure = (web != nullptr && web->isError())                            ? fetchAccessFailureText
                         : received > cap                                              ? fetchTooLargeText
                         : (received == 0 || (announced > 0 && received != announced)) ? fetchAccessFailureText
                                                                                       : "";
    if (*failure != 0)
        block.reset();

    return failure;
}
}
