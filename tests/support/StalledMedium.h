#pragma once

#include <config/ChosenFileRead.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VekoTest
{
// A medium whose reads do not return, as a read of a stalled network or FUSE
// mount waits: once it stalls, every read of a chosen file waits on a named
// pipe whose writer never writes, until it is released. One at a time.
//
// Its metadata can stall too (stallFolder): every stat, access, open, opendir
// or realpath of one folder or a path inside it, from any thread, waits until
// the medium is released, as on a hard-mounted share that stopped answering.
// That needs StalledMedium.cpp in the test binary, whose own definitions of
// those calls take the C library's place for the whole process.
class StalledMedium
{
public:
    StalledMedium()
    {
        pipe.deleteFile();
        if (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) != 0)
            return;
        readEnd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writeEnd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (readEnd >= 0 && writeEnd >= 0 && ::fcntl (readEnd, F_SETFL, 0) == 0) // reads now wait for the writer
            waitingEnd() = readEnd;
    }

    ~StalledMedium()
    {
        release();
        if (readEnd >= 0)
            ::close (readEnd);
        pipe.deleteFile();
    }

    StalledMedium (const StalledMedium&) = delete;
    StalledMedium& operator= (const StalledMedium&) = delete;

    // False when the pipe could not be made.
    bool stall()
    {
        if (writeEnd < 0 || waitingEnd().load() != readEnd)
            return false;
        VekoConfig::chosenFileRead() = &read;
        return true;
    }

    // Holds the folder's metadata as well as the reads. Past releaseAfter the
    // medium answers again on its own: only a fault that waits for it on the
    // message thread gets that far, and it then ends instead of hanging.
    bool stallFolder (const juce::File& folder, std::chrono::milliseconds releaseAfter)
    {
        if (! stall())
            return false;
        holdFolder (folder);
        releaser = std::thread ([this, releaseAfter] {
            std::unique_lock hold (releaserLock);
            if (! releaserWake.wait_for (hold, releaseAfter, [this] { return releasing; }))
                releaseFolder();
        });
        return true;
    }

    // Calls that wait on the held folder now.
    static int heldCalls();

    // The medium answers again: new reads read the file, and the reads that
    // waited return with nothing more; held metadata calls go on.
    void release()
    {
        if (releaser.joinable())
        {
            {
                std::lock_guard hold (releaserLock);
                releasing = true;
            }
            releaserWake.notify_all();
            releaser.join();
            releaseFolder();
        }
        VekoConfig::chosenFileRead() = &::pread;
        if (writeEnd >= 0)
            ::close (writeEnd);
        writeEnd = -1;
    }

    // Waits until the process runs at most this many threads: a given-up read
    // has left once its thread is gone, and its slot is free for the next one.
    static bool threadsAtMost (int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (entriesOf ("/proc/self/task") > count)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    // The entries of a folder such as /proc/self/task or /proc/self/fd.
    static int entriesOf (const char* folder)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), false, "*", juce::File::findFilesAndDirectories))
        {
            juce::ignoreUnused (entry);
            ++count;
        }
        return count;
    }

private:
    static void holdFolder (const juce::File& folder);
    static void releaseFolder();

    std::thread releaser;
    std::mutex releaserLock;
    std::condition_variable releaserWake;
    bool releasing = false; // guarded by releaserLock

    static std::atomic<int>& waitingEnd()
    {
        static std::atomic<int> end { -1 };
        return end;
    }

    static ssize_t read (int, void*, size_t, off_t)
    {
        char byte = 0;
        ::read (waitingEnd().load(), &byte, 1);
        return 0; // released: the medium gives nothing more
    }

    // Named after the process: test processes run side by side.
    juce::File pipe = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stalled-medium-" + juce::String (::getpid()));
    int readEnd = -1, writeEnd = -1;
};
}
