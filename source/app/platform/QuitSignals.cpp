/*
 * Carries SIGINT and SIGTERM from the signal handler to the message loop through a pipe: wake
 * writes a byte, the loop sees the read end become readable, and drain empties it and calls
 * onSignal. The write end and the previous handlers are kept in process-wide variables, which a
 * second object would overwrite.
 */
#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace VekoConfig
{
namespace
{
constexpr int watchedSignals[] { SIGINT, SIGTERM };

std::atomic<int> wakeFd { -1 };
struct sigaction previous[std::size (watchedSignals)];

// Only async-signal-safe work: one byte into the pipe the message loop watches.
void wake (int)
{
    // write can change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    if (const int fd = wakeFd.load(); fd >= 0)
        [[maybe_unused]]
        const auto written = ::write (fd, &byte, 1);
    errno = savedErrno;
}
}

QuitSignals::QuitSignals (std::function<void()> handler)
    : onSignal (std::move (handler))
{
    // Non-blocking, so that a full pipe cannot stall the signal handler and drain's loop ends once
    // the pipe is empty.
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    wakeFd = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { drain(); });

    struct sigaction action
    {};
    action.sa_handler = wake;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] < 0)
        return;

    // The handlers go back before the pipe closes, so that a later signal does not write to a
    // closed or reused descriptor.
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &previous[i], nullptr);
    wakeFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

void QuitSignals::drain()
{
    // Signals that arrived together ask once.
    char bytes[64];
    bool signalled = false;
    while (::read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
        signalled = true;

    if (signalled && onSignal)
        onSignal();
}
}
