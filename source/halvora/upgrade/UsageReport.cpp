#include "FirmwareUpgrader.h"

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

    if (! restarted && result != nullptr)
        *result = last;

    if (sendReport)
        sendUsageReport (newVersion);

    if (! restarted)
        return false;

    // The device is back once its MIDI command port is listed again.
    bool back = false;

    for (int poll = 0; poll < restartPolls && ! back; ++poll)
    {
        if (showProgressValues)
            showProgress (0.1 + 0.89 * poll / restartPolls);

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

UsageReportSender::UsageReportSender()
    : juce::Thread ("Usage report")
{
}

UsageReportSender::~UsageReportSender()
{
    // Bounded by the HTTP client's own time-outs.
    waitForThreadToExit (-1);
}

void UsageReportSender::send (const juce::URL& report)
{
    if (isThreadRunning())
        return;

    pending = report;
    finished.reset();
    startThread();
    finished.wait (timeoutMs);
}

void UsageReportSender::run()
{
    if (auto stream = openWebStream (pending, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                  .withConnectionTimeoutMs (timeoutMs)
                                                  .withNumRedirectsToFollow (5)))
    {
        // The reply is read to its end and dropped; it never becomes text.
        juce::MemoryBlock reply;
        stream->readIntoMemoryBlock (reply);
    }

    finished.signal();
}
}
