#include "Main.h"

#include "controls/Palette.h"
#include "window/MainComponent.h"
#include "platform/HeldModifiers.h"
#include "platform/QuitSignals.h"

namespace
{
const char* const applicationName = "Halvora Config Tool";
const char* const buildVersionText = "1.0.1";
const char* const checkForUpdatesText = "Check for updates";
// Linux desktop programs keep "Check for updates" under Help; a menu named
// after the program would read as a second title bar.
const char* const helpMenuName = "Help";
}

VekoConfigApplication::VekoConfigApplication() = default;

VekoConfigApplication::~VekoConfigApplication()
{
    mainWindow.reset();
}

const juce::String VekoConfigApplication::getApplicationName()
{
    return applicationName;
}

const juce::String VekoConfigApplication::getApplicationVersion()
{
    return versionFromBuildText (buildVersionText);
}

juce::String VekoConfigApplication::versionFromBuildText (const juce::String& buildVersion)
{
    return buildVersion.upToLastOccurrenceOf (".", false, false);
}

bool VekoConfigApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void VekoConfigApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<Window>();
    // Ctrl-C and SIGTERM ask to close like the window's close button.
    quitSignals = std::make_unique<VekoConfig::QuitSignals> ([this] { systemRequestedQuit(); });
}

void VekoConfigApplication::shutdown()
{
    quitSignals.reset();
    mainWindow.reset();
}

void VekoConfigApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* content = mainWindow->getMainComponent())
        {
            content->requestClose();
            return;
        }
    quit();
}

// The menu bar: one menu, Help.
class VekoConfigApplication::Window::ApplicationMenu : public juce::MenuBarModel
{
public:
    juce::StringArray getMenuBarNames() override { return { helpMenuName }; }

    juce::PopupMenu getMenuForIndex (int, const juce::String&) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, checkForUpdatesText);
        return menu;
    }

    void menuItemSelected (int itemId, int) override
    {
        if (itemId == 1)
            Window::macCheck();
    }
};

// The framework's open menu closes itself as soon as it finds the application
// not in front. A window that wants no focus of its own is not, when the click
// on the bar is the first the window manager hears of it, or comes after the
// focus went elsewhere: the menu then flashes and is gone. A click on the bar
// first makes its window the focused one.
class VekoConfigApplication::Window::MenuBar : public juce::MenuBarComponent
{
public:
    explicit MenuBar (juce::MenuBarModel* model) : juce::MenuBarComponent (model)
    {
        // An open or pointed-at title looks like a highlighted menu item.
        setColour (juce::TextButton::buttonOnColourId, VekoConfig::yellow);
        setColour (juce::TextButton::textColourOnId, VekoConfig::ink);
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (auto* peer = getPeer())
            peer->grabFocus();
        juce::MenuBarComponent::mouseDown (event);
    }
};

VekoConfigApplication::Window* VekoConfigApplication::Window::macOwner = nullptr;

VekoConfigApplication::Window::Window()
    : juce::DocumentWindow (applicationName, juce::Colour (0xff151416), juce::DocumentWindow::allButtons, false)
{
    // Built off the desktop: a window put there before it has its size and
    // place would be shown, and left by a window manager, at the screen's
    // corner (switching to the system's title bar makes it anew).
    setUsingNativeTitleBar (true);
    // The menu bar goes on before the content so that the content keeps its size.
    addMenuItem();
    setContentOwned (new VekoConfig::MainComponent(), true);
    // The focus belongs to the controls. A window that wants it takes it from
    // the control the user is on whenever the X server reports a focus change
    // late (after a box closed, or when the window manager settles).
    setWantsKeyboardFocus (false);
    setResizable (true, true);
    const int minWidth = getWidth();
    const int minHeight = getHeight();
    setResizeLimits (minWidth, minHeight, juce::jmax (minWidth, 1900), juce::jmax (minHeight, 1500));
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

VekoConfigApplication::Window::~Window()
{
    if (macOwner == this)
        macOwner = nullptr;
    setMenuBar (nullptr);
    menuTarget.reset();
    clearContentComponent();
}

void VekoConfigApplication::Window::addMenuItem()
{
    menuTarget = std::make_unique<ApplicationMenu>();
    macOwner = this;
    setMenuBar (menuTarget.get());
    setMenuBarComponent (new MenuBar (menuTarget.get()));
}

void VekoConfigApplication::Window::closeButtonPressed()
{
    if (auto* content = getMainComponent())
        content->requestClose();
}

bool VekoConfigApplication::Window::keyPressed (const juce::KeyPress& key)
{
    if (VekoConfig::heldModifiers (key).isAnyModifierKeyDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
        if (button == nullptr || ! isParentOf (button) || ! button->isEnabled()
            || button->isCurrentlyBlockedByAnotherModalComponent())
            return false;
        button->triggerClick();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::F10Key) && ! isCurrentlyBlockedByAnotherModalComponent())
    {
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (getMenuBarComponent());
        if (bar == nullptr)
            return false;
        // The bar learns from a message that its last menu closed; a key
        // that comes first would find it still open, and open nothing.
        bar->showMenu (-1);
        bar->showMenu (0);
        // Opened from the keyboard, the menu starts on its first item, as GTK's does.
        if (auto* menu = juce::Component::getCurrentlyModalComponent())
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        return true;
    }
    return false;
}

void VekoConfigApplication::Window::macCheck()
{
    if (macOwner != nullptr)
        if (auto* content = macOwner->getMainComponent())
            content->checkToolRelease (true);
}

VekoConfig::MainComponent* VekoConfigApplication::Window::getMainComponent() const
{
    return dynamic_cast<VekoConfig::MainComponent*> (getContentComponent());
}
