#pragma once

// What the veko-testbed launcher does, usable in-process by tests: device
// profiles from text, the README's demo device, and running a command on the
// testbed's bus.

#include "Testbed.h"

#include <optional>
#include <string>
#include <vector>

namespace VirtualVeko
{
// A Veko II with firmware 6.5, its factory settings, three presets and a
// custom click in slot U.1.
Profile demoProfile();

// A profile from comma-separated key=value pairs, starting from the defaults
// of Profile. Keys: model (veko2, korvelin or a number), ids and
// bootloader-ids (vvvv:pppp), serial (text, or "none"), bootloader-serial
// (yes/no), firmware (6.5, 6.5-beta, 6.5-alpha or 0x0305), mode (normal,
// bootloader), port (bus.port[.port...]), settings (a file of 176 bytes in
// hex), delay (tenths of a millisecond), click1 to click4 (a file of 4,096
// little-endian samples, or tone:HZ for a generated click), restart-delay
// (ms), sound-read (yes/no), configured (yes/no).
// On failure the text says what is wrong.
std::optional<Profile> parseProfile (const std::string& text, std::string& error);

// A decaying tone of the given pitch at the device's playback rate.
ClickSamples toneClick (double hertz);

// Runs a command (searched on PATH) with this process's environment, so it
// sees the testbed; waits for it and returns its exit status (128 + signal
// when it was killed, 127 when it could not start). Its standard output goes
// to capturedOutput when one is given.
int runCommand (const std::vector<std::string>& command, std::string* capturedOutput = nullptr);

// For programs that host a testbed: when umockdev's preload is not active,
// runs the same program again under umockdev-wrapper (does not return on
// success); returns the exit status to use when that is impossible.
int rerunUnderUmockdev (int argc, char** argv);

// One line of the transfer log, for people.
std::string describe (const Transfer& transfer);
}
