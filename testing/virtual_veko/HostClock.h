#pragma once

// The clock of the host's USB stack (libusb) in a process that runs the
// virtual Veko beside the host code. A real device that drops a command leaves
// the host waiting its whole transfer time-out; the virtual one lets that wait
// elapse at once, so a lost command costs no time and the host still sees the
// time-out result of its own stack, after its own, unshortened time-out.
namespace VirtualVeko::HostClock
{
// Moves libusb's monotonic clock forward to the earliest transfer deadline it
// has armed, and makes its timer fire now. Nothing happens when no deadline is
// armed. Only libusb's view of the clock moves; every other caller in the
// process reads the system's clock unchanged.
void elapseEarliestDeadline();
}
