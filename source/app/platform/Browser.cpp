#include "platform/Browser.h"

#include "platform/Dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace VekoConfig
{
namespace
{
// Starts xdg-open with the page, its output and input on /dev/null and no
// other descriptor of the tool's (the framework opens some without
// close-on-exec); 0 when it could not be started.
pid_t startOpener (const juce::String& url)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return 0;
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    const juce::String program ("xdg-open");
    char* const arguments[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (url.toRawUTF8()), nullptr };
    pid_t pid = 0;
    const auto failed = posix_spawnp (&pid, "xdg-open", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    return failed == 0 ? pid : 0;
}

// One thread of the process waits for every opener. xdg-open ends once the
// desktop has started a browser with the page, with a failure code when none
// takes it (a missing xdg-open fails the same way); a cold browser can take
// seconds. One still running at its limit runs a browser in its own place,
// which may stay as long as that browser: it counts as started and is reaped
// whenever it ends, so the tool can quit meanwhile. The thread and its state
// live as long as the process, and nothing of the tool's is touched after an
// answer is posted.
class OpenerWaiter
{
public:
    static OpenerWaiter& forProcess()
    {
        static auto* const waiter = new OpenerWaiter();
        return *waiter;
    }

    // False when the request was not taken: too many are waiting for an
    // answer already, or the thread could not be started.
    bool add (const juce::String& url, std::chrono::milliseconds answerWithin, std::function<void (bool)>& started)
    {
        {
            std::lock_guard hold (lock);
            if (queued.size() + unanswered >= maxWaiting)
                return false;
            if (! threadStarted)
            {
                try
                {
                    std::thread ([this] { run(); }).detach();
                }
                catch (const std::system_error&)
                {
                    return false;
                }
                threadStarted = true;
            }
            queued.push_back ({ url, answerWithin, std::move (started) });
        }
        wake.notify_one();
        return true;
    }

private:
    static constexpr size_t maxWaiting = 8;

    struct Request
    {
        juce::String url;
        std::chrono::milliseconds answerWithin;
        std::function<void (bool)> started;
    };

    struct Opener
    {
        pid_t pid;
        std::chrono::steady_clock::time_point limit;
        std::function<void (bool)> started; // empty once answered
    };

    static void answer (Opener& opener, bool started)
    {
        juce::MessageManager::callAsync ([callback = std::move (opener.started), started] { callback (started); });
        opener.started = nullptr;
    }

    void run()
    {
        std::vector<Opener> running;
        for (;;)
        {
            std::deque<Request> taken;
            {
                std::unique_lock hold (lock);
                // Openers past their limit may run as long as their browser:
                // looked at once a second, those still to answer more often.
                const auto waitingForAnswers = std::any_of (running.begin(), running.end(), [] (const Opener& o) { return o.started != nullptr; });
                const auto poll = std::chrono::milliseconds (waitingForAnswers ? 20 : 1000);
                if (running.empty())
                    wake.wait (hold, [this] { return ! queued.empty(); });
                else
                    wake.wait_for (hold, poll, [this] { return ! queued.empty(); });
                taken.swap (queued);
                unanswered += taken.size();
            }

            for (auto& request : taken)
            {
                Opener opener { startOpener (request.url), std::chrono::steady_clock::now() + request.answerWithin, std::move (request.started) };
                if (opener.pid == 0)
                    finish (opener, false);
                else
                    running.push_back (std::move (opener));
            }

            const auto now = std::chrono::steady_clock::now();
            for (auto it = running.begin(); it != running.end();)
            {
                int status = 0;
                const auto result = waitpid (it->pid, &status, WNOHANG);
                if (result == it->pid || (result < 0 && errno != EINTR))
                {
                    // A child killed by a signal failed.
                    finish (*it, result == it->pid && WIFEXITED (status) && WEXITSTATUS (status) == 0);
                    it = running.erase (it);
                    continue;
                }
                if (now >= it->limit)
                    finish (*it, true);
                ++it;
            }
        }
    }

    void finish (Opener& opener, bool started)
    {
        if (opener.started == nullptr)
            return;
        answer (opener, started);
        std::lock_guard hold (lock);
        --unanswered;
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Request> queued; // guarded by lock
    size_t unanswered = 0; // taken by the thread and not yet answered; guarded by lock
    bool threadStarted = false; // guarded by lock
};

class DesktopBrowser final : public Browser
{
public:
    explicit DesktopBrowser (std::chrono::milliseconds limit) : answerWithin (limit) {}

    void open (const juce::String& url, std::function<void (bool)> started) override
    {
        // The framework's launcher hands the address to a shell inside double
        // quotes, where $ and ` still act: start the desktop's opener directly.
        const juce::URL address (url);
        if (! address.isWellFormed() || ! (address.getScheme() == "https" || address.getScheme() == "http")
            || ! OpenerWaiter::forProcess().add (url, answerWithin, started))
            juce::MessageManager::callAsync ([started = std::move (started)] { started (false); });
    }

private:
    const std::chrono::milliseconds answerWithin;
};

std::unique_ptr<Browser>& opener()
{
    static std::unique_ptr<Browser> instance;
    return instance;
}
}

std::unique_ptr<Browser> Browser::desktop (std::chrono::milliseconds answerWithin)
{
    return std::make_unique<DesktopBrowser> (answerWithin);
}

Browser& Browser::current()
{
    auto& instance = opener();
    if (instance == nullptr)
        instance = desktop();
    return *instance;
}

void Browser::install (std::unique_ptr<Browser> replacement)
{
    opener() = std::move (replacement);
}

void Browser::openOrShowAddress (const juce::String& url, juce::Component* parent, juce::Component* orElse)
{
    using Pointer = juce::Component::SafePointer<juce::Component>;
    current().open (url, [url, over = Pointer (parent), fallback = Pointer (orElse)] (bool started) {
        if (started)
            return;
        Dialogs::current().show ({ Dialogs::Kind::notice, "Web page not opened", "No web browser could be started. Open this address in a browser:\n" + url, { "OK" } },
                                 over != nullptr ? over.getComponent() : fallback.getComponent(), [] (int) {});
    });
}
}
