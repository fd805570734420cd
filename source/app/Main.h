#pragma once

#include "controls/ButtonKeys.h"
#include "platform/XEventQueueDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VekoConfig
{
class MainComponent;
class QuitSignals;
}

// The application object: one instance, one main window.
class VekoConfigApplication : public juce::JUCEApplication
{
public:
    class Window;

    VekoConfigApplication();
    ~VekoConfigApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The version the application reports: the build's version text up to its last ".".
    static juce::String versionFromBuildText (const juce::String& buildVersion);

private:
    std::unique_ptr<Window> mainWindow;
    std::unique_ptr<VekoConfig::QuitSignals> quitSignals;
};

// The main window. Linux has no application menu owned by the system, so the
// window carries a menu bar with a Help menu whose first item is "Check for
// updates"; it goes away with the window.
class VekoConfigApplication::Window : public juce::DocumentWindow
{
public:
    Window();
    ~Window() override;

    void closeButtonPressed() override;
    // What GTK and Qt programs do with the keys nothing inside took: F10
    // opens the menu bar (Space on a button is the window's ButtonKeys').
    bool keyPressed (const juce::KeyPress& key) override;

    // Runs the menu item's action on the window that owns the menu, if any.
    static void macCheck();

    VekoConfig::MainComponent* getMainComponent() const;

private:
    class ApplicationMenu;
    class MenuBar;

    void addMenuItem();

    std::unique_ptr<ApplicationMenu> menuTarget;
    // Keys and clicks reach the window even when nothing else comes after them.
    VekoConfig::XEventQueueDrain xEvents { *this };
    VekoConfig::ButtonKeys buttonKeys { *this };
    static Window* macOwner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};
