// veko-web-services: the stand-in web services on 127.0.0.1 with content for
// the demo, until interrupted. The tool of the demo build talks to them.

#include "WebServices.h"

#include <support/FirmwareImageBuilder.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
// A release image (pages 4 to 127) for a model and a version code.
juce::MemoryBlock firmware (std::uint16_t deviceId, std::uint16_t code)
{
    VekoTest::FirmwareImageBuilder image;
    image.deviceId = deviceId;
    image.version = code;
    image.pageWords.clear();
    for (std::uint32_t page = 4; page <= 127; ++page)
        image.pageWords.push_back (page);
    return image.build();
}

constexpr std::uint16_t versionCode (int major, int minor, int kind = 0) { return (std::uint16_t) (minor | major << 7 | kind << 14); }

juce::MemoryBlock page (const juce::String& title, const juce::String& text)
{
    const auto html = "<html><body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
    return { html.toRawUTF8(), html.getNumBytesAsUTF8() };
}
}

int main (int argc, char** argv)
{
    const int port = argc == 2 ? std::atoi (argv[1]) : 0;
    if (port <= 0 || port > 65535)
    {
        std::fputs ("usage: veko-web-services PORT\n"
                    "Serves the stand-in web services of the demo on 127.0.0.1:PORT until interrupted.\n",
                    stderr);
        return 2;
    }

    // Wait for the signals in this thread only: the server's threads keep them blocked.
    sigset_t stop;
    sigemptyset (&stop);
    sigaddset (&stop, SIGINT);
    sigaddset (&stop, SIGTERM);
    sigaddset (&stop, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &stop, nullptr);

    VekoTest::WebServices web (port);
    if (web.port() == 0)
    {
        std::fprintf (stderr, "veko-web-services: port %d on 127.0.0.1 is in use\n", port);
        return 1;
    }

    // Releases newer than the demo Veko's 6.5, for both models.
    for (const std::uint16_t model : { 16, 1 })
    {
        web.addRelease (model, "6.6", firmware (model, versionCode (6, 6)));
        web.addRelease (model, "6.5", firmware (model, versionCode (6, 5)));
    }

    // Custom builds in the download folder, named as the maker names them.
    const struct
    {
        std::uint16_t model;
        const char* word;
        const char* version;
        std::uint16_t code;
    } customBuilds[] = {
        { 16, "veko2", "6.7-beta", versionCode (6, 7, 1) },
        { 16, "veko2", "6.6", versionCode (6, 6) },
        { 1, "korvelin", "6.6", versionCode (6, 6) },
    };
    for (const auto& build : customBuilds)
    {
        const auto image = firmware (build.model, build.code);
        web.addCustomFile (juce::String (build.word) + "-" + build.version + "-" + VekoTest::WebServices::sha256Hex (image) + ".fw", image);
    }

    // A newer tool, so that the update prompt shows.
    web.setToolVersionReply ("1.1.0");
    web.serve ("/support/", page ("Support", "The stand-in of the maker's support page."));
    web.serve ("/changelog/", page ("Firmware changelog", "The stand-in of the maker's firmware changelog."));

    std::fprintf (stderr, "veko-web-services: serving %s\n", web.origin().toRawUTF8());
    int received = 0;
    sigwait (&stop, &received);
    return 0;
}
