#pragma once

#include <functional>

namespace VekoConfig
{
// Turns SIGINT and SIGTERM into a call on the message thread, in place of the
// framework's own SIGINT handling, which ends the message loop at once and so
// skips the close request. Create it once the message loop exists; one at a time.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onSignal);
    // Puts the previous handlers back.
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    void drain();

    std::function<void()> onSignal;
    int pipeEnds[2] { -1, -1 };
};
}
