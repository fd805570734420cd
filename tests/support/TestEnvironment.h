#pragma once

#include <juce_core/juce_core.h>

namespace VekoTest
{
// Points HOME at a fresh temporary folder (and drops the XDG overrides) so that
// nothing a test does reaches the user's own files. Call before JUCE starts.
juce::File useTemporaryHome();

// The temporary HOME of this process.
juce::File temporaryHome();

// Under ThreadSanitizer, reads the symbol tables that reports are written
// with now, while the process has one thread; elsewhere does nothing. Read
// lazily by the first report, they are gathered inside the loader's lock, and
// a file call that umockdev's preload has not used yet looks its target up
// under the loader's other lock: a report on one thread while another loads
// a library (the window system at the first window) then deadlocks both.
// Call first thing in main.
void readSanitizerSymbolsEarly();

// Under AddressSanitizer, loads the X11 libraries that the framework opens and
// closes itself, so that they stay mapped until the leak check at exit.
// Elsewhere does nothing. Call first thing in main.
void keepWindowSystemLibrariesLoaded();
}
