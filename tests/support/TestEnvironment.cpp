#include "support/TestEnvironment.h"

#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

namespace VekoTest
{
namespace
{
juce::File& homeFolder()
{
    static juce::File folder;
    return folder;
}
}

juce::File useTemporaryHome()
{
    char pattern[] = "/tmp/veko-test-home-XXXXXX";
    const char* made = ::mkdtemp (pattern);
    if (made == nullptr)
        std::abort();

    homeFolder() = juce::File (made);
    ::setenv ("HOME", made, 1);
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR" })
        ::unsetenv (name);
    return homeFolder();
}

juce::File temporaryHome()
{
    return homeFolder();
}

void readSanitizerSymbolsEarly()
{
#if defined(__SANITIZE_THREAD__)
    char described[256];
    __sanitizer_symbolize_pc (reinterpret_cast<void*> (&readSanitizerSymbolsEarly), "%p %F %L", described,
                              sizeof (described));
#endif
}

void keepWindowSystemLibrariesLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    // The framework unloads these at shutdown, before the leak check runs.
    // What Xlib still holds through its own globals would then look
    // unreachable, and be reported as leaked from an unnamed module.
    for (const char* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                              "libXrender.so.1", "libXrandr.so.2" })
        ::dlopen (name, RTLD_LAZY | RTLD_NODELETE);
#endif
}
}
