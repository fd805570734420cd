// veko-testbed: starts virtual Vekos on an emulated USB bus and runs a command
// that sees them, for example the tool itself or "lsusb -v".

#include "Launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <climits>
#include <unistd.h>

namespace
{
const char* usage =
    "usage: veko-testbed [--demo] [--device KEY=VALUE,...]... [--log FILE] [--] COMMAND [ARGUMENT...]\n"
    "\n"
    "Starts one virtual Veko per --demo or --device on an emulated USB bus, runs the\n"
    "command on it and exits with the command's status.\n"
    "\n"
    "  --demo      a Veko II with firmware 6.5, factory settings, three presets\n"
    "              and a custom click in slot U.1\n"
    "  --device    a device from a profile; keys: model, ids, bootloader-ids, serial,\n"
    "              bootloader-serial, firmware, mode, port, settings, delay,\n"
    "              click1..click4, restart-delay, sound-read, configured\n"
    "              (e.g. --device model=korvelin,serial=none,port=1.2)\n"
    "  --log FILE  write every USB transfer to FILE when the command ends\n";

// Runs this program again under umockdev's preload, which the bus needs.
int rerunUnderWrapper (int argc, char** argv)
{
    if (std::getenv ("VEKO_TESTBED_WRAPPED") != nullptr)
    {
        std::fprintf (stderr, "veko-testbed: umockdev's preload is not active even under umockdev-wrapper\n");
        return 1;
    }

    char self[PATH_MAX] {};

    if (::readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return 1;

    ::setenv ("VEKO_TESTBED_WRAPPED", "1", 1);
    ::unsetenv ("UMOCKDEV_DIR");

    std::vector<char*> arguments { const_cast<char*> ("umockdev-wrapper"), self };
    arguments.insert (arguments.end(), argv + 1, argv + argc);
    arguments.push_back (nullptr);
    ::execvp (arguments[0], arguments.data());
    std::fprintf (stderr, "veko-testbed: cannot run umockdev-wrapper: %s\n", std::strerror (errno));
    return 1;
}
}

int main (int argc, char** argv)
{
    std::vector<VirtualVeko::Profile> profiles;
    std::string logPath;
    std::vector<std::string> command;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--demo")
        {
            profiles.push_back (VirtualVeko::demoProfile());
        }
        else if ((argument == "--device" || argument == "--log") && i + 1 < argc)
        {
            const std::string value = argv[++i];

            if (argument == "--log")
            {
                logPath = value;
                continue;
            }

            std::string error;
            auto profile = VirtualVeko::parseProfile (value, error);

            if (! profile)
            {
                std::fprintf (stderr, "veko-testbed: %s\n", error.c_str());
                return 2;
            }

            profiles.push_back (std::move (*profile));
        }
        else if (argument == "--help" || argument == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        else
        {
            command.assign (argv + i + (argument == "--" ? 1 : 0), argv + argc);
            break;
        }
    }

    if (profiles.empty() || command.empty() || command.front().rfind ("--", 0) == 0)
    {
        std::fputs (usage, stderr);
        return 2;
    }

    // Devices without an explicit port take the next free port of bus 1.
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].ports == VirtualVeko::Profile().ports && profiles[i].bus == 1)
            profiles[i].ports = { (int) i + 1 };

    auto bed = std::make_unique<VirtualVeko::Testbed>();

    if (! bed->mocked())
    {
        bed.reset();
        return rerunUnderWrapper (argc, argv);
    }

    ::unsetenv ("VEKO_TESTBED_WRAPPED");

    for (const auto& profile : profiles)
        bed->addDevice (profile);

    const int status = VirtualVeko::runCommand (command);

    if (! logPath.empty())
    {
        std::ofstream log (logPath);

        for (const auto& transfer : bed->transfers())
            log << VirtualVeko::describe (transfer) << '\n';
    }

    return status;
}
