#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <memory>

namespace VekoTest
{
// Stands in for the framework's message boxes: records every box and lets the
// test answer it. An open box holds a real modal component, so the window sees
// it exactly as it would see an alert window.
class RecordingDialogs final : public VekoConfig::Dialogs
{
public:
    struct OpenBox
    {
        Box box;
        std::function<void (int)> onResult;
        std::unique_ptr<juce::Component> modal;
        int id = 0;
    };

    // Installs a new recorder as the window's presenter; it stays until uninstalled.
    static RecordingDialogs& install();
    static void uninstall();

    // The box's dismissal answers it with 0 and closes it, as the framework's does.
    Dismiss show (const Box& box, juce::Component* associated, std::function<void (int)> onResult) override;

    // Every box shown so far, oldest first.
    const std::vector<Box>& shown() const { return history; }
    bool anyOpen() const { return ! open.empty(); }
    const Box& front() const { return open.front().box; }

    // Answers the oldest open box with the result of its button (1 first, 0 last or dismissed).
    void answer (int result);

private:
    void close (std::deque<OpenBox>::iterator box, int result);

    std::vector<Box> history;
    std::deque<OpenBox> open;
    int lastId = 0;
};
}
