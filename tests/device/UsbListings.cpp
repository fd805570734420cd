#include "UsbListings.h"

#include <libusb.h>

#include <atomic>
#include <dlfcn.h>

namespace
{
std::atomic<long> listings { 0 };
}

long VekoTest::usbListings()
{
    return listings.load();
}

// Stands before libusb's own for every caller linked into this binary, and
// hands each call on to it.
extern "C" ssize_t libusb_get_device_list (libusb_context* context, libusb_device*** list)
{
    using Listing = ssize_t (*) (libusb_context*, libusb_device***);
    static const auto next = reinterpret_cast<Listing> (dlsym (RTLD_NEXT, "libusb_get_device_list"));
    ++listings;
    return next (context, list);
}
