#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VekoTest
{
// Stand-in for the maker's web services: a small HTTP/1.1 server on 127.0.0.1
// only, at a port the system picks. The constructor starts it, the destructor
// stops it (also releasing connections that are stalled on purpose).
//
// Layout, below origin():
//   /fw/                          firmware server root (firmwareRoot())
//   /fw/?deviceid=N               release list of model N: "FWLIST:" + "version:sha256" joined by ";"
//   /fw/[beta/|alpha/]firmware-<word>-<version>.fw   release images
//   /fw/versionchecker.php        tool-version check (reply set by setToolVersionReply)
//   /fw/stats.php                 usage report POSTs, recorded in order
//   /downloads/firmware/          custom firmware listing page (customFolder()) and its files
// Every connection is answered once and closed.
class WebServices
{
public:
    // How requests for one path (without query) misbehave. A default Fault
    // serves the path normally.
    struct Fault
    {
        int status = 0; // answer with this status instead (the body stays)
        int redirects = 0; // send this many redirects before the content
        int redirectStatus = 302;
        juce::String lastRedirectScheme; // the last redirect names this scheme (e.g. "https", "ftp")
        bool redirectToOtherHost = false; // redirects name "localhost" instead of 127.0.0.1
        juce::int64 announcedLength = -1; // Content-Length to announce instead of the body's size
        bool omitLength = false; // no Content-Length: the body ends when the connection closes
        juce::int64 stallAfterBytes = -1; // send the headers and this many body bytes, then stall
        int trickleMs = 0; // send the body one byte at a time, this many milliseconds apart
        juce::int64 fastBytes = 0; // with trickleMs: the body's first bytes go at once, then the trickle
        int headerTrickleMs = 0; // send the status line and the header block one byte at a time, this far apart
        bool stall = false; // never answer: accept and read the request, then send nothing
    };

    struct Request
    {
        juce::String method, target, body;
    };

    // One usage report: its form parameters in the order they were sent.
    using Report = std::vector<std::pair<juce::String, juce::String>>;

    // On the given port, when one is given; port() is then 0 when it is taken.
    explicit WebServices (int fixedPort = 0);
    ~WebServices();

    WebServices (const WebServices&) = delete;
    WebServices& operator= (const WebServices&) = delete;

    int port() const { return listeningPort; }
    juce::String origin() const; // http://127.0.0.1:<port>
    juce::String url (const juce::String& path) const; // origin() + path
    juce::String firmwareRoot() const; // ends in "/"
    juce::String customFolder() const; // ends in "/firmware/"

    // Firmware server. A release is listed (in the order added) and its image
    // served at the address the tool builds for it; the list entry carries the
    // image's SHA-256. A reply set for a model replaces its generated list.
    void addRelease (int deviceId, const juce::String& version, const juce::MemoryBlock& image);
    void setReleaseListReply (int deviceId, const juce::String& reply);
    void setToolVersionReply (const juce::String& reply);
    std::vector<Report> usageReports() const;

    // Custom firmware folder. Without a page of its own, the listing links
    // every added file by its name.
    void addCustomFile (const juce::String& name, const juce::MemoryBlock& bytes);
    void setListingPage (const juce::String& html);

    // Any other content, and faults, by path (without query), e.g. "/any/file".
    void serve (const juce::String& path, const juce::MemoryBlock& body);
    void setFault (const juce::String& path, const Fault& fault);
    void clearFaults();

    // An address on 127.0.0.1 whose connections never complete: a listening
    // socket whose one-place queue is kept full, so the system drops every
    // further connection attempt and the client waits in connect.
    juce::String unconnectableOrigin();

    std::vector<Request> requests() const;
    int connectionCount() const { return connections.load(); }

    static juce::String sha256Hex (const juce::MemoryBlock& bytes);

private:
    struct Reply
    {
        int status = 200;
        std::string body;
    };

    void acceptLoop();
    void handlerLoop();
    void spawnLoop();
    void handleConnection (int socket);
    Reply contentFor (const juce::String& method, const juce::String& path,
                      const juce::String& query, const juce::String& body);
    void sendReply (int socket, const Reply& reply, const Fault& fault);
    void sendRedirect (int socket, const Fault& fault, int remaining, const juce::String& target);
    void waitForPeerOrStop (int socket);
    static juce::String fileWord (int deviceId);

    int listeningSocket = -1;
    int fullSocket = -1, queueFiller = -1, fullPort = 0;
    int listeningPort = 0;
    std::atomic<bool> running { true };
    std::atomic<int> connections { 0 };
    std::thread acceptThread, spawner;

    mutable std::mutex lock;
    std::condition_variable work, spawn;
    std::deque<int> waiting; // accepted connections no handler has taken yet
    int ready = 0; // handlers free for a connection, less the connections waiting
    std::vector<std::thread> handlers;
    std::map<juce::String, std::string> files;
    std::map<int, std::vector<juce::String>> releaseEntries;
    std::map<int, juce::String> releaseListReplies;
    juce::String toolVersionReply { "1.0.1" };
    std::vector<juce::String> customFileNames;
    std::unique_ptr<juce::String> listingPage;
    std::map<juce::String, Fault> faults;
    std::vector<Report> reports;
    std::vector<Request> requestLog;
};
}
