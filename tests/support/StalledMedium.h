#pragma once

#include <config/ChosenFileRead.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VekoTest
{
// A medium whose reads do not return, as a read of a stalled network or FUSE
// mount waits: once it stalls, every read of a chosen file waits on a named
// pipe whose writer never writes, until it is released. One at a time.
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

    // The medium answers again: new reads read the file, and the reads that
    // waited return with nothing more.
    void release()
    {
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
