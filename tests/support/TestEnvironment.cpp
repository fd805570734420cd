#include "support/TestEnvironment.h"

#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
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
}
