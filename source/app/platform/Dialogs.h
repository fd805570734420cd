#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace VekoConfig
{
// Message boxes go through here so that tests can see and answer them. Boxes
// are asynchronous: show returns at once and the answer arrives later, on the
// message thread, as the box's result (1 for the first button, 0 for the last
// or a dismissed box).
class Dialogs
{
public:
    enum class Kind
    {
        notice,
        ask
    };

    struct Box
    {
        Kind kind;
        juce::String title, message;
        juce::StringArray buttons;
        // The button that Return answers and that is drawn as the default.
        int defaultButton = 0;
    };

    // Ends the one box it came from as a dismissal would (result 0, delivered
    // as the box delivers its answers); nothing once that box has gone. Other
    // boxes and open menus stay.
    using Dismiss = std::function<void()>;

    virtual ~Dialogs() = default;
    virtual Dismiss show (const Box& box, juce::Component* associated, std::function<void (int)> onResult) = 0;

    // The framework's alert windows, used unless another presenter is installed.
    static Dialogs& current();
    static void install (std::unique_ptr<Dialogs> presenter);
};
}
