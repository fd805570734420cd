/*
 * Exercises the check for a newer release of the tool, from the server's reply to the user's
 * answer. A reply is parsed as a version and compared with 1.0.1; a newer one becomes the pending
 * version, which offerToolUpdate turns into a prompt once the window is idle. The prompt can open
 * the support page and can store the version in a list that later silent checks respect. The check
 * starts as soon as a MainComponent is constructed, so addresses, server replies and faults must
 * be set before that. Tests either go through the local server or hand a reply straight to the
 * window through the probe.
 */
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingBrowser.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"

#include <VekoBuildSettings.h>
#include <WebServices.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

const juce::String couldNotCheck = "Could not check for updates. Check your internet connection and try again.";
// Contains the tool's own version, 1.0.1, which the reply rows below are also built around. All of
// them have to change together with it.
const juce::String upToDate = "You are up to date. You have Halvora Config Tool 1.0.1.";

// Looks only at direct children and needs the exact text. Returns null when no button matches.
juce::Button* button (juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// The window pointed at the stand-in server, with boxes and the browser recorded.
class ToolCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialogs = &RecordingDialogs::install();
        browser = &VekoTest::RecordingBrowser::install();
        saved = MainComponent::WebAddresses::current();
        // Has to happen before a window exists, because its constructor already sends the start-up
        // request to these addresses.
        MainComponent::WebAddresses::current() = { web.firmwareRoot(), web.customFolder() };
    }

    void TearDown() override
    {
        // The window goes first, while the addresses and recorders it uses are still in place. The
        // addresses outlive the test, so they are put back for the next one.
        window.reset();
        MainComponent::WebAddresses::current() = saved;
        VekoTest::RecordingBrowser::uninstall();
        RecordingDialogs::uninstall();
    }

    // Opens the window and lets its start-up check end.
    MainComponentProbe open()
    {
        window = std::make_unique<MainComponent>();
        auto p = MainComponentProbe (*window);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! p.toolCheckInFlight(); }, 30000));
        return p;
    }

    juce::File propertiesFile() const
    {
        return VekoTest::temporaryHome().getChildFile (".config/Halvora/HalvoraConfig.settings");
    }

    VekoTest::WebServices web;
    RecordingDialogs* dialogs = nullptr;
    VekoTest::RecordingBrowser* browser = nullptr;
    MainComponent::WebAddresses saved;
    std::unique_ptr<MainComponent> window;
};

TEST_F (ToolCheck, RepliesAreJudgedAsVersionsOfTheTool)
{
    struct Case
    {
        juce::String reply;
        bool fromMenu;
        juce::String pending; // the version waiting for the prompt
        juce::String notice; // the box shown, if any
    };
    // A version has two or three numeric parts, and blanks around it are dropped. One part, four
    // parts, an empty part, a suffix, a prefix or a ten-digit part make the reply unusable. Parts
    // compare as numbers, so 1.0.10 is newer than 1.0.1, and a lacking part counts as 0, so 1.0 is
    // older. Problems and "up to date" are reported only for a check from the menu.
    const Case cases[] = {
        { "1.0.2\n", false, "1.0.2", {} },
        { "  1.0.10 ", false, "1.0.10", {} },
        { "1.1", true, "1.1", {} },
        { "1", true, {}, couldNotCheck },
        { "1.0.2.3", true, {}, couldNotCheck },
        { "1..2", true, {}, couldNotCheck },
        { "1.0.2-beta", true, {}, couldNotCheck },
        { "v1.0.2", true, {}, couldNotCheck },
        { "1.0.1234567890", true, {}, couldNotCheck },
        { "", true, {}, couldNotCheck },
        { "1.0.2-beta", false, {}, {} },
        { "1.0.1", true, {}, upToDate },
        { "1.0", true, {}, upToDate },
        { "0.9.9", false, {}, {} },
    };

    auto p = open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply + (c.fromMenu ? " (menu)" : " (silent)"));
        const auto boxes = dialogs->shown().size();
        // A leftover version, so that each row also shows the reply replacing it, or clearing it
        // when there is nothing to offer.
        p.pendingToolVersion() = "9.9";
        p.toolCheckFromMenuFlag() = c.fromMenu;
        p.toolCheckInFlight() = true;
        p.toolReply (c.reply);

        EXPECT_FALSE (p.toolCheckInFlight());
        EXPECT_FALSE (p.toolCheckFromMenu());
        EXPECT_EQ (p.pendingToolVersion(), c.pending);
        ASSERT_EQ (dialogs->shown().size(), boxes + (c.notice.isEmpty() ? 0 : 1));
        if (c.notice.isNotEmpty())
        {
            EXPECT_EQ (dialogs->shown().back().title, "Check for updates");
            EXPECT_EQ (dialogs->shown().back().message, c.notice);
            // Closes the box, so that the next row starts without one open.
            dialogs->answer (0);
        }
    }
}

TEST_F (ToolCheck, IgnoredVersionsSilenceOnlyTheStartUpCheck)
{
    auto p = open();
    // The list holds one version per line. Entries are compared as versions, not as text, so a
    // reply of 1.1 matches the stored 1.1.0.
    p.properties()->setValue ("ignoredToolVersions", "1.0.5\n1.1.0");

    p.toolReply ("1.1");
    EXPECT_EQ (p.pendingToolVersion(), "") << "1.1 is the ignored 1.1.0";

    p.toolCheckFromMenuFlag() = true;
    p.toolReply ("1.1");
    EXPECT_EQ (p.pendingToolVersion(), "1.1") << "asked from the menu, the list is skipped";

    // The previous reply reset the menu flag, so this one is judged as silent again. It is offered
    // because 1.2 is not on the list.
    p.toolReply ("1.2");
    EXPECT_EQ (p.pendingToolVersion(), "1.2");
}

TEST_F (ToolCheck, TheServerIsAskedAndItsBodyIsBounded)
{
    web.setToolVersionReply ("1.0.2\n");
    auto p = open();
    EXPECT_EQ (p.pendingToolVersion(), "1.0.2");
    const auto requests = web.requests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().target, "/fw/versionchecker.php?software=2");

    // 65 KiB that start with a version are no version.
    web.setToolVersionReply ("1.0.2" + juce::String::repeatedString (" ", 65 * 1024));
    p.pendingToolVersion().clear();
    window->checkToolRelease (true);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.toolCheckInFlight(); }, 30000));
    EXPECT_EQ (p.pendingToolVersion(), "");
    ASSERT_FALSE (dialogs->shown().empty());
    EXPECT_EQ (dialogs->shown().back().message, couldNotCheck);
}

TEST_F (ToolCheck, RedirectsStayOnTheRequestsScheme)
{
    struct Case
    {
        const char* scheme; // of the last of two redirects
        juce::String pending;
        int connections;
    };
    web.setToolVersionReply ("1.0.2");
    // The first redirect is always followed. With "http" the last one is too, giving three
    // connections; with the others the count stays at two and no version is taken.
    for (const auto& c : { Case { "https", {}, 2 }, Case { "ftp", {}, 2 }, Case { "http", "1.0.2", 3 } })
    {
        SCOPED_TRACE (c.scheme);
        VekoTest::WebServices::Fault fault;
        fault.redirects = 2;
        fault.lastRedirectScheme = c.scheme;
        web.setFault ("/fw/versionchecker.php", fault);
        const auto before = web.connectionCount();

        auto p = open();
        EXPECT_EQ (p.pendingToolVersion(), c.pending);
        EXPECT_EQ (web.connectionCount() - before, c.connections) << "nothing is sent to another scheme";
        // Assigning a new window in open() would construct it before the old one is destroyed.
        // Resetting here keeps two windows from existing at once.
        window.reset();
    }
}

TEST_F (ToolCheck, AMenuRequestDuringTheSilentCheckAnswersVisibly)
{
    web.setToolVersionReply ("1.0.1");
    // open() cannot be used, as it waits for the check to end. No messages are pumped before the
    // menu request, so the silent check is still in flight when it comes.
    window = std::make_unique<MainComponent>();
    auto p = MainComponentProbe (*window);
    ASSERT_TRUE (p.toolCheckInFlight());
    window->checkToolRelease (true);
    EXPECT_TRUE (p.toolCheckFromMenu()) << "kept until the reply";
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.toolCheckInFlight(); }, 30000));
    EXPECT_EQ (web.requests().size(), 1u) << "no second request";
    ASSERT_EQ (dialogs->shown().size(), 1u);
    EXPECT_EQ (dialogs->shown().back().message, upToDate);
}

TEST_F (ToolCheck, ThePromptWaitsUntilTheWindowIsIdle)
{
    struct Gate
    {
        const char* name;
        std::function<void (MainComponentProbe&)> set, clear;
    };
    // Each gate alone must hold the prompt back. The pending version has to survive the refused
    // attempt, since the second offer, after the gate is cleared, works from it.
    const Gate gates[] = {
        { "busy", [] (auto& p) { p.busy() = true; }, [] (auto& p) { p.busy() = false; } },
        { "processing", [] (auto& p) { p.processing() = true; }, [] (auto& p) { p.processing() = false; } },
        { "automatic load", [] (auto& p) { p.autoLoadPending() = true; }, [] (auto& p) { p.autoLoadPending() = false; } },
        { "message box", [this] (auto&) { dialogs->show ({}, nullptr, nullptr); }, [this] (auto&) { dialogs->answer (0); } },
    };

    auto p = open();
    for (const auto& gate : gates)
    {
        SCOPED_TRACE (gate.name);
        p.pendingToolVersion() = "1.2.0";
        gate.set (p);
        p.offerToolUpdate();
        EXPECT_EQ (p.toolUpdatePrompt(), nullptr);
        gate.clear (p);
        p.offerToolUpdate();
        ASSERT_NE (p.toolUpdatePrompt(), nullptr);
        EXPECT_EQ (p.pendingToolVersion(), "");

        // Escape is "Not now": nothing recorded, no page opened.
        juce::Component* prompt = p.toolUpdatePrompt();
        EXPECT_TRUE (prompt->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // The prompt goes away through the message loop, not inside the key press, so the test
        // pumps until it is gone.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.toolUpdatePrompt() == nullptr; }, 2000));
    }
    EXPECT_TRUE (browser->opened.isEmpty());
    EXPECT_FALSE (propertiesFile().exists());

    // While the prompt is shown, a menu request does nothing.
    p.pendingToolVersion() = "1.2.0";
    p.offerToolUpdate();
    window->checkToolRelease (true);
    EXPECT_FALSE (p.toolCheckInFlight());
}

TEST_F (ToolCheck, DoNotAskAgainIsStoredInTheApplicationDataFolder)
{
    auto p = open();
    p.pendingToolVersion() = "1.2.0";
    p.offerToolUpdate();
    auto* prompt = p.toolUpdatePrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Config Tool update available");
    EXPECT_EQ (prompt->doNotAskToggle.getButtonText(), "Do not ask me again for version 1.2.0");
    EXPECT_EQ (prompt->getNumButtons(), 2);
    auto* download = button (*prompt, "Download update");
    ASSERT_NE (download, nullptr);
    EXPECT_NE (button (*prompt, "Not now"), nullptr);

    prompt->doNotAskToggle.setToggleState (true, juce::dontSendNotification);
    // triggerClick only posts the click, so nothing has happened yet when it returns. The pump
    // below lets the click run and the prompt close.
    download->triggerClick();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.toolUpdatePrompt() == nullptr; }, 2000));

    EXPECT_EQ (browser->opened, juce::StringArray { VekoBuildSettings::makerSupportPage });
    ASSERT_TRUE (propertiesFile().existsAsFile());
    EXPECT_TRUE (propertiesFile().loadFileAsString().contains ("1.2.0"));
    EXPECT_FALSE (VekoTest::temporaryHome().getChildFile ("Halvora").exists());
    EXPECT_TRUE (dialogs->shown().empty());

    // The next start-up check stays quiet about it.
    p.toolReply ("1.2");
    EXPECT_EQ (p.pendingToolVersion(), "");
    // Removed so that it cannot reach tests using the same home folder; the idle-window test
    // expects that no such file exists.
    propertiesFile().deleteFile();
}

TEST_F (ToolCheck, DownloadUpdateWithoutABrowserShowsTheAddress)
{
    auto p = open();
    // The recorder still notes the page but reports that no browser started, so the address must
    // appear in a message box for the user to copy.
    browser->startsBrowser = false;
    p.pendingToolVersion() = "1.2.0";
    p.offerToolUpdate();
    auto* prompt = p.toolUpdatePrompt();
    ASSERT_NE (prompt, nullptr);
    button (*prompt, "Download update")->triggerClick();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.toolUpdatePrompt() == nullptr; }, 2000));

    EXPECT_EQ (browser->opened, juce::StringArray { VekoBuildSettings::makerSupportPage });
    ASSERT_EQ (dialogs->shown().size(), 1u);
    EXPECT_EQ (dialogs->shown()[0].title, "Web page not opened");
    EXPECT_TRUE (dialogs->shown()[0].message.endsWith (VekoBuildSettings::makerSupportPage));
    dialogs->answer (1);
}

TEST_F (ToolCheck, ClosingDoesNotWaitForATricklingServer)
{
    VekoTest::WebServices::Fault trickle;
    trickle.trickleMs = 20;
    // The padding makes the reply 2005 characters long, enough to keep the slow transfer going but
    // far below the 65 KiB that is refused for its size.
    web.setToolVersionReply ("1.0.2" + juce::String::repeatedString (" ", 2000));
    web.setFault ("/fw/versionchecker.php", trickle);

    window = std::make_unique<MainComponent>();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return web.connectionCount() > 0; }, 3000));
    // Half a second after the connection, the job should be in the middle of reading the reply,
    // which is the moment the window must be able to close.
    VekoTest::pumpFor (500);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Only the destruction of the window is timed. It has to end the running job without waiting
    // for the rest of the body, and 3000 ms is the limit.
    window.reset();
    const auto closingMs = juce::Time::getMillisecondCounterHiRes() - start;
    std::cout << "closing with a trickling server: " << closingMs << " ms" << std::endl;
    EXPECT_LT (closingMs, 3000.0) << "the job stops between reads, well within the pool's drain";
}
}
