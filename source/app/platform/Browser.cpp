#include "platform/Browser.h"

#include "platform/Dialogs.h"

#include <config/BoundedRun.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace VekoConfig
{
namespace
{
// Starts xdg-open with the page, its output and input on /dev/null; 0 when it
// could not be started.
pid_t startOpener (const juce::String& url)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return 0;
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

    const juce::String program ("xdg-open");
    char* const arguments[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (url.toRawUTF8()), nullptr };
    pid_t pid = 0;
    const auto failed = posix_spawnp (&pid, "xdg-open", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    return failed == 0 ? pid : 0;
}

// Waits for the child to end and reaps it; true when it exited with code 0. A
// child killed by a signal failed.
bool exitedCleanly (pid_t pid)
{
    int status = 0;
    pid_t result = 0;
    while ((result = waitpid (pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    return result == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

class DesktopBrowser final : public Browser
{
public:
    void open (const juce::String& url, std::function<void (bool)> started) override
    {
        // The framework's launcher hands the address to a shell inside double
        // quotes, where $ and ` still act: start the desktop's opener directly.
        const juce::URL address (url);
        if (! address.isWellFormed() || ! (address.getScheme() == "https" || address.getScheme() == "http"))
        {
            juce::MessageManager::callAsync ([started = std::move (started)] { started (false); });
            return;
        }

        // xdg-open ends once the desktop has started a browser with the page,
        // with a failure code when none takes it (a missing xdg-open fails the
        // same way); a cold browser can take seconds. One still running at the
        // limit runs a browser in its own place, which may stay as long as that
        // browser: it is reaped on a thread left to itself, so that the tool can
        // quit meanwhile. Nothing of the tool's is touched after the answer is posted.
        std::thread ([url, started = std::move (started)]() mutable {
            const auto pid = startOpener (url);
            const auto exited = pid == 0 ? std::optional<bool> (false)
                                         : runBounded<bool> ([pid] (const std::atomic<bool>&) { return exitedCleanly (pid); },
                                                             answerWithin, {});
            juce::MessageManager::callAsync ([started = std::move (started), answer = exited.value_or (true)] { started (answer); });
        }).detach();
    }

private:
    static constexpr std::chrono::milliseconds answerWithin { 30000 };
};

std::unique_ptr<Browser>& opener()
{
    static std::unique_ptr<Browser> instance;
    return instance;
}
}

Browser& Browser::current()
{
    auto& instance = opener();
    if (instance == nullptr)
        instance = std::make_unique<DesktopBrowser>();
    return *instance;
}

void Browser::install (std::unique_ptr<Browser> replacement)
{
    opener() = std::move (replacement);
}

void Browser::openOrShowAddress (const juce::String& url, juce::Component* parent)
{
    current().open (url, [url, over = juce::Component::SafePointer<juce::Component> (parent)] (bool started) {
        if (started)
            return;
        Dialogs::current().show ({ Dialogs::Kind::notice, "Web page not opened", "No web browser could be started. Open this address in a browser:\n" + url, { "OK" } },
                                 over.getComponent(), [] (int) {});
    });
}
}
