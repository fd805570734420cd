/*
 * Asks the server whether a newer version of this tool exists and offers it to the user.
 * checkToolRelease adds a pool job that fetches a short version text; toolReply validates it,
 * compares it with toolVersion and parks a newer one in pendingToolVersion. offerToolUpdate opens
 * the prompt from there when the window is free, and toolPromptClosed stores the reminder choice
 * and may open the support page. toolCheckFromMenu decides whether a failed check or an up-to-date
 * answer is shown or stays silent.
 */
#include "platform/Browser.h"
#include "window/MainComponent.h"
#include "controls/ToolUpdatePrompt.h"

#include <VekoBuildSettings.h>

namespace VekoConfig
{
namespace
{
const juce::String toolVersion ("1.0.1");
constexpr juce::int64 toolReplyCap = 65536;

// The per-user properties file. The framework would put it in a visible
// "Halvora" folder in the home folder on Linux; it belongs with the tool's
// other files in the user's application-data folder.
std::unique_ptr<juce::PropertiesFile> openProperties()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "HalvoraConfig";
    options.filenameSuffix = "settings";
    options.folderName = "Halvora";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

#if JUCE_LINUX
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Halvora")
                          .getChildFile ("HalvoraConfig.settings");
    return std::make_unique<juce::PropertiesFile> (file, options);
#else
    return std::make_unique<juce::PropertiesFile> (options);
#endif
}

// Accepts two or three parts made of digits, such as 1.1 or 1.0.2, and refuses 1, 1..2, 1.0b and
// 1.0.0.1. With at most nine digits a part is no larger than 999999999, which fits a 32-bit int.
// This also turns away an error page sent in place of a version.
bool validToolVersion (const juce::String& reply)
{
    const auto parts = juce::StringArray::fromTokens (reply, ".", "");
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 9 || ! part.containsOnly ("0123456789"))
            return false;
    return true;
}

// Reads the current tool version from the firmware server; a closing window
// stops it between small reads.
class ToolCheckJob final : public juce::ThreadPoolJob
{
public:
    ToolCheckJob (juce::String address, std::function<void (const juce::String&)> report)
        : juce::ThreadPoolJob ("Tool check"),
          address (std::move (address)),
          report (std::move (report))
    {
    }

    JobStatus runJob() override
    {
        // Redirects stay on the request's scheme, as the firmware downloads' do.
        // A closing window stops it in any phase of the request.
        Halvora::RequestWatch watch ([this] { return shouldExit(); }, {}, toolReplyCap);
        auto stream = Halvora::openWebStream (
            juce::URL (address),
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (5000), &watch);
        juce::MemoryBlock body;
        // A body past the cap is no version text: it is answered as no reply.
        if (stream != nullptr)
            watch.bodyStarted();
        const bool read = stream != nullptr && Halvora::readBody (*stream, body, toolReplyCap, watch);
        // The watch is detached before the stream is destroyed, so that it does not keep a pointer
        // to a dead stream.
        watch.attach (nullptr);
        stream.reset();
        // An empty string stands for each kind of failure. It must still be reported, because
        // toolReply is what clears toolCheckInFlight.
        report (read && (juce::int64) body.getSize() <= toolReplyCap ? Halvora::textFromBytes (body) : juce::String());
        return jobHasFinished;
    }

private:
    juce::String address;
    std::function<void (const juce::String&)> report;
};
}

void MainComponent::checkToolRelease (bool fromMenu)
{
    // An open prompt already offers a version, so no further check starts until it is closed.
    if (toolUpdatePrompt != nullptr)
        return;
    // Never cleared here: a menu request during a silent check makes its answer visible.
    if (fromMenu)
        toolCheckFromMenu = true;
    // One request serves both kinds of check; a menu request made meanwhile has already left its
    // mark above.
    if (toolCheckInFlight)
        return;
    toolCheckInFlight = true;

    // Opened on first use and then kept. It is done before the job starts, so that toolReply can
    // look up the ignored versions.
    if (properties == nullptr)
        properties = openProperties();

    // One trailing slash is dropped, because the path added below starts with its own.
    const auto root = web.firmwareServerRoot.endsWith ("/") ? web.firmwareServerRoot.dropLastCharacters (1)
                                                            : web.firmwareServerRoot;
    juce::Component::SafePointer<MainComponent> window (this);
    pool.addJob (new ToolCheckJob (root + "/versionchecker.php?software=2",
                                   [window] (const juce::String& reply) {
                                       postToWindow (window, [reply] (MainComponent& c) { c.toolReply (reply); });
                                   }),
                 true);
}

void MainComponent::toolReply (const juce::String& reply)
{
    toolCheckInFlight = false;
    // Read and cleared in one step, so that the next silent check does not inherit the menu's
    // messages.
    const bool fromMenu = std::exchange (toolCheckFromMenu, false);
    // Cleared before the reply is judged, so a failed check leaves no older answer to be offered.
    pendingToolVersion.clear();

    const auto version = reply.trim();
    if (! validToolVersion (version))
    {
        if (fromMenu)
            notice ("Check for updates", "Could not check for updates. Check your internet connection and try again.");
        return;
    }

    // A result of 0 or less means the server's version is the same as this one or older.
    if (Halvora::VersionChecker::compareVersions (version, toolVersion) <= 0)
    {
        if (fromMenu)
            notice ("Check for updates", "You are up to date. You have Halvora Config Tool " + toolVersion + ".");
        return;
    }

    // The ignored list applies to silent checks. Someone who asks from the menu is offered the
    // version even after ticking the box for it.
    if (! fromMenu && properties != nullptr)
        for (const auto& ignored : juce::StringArray::fromLines (properties->getValue ("ignoredToolVersions")))
            if (Halvora::VersionChecker::compareVersions (ignored, version) == 0)
                return;

    // Just parked here: the window may be busy, and offerToolUpdate picks the moment.
    pendingToolVersion = version;
}

void MainComponent::offerToolUpdate()
{
    // Returning here keeps pendingToolVersion, so a later call can still offer it.
    if (pendingToolVersion.isEmpty() || toolUpdatePrompt != nullptr || busy || processing || autoLoadPending
        || ! noChoicePopupOpen() || modalBoxOpen())
        return;

    // Taken out as the prompt opens, so that one answer is not offered twice.
    const auto version = std::exchange (pendingToolVersion, {});
    toolUpdatePrompt = std::make_unique<ToolUpdatePrompt> (version, this);
    toolUpdatePrompt->placeInHost();
    // The prompt answers later, when the window may be gone, so the callback checks the pointer
    // first.
    juce::Component::SafePointer<MainComponent> window (this);
    toolUpdatePrompt->open (
        [window, version] (int result) {
            if (auto* c = window.getComponent())
                c->toolPromptClosed (result, version);
        },
        false);
}

void MainComponent::toolPromptClosed (int result, const juce::String& version)
{
    if (toolUpdatePrompt == nullptr)
        return;

    // The toggle belongs to the prompt and has to be read before the prompt is destroyed.
    const bool doNotAsk = toolUpdatePrompt->doNotAskToggle.getToggleState();
    toolUpdatePrompt.reset();

    if (doNotAsk && properties != nullptr)
    {
        // The list is kept as one version per line, the form toolReply splits again. A version
        // already listed is not added twice.
        auto ignored = juce::StringArray::fromLines (properties->getValue ("ignoredToolVersions"));
        ignored.removeEmptyStrings();
        if (! ignored.contains (version))
            ignored.add (version);
        properties->setValue ("ignoredToolVersions", ignored.joinIntoString ("\n"));
        properties->getFile().getParentDirectory().createDirectory();
        // Saved at once instead of after the three-second delay set in openProperties, so that a
        // failure can be shown to the user.
        if (properties->needsToBeSaved() && ! properties->save())
            notice ("Preference not saved", "The update reminder preference could not be saved. It may appear again next time.");
    }

    // Separate from the reminder choice: with the box ticked and result 1, the version is ignored
    // from now on and the page opens too.
    if (result == 1)
        Browser::openOrShowAddress (VekoBuildSettings::makerSupportPage, this);
}
}
