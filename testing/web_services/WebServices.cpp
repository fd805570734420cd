/*
 * Runs a small HTTP server on the loopback interface that answers from files and replies held in
 * memory and can misbehave on request. The accept thread queues each connection, a waiting handler
 * thread reads one request from it, answers and closes it, and a spawner thread keeps spare
 * handlers ready. A request is logged, stripped of its redirect prefix, matched against the
 * configured faults and then redirected, stalled or answered. Content, faults, logs, the queue and
 * the handler count are shared under one mutex, which is not held during network traffic with a
 * client, so a test can change the setup while the server runs.
 */
#include "WebServices.h"

#include <juce_cryptography/juce_cryptography.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <utility>

namespace VekoTest
{
namespace
{
constexpr const char* firmwarePath = "/fw/";
constexpr const char* folderPath = "/downloads/firmware/";
// A redirect chain keeps its state in the URL: the prefix is followed by the number of redirects
// left and then the real target, as in "/hop/2/fw/".
constexpr const char* hopPrefix = "/hop/";
// Upper bound for one wait on a socket, and so for how long a waiting loop takes to notice that
// the server stops.
constexpr int pollMs = 50;
// Applies only while the blank line after the headers has not been found; the body is not limited
// by it.
constexpr size_t headerLimit = 64 * 1024;
// Handler threads kept waiting for the next connections.
constexpr int spareHandlers = 4;

// Sends everything unless the peer goes away or the server stops: a client
// that stopped reading must not hold up the server's shutdown.
bool sendAll (int socket, const char* data, size_t size, const std::atomic<bool>& running)
{
    // Stopping halfway leaves size above zero and so returns false; an empty block returns true
    // without touching the socket.
    while (size > 0 && running)
    {
        pollfd entry { socket, POLLOUT, 0 };
        if (::poll (&entry, 1, pollMs) <= 0)
            continue;

        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT is needed despite the poll, as a blocking send could still wait
        // for room for the whole block.
        const auto sent = ::send (socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t) sent;
    }
    return size == 0;
}

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Like most servers, a Server header comes first. The framework's curl
// streams drop the first header line of every answer.
juce::String statusLine (int status)
{
    return "HTTP/1.1 " + juce::String (status) + " " + reasonFor (status) + "\r\nServer: VekoTest\r\n";
}

// Passes the size explicitly, so zero bytes inside a binary image are kept.
std::string toBytes (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
}

// With port 0 the system picks a free port, which getsockname then reports; any other value asks
// for exactly that port.
WebServices::WebServices (int fixedPort)
{
    // A proxy configured on the machine must not see the local traffic. The
    // environment is changed only when it must be: threads may be reading it.
    constexpr const char* local = "127.0.0.1,localhost";
    if (const char* current = std::getenv ("no_proxy"); current == nullptr || std::strcmp (current, local) != 0)
        ::setenv ("no_proxy", local, 1);

    listeningSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listeningSocket < 0)
        std::abort();

    // Lets a fixed port be bound again while old connections of an earlier server still linger in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt (listeningSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((std::uint16_t) fixedPort);

    socklen_t length = sizeof (address);
    if (::bind (listeningSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listeningSocket, 64) != 0
        || ::getsockname (listeningSocket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        // A fixed port may be taken, which is not fatal: the object stays without socket and
        // threads, and the destructor copes through its joinable and descriptor checks. With a
        // port chosen by the system, failure is unexpected and aborts.
        if (fixedPort == 0)
            std::abort();

        ::close (std::exchange (listeningSocket, -1));
        running = false;
        return;
    }

    listeningPort = ntohs (address.sin_port);
    // The count and the thread list are filled without the lock. That works because handlers touch
    // the count only after serving a connection, and the spawner and accept threads, which also
    // use these members, start afterwards.
    for (ready = 0; ready < spareHandlers; ++ready)
        handlers.emplace_back ([this] { handlerLoop(); });
    spawner = std::thread ([this] { spawnLoop(); });
    acceptThread = std::thread ([this] { acceptLoop(); });
}

// The order matters: first the threads that add work or handlers end, then the sockets close, and
// the handlers are joined last.
WebServices::~WebServices()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Changed under the lock so that a thread between testing its wait condition and falling
        // asleep cannot miss the notification below.
        running = false;
    }
    work.notify_all();
    spawn.notify_all();
    if (acceptThread.joinable())
        acceptThread.join();
    // Once the spawner has ended, nothing adds to the handler list any more, so the swap below
    // catches every thread.
    if (spawner.joinable())
        spawner.join();
    if (listeningSocket >= 0)
        ::close (listeningSocket);
    if (queueFiller >= 0)
        ::close (queueFiller);
    if (fullSocket >= 0)
        ::close (fullSocket);

    // Joined from a local list without the lock, because a handler takes the lock again after its
    // connection and would otherwise deadlock with this thread.
    std::vector<std::thread> finishing;
    {
        const std::lock_guard<std::mutex> guard (lock);
        finishing.swap (handlers);
    }
    for (auto& handler : finishing)
        handler.join();
}

// Gives an address where connection attempts get no answer. The socket is set up on the first call
// and reused until destruction.
juce::String WebServices::unconnectableOrigin()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (fullSocket < 0)
    {
        fullSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (fullSocket < 0 || ::bind (fullSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (fullSocket, 0) != 0
            || ::getsockname (fullSocket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            std::abort();
        fullPort = ntohs (address.sin_port);

        // One connection that is never accepted fills the queue.
        queueFiller = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This succeeds although nobody accepts, since the kernel completes the handshake for a
        // listening socket by itself.
        if (queueFiller < 0 || ::connect (queueFiller, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            std::abort();
    }
    return "http://127.0.0.1:" + juce::String (fullPort);
}

juce::String WebServices::origin() const
{
    return "http://127.0.0.1:" + juce::String (listeningPort);
}

juce::String WebServices::url (const juce::String& path) const
{
    return origin() + path;
}

juce::String WebServices::firmwareRoot() const
{
    return url (firmwarePath);
}

juce::String WebServices::customFolder() const
{
    return url (folderPath);
}

juce::String WebServices::fileWord (int deviceId)
{
    if (deviceId == 1)
        return "korvelin";
    if (deviceId == 16)
        return "veko2";
    return "invalid";
}

juce::String WebServices::sha256Hex (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString();
}

// Stores the image under its download path and adds it to the device's release list. Device 16
// with version 6.5-beta1 gives "/fw/beta/firmware-veko2-6.5-beta1.fw" and an entry of the version,
// a colon and the SHA-256 of the image.
void WebServices::addRelease (int deviceId, const juce::String& version, const juce::MemoryBlock& image)
{
    const juce::String channel = version.contains ("-beta") ? "beta/" : version.contains ("-alpha") ? "alpha/"
                                                                                                    : "";
    const auto path = firmwarePath + channel + "firmware-" + fileWord (deviceId) + "-" + version + ".fw";

    // One lock covers both changes, so a client never sees a listed release whose file is still
    // absent.
    const std::lock_guard<std::mutex> guard (lock);
    files[path] = toBytes (image);
    releaseEntries[deviceId].push_back (version + ":" + sha256Hex (image));
}

void WebServices::setReleaseListReply (int deviceId, const juce::String& reply)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Takes the place of the whole list built from the added releases, for this device only.
    releaseListReplies[deviceId] = reply;
}

void WebServices::setToolVersionReply (const juce::String& reply)
{
    const std::lock_guard<std::mutex> guard (lock);
    toolVersionReply = reply;
}

std::vector<WebServices::Report> WebServices::usageReports() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, so the caller can go through it while handlers add more.
    return reports;
}

void WebServices::addCustomFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    files[folderPath + name] = toBytes (bytes);
    customFileNames.push_back (name);
}

void WebServices::setListingPage (const juce::String& html)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Held by pointer so that an empty page differs from none set: with a null pointer the listing
    // is built from the custom files.
    listingPage = std::make_unique<juce::String> (html);
}

// The fixed addresses are matched before the stored files, so a body stored under the folder path
// itself is hidden by the listing.
void WebServices::serve (const juce::String& path, const juce::MemoryBlock& body)
{
    const std::lock_guard<std::mutex> guard (lock);
    files[path] = toBytes (body);
}

void WebServices::setFault (const juce::String& path, const Fault& fault)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The key is the path without query and redirect prefix, so one fault covers a whole redirect
    // chain. Requests that have already looked up their fault keep their copy.
    faults[path] = fault;
}

void WebServices::clearFaults()
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.clear();
}

std::vector<WebServices::Request> WebServices::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Targets are logged as received, with query and redirect prefix, so each step of a redirect
    // chain has its own entry.
    return requestLog;
}

void WebServices::acceptLoop()
{
    while (running)
    {
        pollfd entry { listeningSocket, POLLIN, 0 };
        if (::poll (&entry, 1, pollMs) <= 0)
            continue;

        const int socket = ::accept4 (listeningSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;

        ++connections;
        {
            const std::lock_guard<std::mutex> guard (lock);
            waiting.push_back (socket);
            // May go below zero when connections outnumber idle handlers: six at once take the
            // count from 4 to -2, and the spawner then starts six threads to get back to 4.
            --ready;
        }
        work.notify_one();
        spawn.notify_one();
    }
}

// A connection is served by a thread that was started before it arrived: a
// thread started for it would put its start on the client's clock, and a
// sanitizer holds every thread start of the process while it writes a report,
// for seconds on a busy machine. The framework's web streams give up on an
// answer that has not begun within 5 s.
void WebServices::handlerLoop()
{
    std::unique_lock<std::mutex> hold (lock);
    for (;;)
    {
        work.wait (hold, [this] { return ! waiting.empty() || ! running; });
        // Leaves only when the queue is empty. Connections still queued at shutdown go through
        // handleConnection, which then reads nothing and just closes them.
        if (waiting.empty())
            return;
        const int socket = waiting.front();
        waiting.pop_front();
        // Handling takes the same non-recursive mutex itself and can last long, so it must run
        // unlocked.
        hold.unlock();
        handleConnection (socket);
        hold.lock();
        ++ready;
    }
}

void WebServices::spawnLoop()
{
    std::unique_lock<std::mutex> hold (lock);
    for (;;)
    {
        spawn.wait (hold, [this] { return ready < spareHandlers || ! running; });
        if (! running)
            return;
        // Counted before the thread exists, and released only for the start itself, so a slow
        // start does not hold up the accept thread or other handlers.
        ++ready;
        hold.unlock();
        std::thread handler ([this] { handlerLoop(); });
        hold.lock();
        // Stored even if the server stopped in the meantime; the destructor joins the spawner
        // before it collects the handlers, so this one is joined too.
        handlers.push_back (std::move (handler));
    }
}

// Keeps a connection open without answering. Incoming data is read and dropped, because only then
// does recv get to report the peer's close or an error.
void WebServices::waitForPeerOrStop (int socket)
{
    char sink[4096];
    while (running)
    {
        pollfd entry { socket, POLLIN, 0 };
        if (::poll (&entry, 1, pollMs) > 0 && ::recv (socket, sink, sizeof (sink), 0) <= 0)
            return;
    }
}

// Serves one request and closes the socket, which it owns from here on. Input without complete
// headers or a usable request line is closed without an answer.
void WebServices::handleConnection (int socket)
{
    std::string received;
    size_t headerEnd = std::string::npos;
    juce::int64 bodyLength = 0;

    // Read the request line, the headers and a body announced by Content-Length.
    while (running)
    {
        if (headerEnd == std::string::npos)
        {
            headerEnd = received.find ("\r\n\r\n");
            if (headerEnd != std::string::npos)
            {
                const auto headers = juce::StringArray::fromLines (juce::String (received.substr (0, headerEnd)));
                for (const auto& line : headers)
                {
                    const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
                    const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
                    // The headers are examined once, when their end is first found. Without a
                    // Content-Length the body length stays 0 and the request is complete at once.
                    if (name.equalsIgnoreCase ("Content-Length"))
                        bodyLength = value.getLargeIntValue();
                    else if (name.equalsIgnoreCase ("Expect") && value.equalsIgnoreCase ("100-continue"))
                        sendAll (socket, "HTTP/1.1 100 Continue\r\n\r\n", 25, running);
                }
            }
            else if (received.size() > headerLimit)
                break;
        }

        // The 4 is the length of the blank-line marker. With headers ending at offset 100 and a
        // Content-Length of 10, reading goes on until 114 bytes are there.
        if (headerEnd != std::string::npos && (juce::int64) (received.size() - headerEnd - 4) >= bodyLength)
            break;

        pollfd entry { socket, POLLIN, 0 };
        if (::poll (&entry, 1, pollMs) <= 0)
            continue;

        char buffer[16384];
        const auto got = ::recv (socket, buffer, sizeof (buffer), 0);
        if (got <= 0)
            break;
        received.append (buffer, (size_t) got);
    }

    const auto firstLine = juce::String (received.substr (0, received.find ("\r\n")));
    const auto words = juce::StringArray::fromTokens (firstLine, " ", "");

    if (headerEnd != std::string::npos && words.size() == 3 && words[1].startsWithChar ('/'))
    {
        Request request { words[0], words[1], juce::String (received.substr (headerEnd + 4)) };
        {
            const std::lock_guard<std::mutex> guard (lock);
            requestLog.push_back (request);
        }

        auto target = request.target;
        // -1 means the request is not part of a chain yet, while 0 marks the end of one; keeping
        // them apart stops the last hop from starting the redirects again.
        int hopsLeft = -1;
        if (target.startsWith (hopPrefix))
        {
            // For "/hop/2/fw/?deviceid=16" this leaves 2 hops and the target "/fw/?deviceid=16",
            // the slash being kept.
            const auto rest = target.substring ((int) std::strlen (hopPrefix));
            hopsLeft = rest.getIntValue();
            target = rest.fromFirstOccurrenceOf ("/", true, false);
        }

        const auto path = target.upToFirstOccurrenceOf ("?", false, false);
        const auto query = target.fromFirstOccurrenceOf ("?", false, false);

        // Copied out so that the lock is free during a slow or stalled answer.
        Fault fault;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (const auto found = faults.find (path); found != faults.end())
                fault = found->second;
        }

        // With three redirects configured, the plain request is sent to hop 2, then to 1 and 0,
        // and the request for hop 0 gets the stall or the reply.
        if (hopsLeft < 0 && fault.redirects > 0)
            sendRedirect (socket, fault, fault.redirects - 1, target);
        else if (hopsLeft > 0)
            sendRedirect (socket, fault, hopsLeft - 1, target);
        else if (fault.stall)
            waitForPeerOrStop (socket);
        else
            sendReply (socket, contentFor (request.method, path, query, request.body), fault);
    }

    ::shutdown (socket, SHUT_RDWR);
    ::close (socket);
}

// Points the client back at this server with the remaining count in the path. Only the last
// redirect may use another scheme, and the other host name changes the origin the client sees but
// not the port.
void WebServices::sendRedirect (int socket, const Fault& fault, int remaining, const juce::String& target)
{
    const juce::String scheme = (remaining == 0 && fault.lastRedirectScheme.isNotEmpty()) ? fault.lastRedirectScheme : "http";
    const juce::String host = fault.redirectToOtherHost ? "localhost" : "127.0.0.1";
    const auto location = scheme + "://" + host + ":" + juce::String (listeningPort)
                          + hopPrefix + juce::String (remaining) + target;

    const auto head = statusLine (fault.redirectStatus) + "Location: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8(), running);
}

WebServices::Reply WebServices::contentFor (const juce::String& method, const juce::String& path,
                                            const juce::String& query, const juce::String& body)
{
    // Held until the reply has been copied, so the callers of this method must not hold it.
    const std::lock_guard<std::mutex> guard (lock);

    if (method == "POST" && path == firmwarePath + juce::String ("stats.php"))
    {
        Report report;
        // Split before the escapes are removed, so an escaped separator stays in its value:
        // "a=1%262" becomes the pair "a" and "1&2".
        for (const auto& pair : juce::StringArray::fromTokens (body, "&", ""))
            report.emplace_back (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)),
                                 juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
        reports.push_back (std::move (report));
        return { 200, "OK" };
    }

    if (method != "GET")
        return { 404, "Not found" };

    if (path == firmwarePath && query.startsWith ("deviceid="))
    {
        // The number ends at the first character that is no digit, so further parameters do no
        // harm: "deviceid=16&x=1" gives 16.
        const auto deviceId = query.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (const auto reply = releaseListReplies.find (deviceId); reply != releaseListReplies.end())
            return { 200, reply->second.toStdString() };
        // An id without releases gets an empty entry in the map and the bare "FWLIST:" as its
        // answer.
        return { 200, ("FWLIST:" + juce::StringArray (releaseEntries[deviceId].data(), (int) releaseEntries[deviceId].size()).joinIntoString (";")).toStdString() };
    }

    if (path == firmwarePath + juce::String ("versionchecker.php"))
        return { 200, toolVersionReply.toStdString() };

    if (path == folderPath)
    {
        if (listingPage != nullptr)
            return { 200, listingPage->toStdString() };

        juce::String page ("<html><body><h1>Index of /firmware</h1>\n");
        for (const auto& name : customFileNames)
            page << "<a href=\"" << name << "\">" << name << "</a><br>\n";
        return { 200, (page + "</body></html>\n").toStdString() };
    }

    if (const auto file = files.find (path); file != files.end())
        return { 200, file->second };

    return { 404, "Not found" };
}

void WebServices::sendReply (int socket, const Reply& reply, const Fault& fault)
{
    // A fault status replaces only the number and its reason; the body stays that of the normal
    // reply.
    const auto status = fault.status != 0 ? fault.status : reply.status;
    auto head = statusLine (status) + "Content-Type: application/octet-stream\r\n";
    // The announced length may differ from the body on purpose. Without any length the client has
    // to take the closing of the connection as the end.
    if (! fault.omitLength)
        head << "Content-Length: " << (fault.announcedLength >= 0 ? fault.announcedLength : (juce::int64) reply.body.size()) << "\r\n";
    head << "Connection: close\r\n\r\n";

    if (fault.headerTrickleMs > 0)
    {
        const auto* bytes = head.toRawUTF8();
        for (size_t i = 0; i < head.getNumBytesAsUTF8(); ++i)
        {
            if (! running || ! sendAll (socket, bytes + i, 1, running))
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (fault.headerTrickleMs));
        }
    }
    else if (! sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8(), running))
        return;

    // The length header was built from the full body or the announced length, so cutting here
    // leaves the client waiting for the rest. A value of 0 sends the headers alone.
    auto toSend = reply.body.size();
    if (fault.stallAfterBytes >= 0)
        toSend = std::min (toSend, (size_t) fault.stallAfterBytes);

    if (fault.trickleMs > 0)
    {
        // With a body of 1000 bytes, a stall after 200 and 150 fast bytes, 150 go out at once, 50
        // follow one by one and then the connection stalls.
        const auto fast = std::min (toSend, (size_t) std::max<juce::int64> (0, fault.fastBytes));
        if (fast > 0 && ! sendAll (socket, reply.body.data(), fast, running))
            return;
        for (size_t i = fast; i < toSend && running; ++i)
        {
            if (! sendAll (socket, reply.body.data() + i, 1, running))
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (fault.trickleMs));
        }
    }
    else if (! sendAll (socket, reply.body.data(), toSend, running))
        return;

    // Returning would close the connection and so end the transfer; waiting keeps it open until
    // the client gives up or the server stops.
    if (fault.stallAfterBytes >= 0)
        waitForPeerOrStop (socket);
}
}
