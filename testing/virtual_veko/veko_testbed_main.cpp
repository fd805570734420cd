// veko-testbed: starts virtual Vekos on an emulated USB bus and runs a command
// that sees them, for example the tool itself or "lsusb -v".

#include "Launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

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

}

// Parses the options, then makes sure the bus is mocked, adds the devices and runs the command.
// Returns 2 for bad arguments, 0 for help, otherwise the status of the command or of the rerun.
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
            // The profile is already in the list here, so the list's size is its port: the first
            // device gets 1, the second 2.
            profiles.back().ports = { (int) profiles.size() };
        }
        else if ((argument == "--device" || argument == "--log") && i + 1 < argc)
        {
            // Takes the value along with its option. An option left without a value fails the test
            // above, ends up as the command and is turned down below because of its leading
            // dashes.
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

            // Devices without a port of their own take the next free port of bus 1.
            if (value.rfind ("port=", 0) != 0 && value.find (",port=") == std::string::npos)
                profile->ports = { (int) profiles.size() + 1 };

            profiles.push_back (std::move (*profile));
        }
        else if (argument == "--help" || argument == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        else
        {
            // The first word that is no option starts the command, and everything after it belongs
            // to the command. In "--demo -- lsusb -v" the separator at index 2 is skipped and the
            // command is "lsusb -v".
            command.assign (argv + i + (argument == "--" ? 1 : 0), argv + argc);
            break;
        }
    }

    if (profiles.empty() || command.empty() || command.front().rfind ("--", 0) == 0)
    {
        std::fputs (usage, stderr);
        return 2;
    }

    auto bed = std::make_unique<VirtualVeko::Testbed>();

    if (! bed->mocked())
    {
        // The call in the return statement runs before locals are destroyed, so without this reset
        // the bed would live on through the whole rerun.
        bed.reset();
        return VirtualVeko::rerunUnderUmockdev (argc, argv);
    }

    ::unsetenv ("VEKO_TESTBED_WRAPPED");

    for (const auto& profile : profiles)
        bed->addDevice (profile);

    const int status = VirtualVeko::runCommand (command);

    // The transfers are collected from the bed, so this has to happen after the command has
    // returned and before the bed is destroyed.
    if (! logPath.empty())
    {
        std::ofstream log (logPath);

        for (const auto& transfer : bed->transfers())
            log << VirtualVeko::describe (transfer) << '\n';
    }

    return status;
}
