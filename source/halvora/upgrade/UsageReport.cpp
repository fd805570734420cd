/*
 * Brings the device back from its bootloader into the normal firmware and posts the usage report
 * of an install. restartToNormalFirmware sends the start command, hands the report to
 * UsageReportSender, then polls for the device and identifies it. The sender works through a
 * detached thread and a Queue they share, so a slow server delays the install by a limited time
 * only. At most one report is being sent and one is waiting.
 */
#include "FirmwareUpgrader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace Halvora
{
bool FirmwareUpgrader::restartToNormalFirmware (bool showProgressValues, BootloaderComm::command_result_t* result,
                                                bool sendReport, const juce::String& newVersion)
{
    if (showProgressValues)
        showProgress (0.0);

    if (result != nullptr)
        *result = BootloaderComm::success;

    auto last = BootloaderComm::success;
    const bool restarted = tryOperation3Times (bootloaderComm, "start the normal firmware", [this, &last] {
        auto reply = BootloaderComm::BL_NoResponse;
        last = bootloaderComm.sendSimpleCommand (BootloaderComm::BL_StartApplication, reply);
        return last == BootloaderComm::success && reply == BootloaderComm::BL_Done;
    });

    // If the exchanges worked but the device did not answer done, this still stores success; only
    // the return value then shows the failure.
    if (! restarted && result != nullptr)
        *result = last;

    // Sent even when the restart failed, and before the device is identified again, because that
    // would replace firmwareCode, which the report gives as the version before the update.
    if (sendReport)
        sendUsageReport (newVersion);

    if (! restarted)
        return false;

    // The device is back once its MIDI command port is listed again.
    bool back = false;

    // At most 30 waits of 200 ms, or 6 seconds of waiting. The progress runs from 0.1 to 0.1 +
    // 0.89 * 29 / 30, about 0.96, in the last round.
    for (int poll = 0; poll < restartPolls && ! back; ++poll)
    {
        if (showProgressValues)
            showProgress (0.1 + 0.89 * poll / restartPolls);

        // stopThread wakes this wait early, and the check after it then ends the polling.
        wait (restartPollMs);

        if (shouldStop())
            return false;

        back = midiLink.isDeviceConnected();
    }

    if (! back)
        return false;

    return checkIfDeviceConnectedViaVekoCommands() || checkIfDeviceConnectedViaMIDI();
}

void FirmwareUpgrader::sendUsageReport (const juce::String& newVersion)
{
#if JUCE_MAC
    const juce::String osType ("Mac");
#else
    const juce::String osType ("Linux");
#endif

    // The tool reports the build's version text less its last part ("1.0" for "1.0.1").
    const auto appVersion = juce::String (JUCE_APPLICATION_VERSION_STRING).upToLastOccurrenceOf (".", false, false);

    const auto url = juce::URL (firmwareServerRoot + "stats.php")
                         .withParameter (VekoBuildSettings::usageReportName, VekoBuildSettings::usageReportValue)
                         .withParameter ("device_id", juce::String (deviceID.id))
                         .withParameter ("device_name", deviceID.displayName())
                         .withParameter ("fw_version_from", FirmwareVersion::versionBlobToString (firmwareCode))
                         .withParameter ("fw_version_to", newVersion)
                         .withParameter ("os_type", osType)
                         .withParameter ("os_version", juce::SystemStats::getOperatingSystemName())
                         .withParameter ("app_name", JUCE_APPLICATION_NAME_STRING)
                         .withParameter ("app_version", appVersion)
                         .withParameter ("user_region", juce::SystemStats::getUserRegion())
                         .withParameter ("user_language", juce::SystemStats::getUserLanguage())
                         .withParameter ("display_language", juce::SystemStats::getDisplayLanguage());

    reportSender.send (url);
}

// Shared by the sender and its thread: the thread keeps it alive after the
// sender is gone, and touches nothing else but its own report and stream.
struct UsageReportSender::Queue
{
    // Guards all the other fields. changed is notified after each finished report and when the
    // thread ends.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<juce::URL> waiting;
    std::uint64_t queued = 0; // reports taken, in order
    std::uint64_t done = 0; // reports whose reply was read, or that failed
    bool running = false;
    bool abandoned = false;
};

namespace
{
// Counts the threads of all senders and lives outside the Queue, since a thread can outlast its
// sender.
std::atomic<int> runningReportThreads { 0 };
}

bool UsageReportSender::anyStillRunning()
{
    return runningReportThreads.load() > 0;
}

UsageReportSender::UsageReportSender()
    : queue (std::make_shared<Queue>())
{
}

UsageReportSender::~UsageReportSender()
{
    std::unique_lock hold (queue->lock);
    // Gives a running thread a limited time to end. If it is still busy, abandoned makes it stop
    // after its current report, and the waiting one is dropped.
    queue->changed.wait_for (hold, std::chrono::milliseconds (closingWaitMs), [this] { return ! queue->running; });
    queue->abandoned = true;
    queue->waiting.reset();
}

void UsageReportSender::send (const juce::URL& report)
{
    std::unique_lock hold (queue->lock);

    // With one report already waiting, a further one is dropped without blocking the caller.
    if (queue->waiting.has_value())
        return;

    // One thread handles the reports in order, so number n is finished once done reaches n. If
    // report 1 is being sent and this is number 2, the wait below ends when done is 2.
    const auto ticket = ++queue->queued;

    if (queue->running)
        queue->waiting = report;
    else
    {
        try
        {
            // Counted before the thread exists, because the thread takes itself off the count when
            // it ends; the handler undoes this if no thread could be started.
            ++runningReportThreads;
            std::thread (sendAll, queue, report).detach();
            // The lock is still held, so the new thread cannot reach its own running = false
            // before this line.
            queue->running = true;
        }
        catch (const std::system_error&)
        {
            // Without a thread the report fails, and failed reports are ignored.
            --runningReportThreads;
            queue->done = ticket;
            return;
        }
    }

    // The lock is released during the wait. After a timeout the caller goes on and the report
    // continues in the background.
    queue->changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), [&] { return queue->done >= ticket; });
}

void UsageReportSender::sendAll (std::shared_ptr<Queue> queue, juce::URL report)
{
    for (;;)
    {
        // The parameters travel in the POST body, not in the address. A stream that cannot be
        // opened is skipped, and the report still counts as done below.
        if (auto stream = openWebStream (report, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                     .withConnectionTimeoutMs (timeoutMs)
                                                     .withNumRedirectsToFollow (5)))
        {
            std::unique_lock hold (queue->lock);
            const bool abandoned = queue->abandoned;
            // Released before the reply is read, so that a slow server does not block send or the
            // destructor on the lock.
            hold.unlock();

            // The reply is read to its end and dropped; it never becomes text.
            if (! abandoned)
            {
                juce::MemoryBlock reply;
                stream->readIntoMemoryBlock (reply);
            }
        }

        std::unique_lock hold (queue->lock);
        ++queue->done;

        // The test and running = false happen under one lock. A report from send is therefore
        // either seen here as waiting, or finds running false and starts a new thread; none is
        // left behind.
        if (queue->abandoned || ! queue->waiting.has_value())
        {
            queue->running = false;
            queue->changed.notify_all();
            hold.unlock();

            // Last: everything this thread did in the HTTP client comes before it.
            --runningReportThreads;
            return;
        }

        report = std::move (*queue->waiting);
        queue->waiting.reset();
        queue->changed.notify_all();
    }
}
}
