#include "support/TestEnvironment.h"

#include <cstdlib>
#include <unistd.h>

// gcc names the sanitizer in a macro, clang answers __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEKO_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define VEKO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEKO_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VEKO_THREAD_SANITIZER 1
#endif

#if VEKO_THREAD_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif
#if VEKO_ADDRESS_SANITIZER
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
    // The stand-in web services set this too; set here, before any thread
    // starts, their later setting changes nothing. (Adding a variable while
    // another thread reads the environment can crash that thread.)
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    // Present from the start, so that a test may point it elsewhere later.
    ::setenv ("TMPDIR", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toRawUTF8(), 1);
    return homeFolder();
}

juce::File temporaryHome()
{
    return homeFolder();
}

void readSanitizerSymbolsEarly()
{
#if VEKO_THREAD_SANITIZER
    char described[256];
    __sanitizer_symbolize_pc (reinterpret_cast<void*> (&readSanitizerSymbolsEarly), "%p %F %L", described,
                              sizeof (described));
#endif
}

void keepWindowSystemLibrariesLoaded()
{
#if VEKO_ADDRESS_SANITIZER
    // The framework unloads these at shutdown, before the leak check runs.
    // What Xlib still holds through its own globals would then look
    // unreachable, and be reported as leaked from an unnamed module.
    for (const char* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                              "libXrender.so.1", "libXrandr.so.2" })
        ::dlopen (name, RTLD_LAZY | RTLD_NODELETE);
#endif
}
}
