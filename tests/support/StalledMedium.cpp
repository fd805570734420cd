/*
 * Makes file calls on one folder block until it is released. Each replaced function finds the next
 * definition of its name, passes through waitIfHeld() and then makes the real call, so a held call
 * is delayed rather than failed. The mutex guards the path and the release count, which the
 * holding side changes; the atomics let heldCalls(), and file calls made while nothing is held, go
 * without it.
 */
#include "support/StalledMedium.h"

#include <condition_variable>
#include <cstdarg>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/statfs.h>

// The test binary's own stat, access, open and their kin: they take the place
// of the C library's for the whole process, as a preloaded library's would,
// and pass every call on unless it names the held folder or a path inside it.
namespace
{
std::atomic<bool> holding { false };
std::atomic<int> waiting { 0 };
std::mutex lock;
// A count rather than a flag: a waiter that started at 0 leaves once it reads 1, even if a folder
// has been held again by then.
std::uint64_t releases = 0; // guarded by lock
std::condition_variable released;
std::string heldFolder; // guarded by lock

bool inHeldFolder (const char* path)
{
    // Tested before the lock, so that calls made while nothing is held, even before the globals
    // here are constructed, touch neither the mutex nor the string.
    if (! holding.load() || path == nullptr)
        return false;
    std::lock_guard hold (lock);
    const std::string_view p (path);
    // Compares text only. With /tmp/a held, /tmp/a and /tmp/a/b match but /tmp/ab does not, thanks
    // to the test for a slash.
    return ! heldFolder.empty() && p.substr (0, heldFolder.size()) == heldFolder
           && (p.size() == heldFolder.size() || p[heldFolder.size()] == '/');
}

void waitIfHeld (const char* path)
{
    if (! inHeldFolder (path))
        return;
    ++waiting;
    std::unique_lock hold (lock);
    const auto held = releases;
    // Gives up the lock while asleep, so calls on other paths can still be checked and passed on.
    released.wait (hold, [held] { return releases != held; });
    --waiting;
}

template <typename Function>
Function next (const char* name)
{
    // A plain lookup could find the replacement here, which would then call itself without end.
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}
}

namespace VekoTest
{
void StalledMedium::holdFolder (const juce::File& folder)
{
    std::lock_guard hold (lock);
    heldFolder = folder.getFullPathName().toStdString();
    holding = true;
}

void StalledMedium::releaseFolder()
{
    {
        std::lock_guard hold (lock);
        holding = false;
        heldFolder.clear();
        // Changed under the lock, so that a waiter cannot miss it between testing its condition
        // and falling asleep.
        ++releases;
    }
    released.notify_all();
}

int StalledMedium::heldCalls()
{
    return waiting.load();
}
}

extern "C"
{
    int stat (const char* path, struct stat* info) noexcept
    {
        static const auto real = next<int (*) (const char*, struct stat*)> ("stat");
        waitIfHeld (path);
        return real (path, info);
    }

    int stat64 (const char* path, struct stat64* info) noexcept
    {
        static const auto real = next<int (*) (const char*, struct stat64*)> ("stat64");
        waitIfHeld (path);
        return real (path, info);
    }

    int lstat (const char* path, struct stat* info) noexcept
    {
        static const auto real = next<int (*) (const char*, struct stat*)> ("lstat");
        waitIfHeld (path);
        return real (path, info);
    }

    int lstat64 (const char* path, struct stat64* info) noexcept
    {
        static const auto real = next<int (*) (const char*, struct stat64*)> ("lstat64");
        waitIfHeld (path);
        return real (path, info);
    }

    int statfs (const char* path, struct statfs* info) noexcept
    {
        static const auto real = next<int (*) (const char*, struct statfs*)> ("statfs");
        waitIfHeld (path);
        return real (path, info);
    }

    int access (const char* path, int mode) noexcept
    {
        static const auto real = next<int (*) (const char*, int)> ("access");
        waitIfHeld (path);
        return real (path, mode);
    }

    int open (const char* path, int flags, ...)
    {
        static const auto real = next<int (*) (const char*, int, ...)> ("open");
        mode_t mode = 0;
        // The caller passes a mode only with these flags, and reading an absent argument is
        // undefined. O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared;
        // otherwise opening a plain directory would match.
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list arguments;
            va_start (arguments, flags);
            mode = va_arg (arguments, mode_t);
            va_end (arguments);
        }
        waitIfHeld (path);
        return real (path, flags, mode);
    }

    DIR* opendir (const char* path)
    {
        static const auto real = next<DIR* (*) (const char*)> ("opendir");
        waitIfHeld (path);
        return real (path);
    }

    char* realpath (const char* path, char* resolved) noexcept
    {
        static const auto real = next<char* (*) (const char*, char*)> ("realpath");
        waitIfHeld (path);
        return real (path, resolved);
    }
}
