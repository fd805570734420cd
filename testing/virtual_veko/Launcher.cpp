/*
 * Turns text options into a device profile, runs other programs as children, and prints recorded
 * USB transfers as text lines. The small parsers at the top return an empty optional for bad
 * input, and parseProfile turns that into one error message naming the offending pair. runCommand
 * shares the atomic runningChild with its signal handler, which is how a termination request
 * reaches the child. rerunUnderUmockdev replaces the current process with the same program under
 * umockdev-wrapper and uses an environment variable to avoid doing so twice.
 */
#include "Launcher.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawnp gives the child this
// process's environment.
extern char** environ;

namespace VirtualVeko
{
namespace
{
// Empty parts in the middle are kept, but a trailing separator adds none: "a,,b" gives three
// parts, "a," gives one, and empty text gives no parts at all.
std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream (text);

    for (std::string part; std::getline (stream, part, separator);)
        parts.push_back (part);

    return parts;
}

// Accepts the text only if strtol consumes it to the end, so "12x" fails, and so does "0x10" in
// base 10. A minus sign is accepted, which is why callers check the lower bound themselves.
std::optional<long> parseNumber (const std::string& text, int base = 10)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a stale value would make
    // a good number look bad.
    errno = 0;
    const long value = std::strtol (text.c_str(), &end, base);

    if (errno != 0 || *end != '\0')
        return std::nullopt;

    return value;
}

// Only the exact lower-case words count; anything else is an error rather than a silent "no".
std::optional<bool> parseYesNo (const std::string& text)
{
    if (text == "yes")
        return true;

    if (text == "no")
        return false;

    return std::nullopt;
}

// Reads "vendor:product", both in hexadecimal and each limited to 16 bits, so the narrowing casts
// at the end lose nothing.
std::optional<UsbId> parseIds (const std::string& text)
{
    const auto parts = split (text, ':');

    if (parts.size() != 2)
        return std::nullopt;

    const auto vendor = parseNumber (parts[0], 16), product = parseNumber (parts[1], 16);

    if (! vendor || ! product || *vendor < 0 || *vendor > 0xFFFF || *product < 0 || *product > 0xFFFF)
        return std::nullopt;

    return UsbId { (std::uint16_t) *vendor, (std::uint16_t) *product };
}

// "6.5", "6.5-beta", "6.5-alpha" or a code such as "0x0305".
std::optional<std::uint16_t> parseFirmware (const std::string& text)
{
    if (text.rfind ("0x", 0) == 0)
    {
        // The prefix is cut off and the rest read as hexadecimal; the code is used as it stands,
        // without the major and minor checks below.
        const auto code = parseNumber (text.substr (2), 16);
        return code && *code >= 0 && *code <= 0xFFFF ? std::optional<std::uint16_t> ((std::uint16_t) *code) : std::nullopt;
    }

    auto dash = text.find ('-');
    // Without a dash, find returns npos and substr then yields the whole text, so "6.5" and
    // "6.5-beta" share this path.
    const auto numbers = split (text.substr (0, dash), '.');
    const auto kind = dash == std::string::npos ? std::string() : text.substr (dash + 1);

    if (numbers.size() != 2)
        return std::nullopt;

    const auto major = parseNumber (numbers[0]), minor = parseNumber (numbers[1]);

    if (! major || ! minor || *major < 0 || *major > 127 || *minor < 0 || *minor > 127)
        return std::nullopt;

    const int kindBits = kind.empty() ? 0 : kind == "beta" ? 1
                                        : kind == "alpha"  ? 2
                                                           : -1;

    if (kindBits < 0)
        return std::nullopt;

    // Minor takes bits 0 to 6, major bits 7 to 13 and the kind bits 14 and 15, hence the limit of
    // 127 above. "6.5" gives 5 | 6 << 7 = 0x0305, and "6.5-beta" adds 1 << 14, giving 0x4305.
    return (std::uint16_t) (*minor | *major << 7 | kindBits << 14);
}

// Reads pairs of hex digits, ignoring white space and everything after '#' on a line. Any other
// character, or an odd number of digits in total, rejects the whole file.
std::optional<std::vector<std::uint8_t>> readHexFile (const std::string& path)
{
    std::ifstream file (path);

    if (! file)
        return std::nullopt;

    std::vector<std::uint8_t> bytes;
    // Lives outside the line loop, so the two digits of a byte may be separated by spaces or even
    // a line break.
    std::string digits;

    for (std::string line; std::getline (file, line);)
    {
        for (char c : line.substr (0, line.find ('#')))
        {
            if (std::isspace ((unsigned char) c))
                continue;

            if (! std::isxdigit ((unsigned char) c))
                return std::nullopt;

            digits += c;

            if (digits.size() == 2)
            {
                bytes.push_back ((std::uint8_t) std::stoi (digits, nullptr, 16));
                digits.clear();
            }
        }
    }

    if (! digits.empty())
        return std::nullopt;

    return bytes;
}

// The source is either "tone:" with a whole number of hertz, or the path of a raw file of signed
// 16-bit samples.
std::optional<ClickSamples> readClick (const std::string& source)
{
    if (source.rfind ("tone:", 0) == 0)
    {
        const auto hertz = parseNumber (source.substr (5));
        return hertz && *hertz > 0 && *hertz < 16000 ? std::optional (toneClick ((double) *hertz)) : std::nullopt;
    }

    std::ifstream file (source, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    if (! file.good() && ! file.eof())
        return std::nullopt;

    // The file must fill the sample array exactly; shorter or longer ones are refused, not padded
    // or cut.
    if (bytes.size() != 2 * std::tuple_size_v<ClickSamples>)
        return std::nullopt;

    ClickSamples samples {};

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (std::int16_t) ((std::uint8_t) bytes[2 * i] | (std::uint8_t) bytes[2 * i + 1] << 8);

    return samples;
}

// The process that forwardSignal signals; 0 means there is none.
std::atomic<pid_t> runningChild { 0 };

void forwardSignal (int signal)
{
    // The check for a positive pid matters: kill with 0 would signal this whole process group.
    // Only an atomic load and kill are used because this runs inside a signal handler.
    if (const auto child = runningChild.load(); child > 0)
        ::kill (child, signal);
}
}

//==============================================================================
ClickSamples toneClick (double hertz)
{
    constexpr double deviceRate = 31914.89361702;
    constexpr double pi = 3.14159265358979323846;
    ClickSamples samples {};

    // 1600 samples last about 50 ms, by which time the decay has brought the peak from 24000 down
    // to about 264. Samples after that stay zero.
    for (size_t i = 0; i < 1600; ++i)
    {
        const double t = (double) i / deviceRate;
        samples[i] = (std::int16_t) std::lround (24000.0 * std::exp (-t * 90.0) * std::sin (2.0 * pi * hertz * t));
    }

    return samples;
}

Profile demoProfile()
{
    Profile profile;
    profile.serialNumber = "VK2-DEMO-0001";

    // A Veko II's factory defaults: settings bytes 0 to 24, settings format 4.
    const std::uint8_t factory[26] = { 0x01, 0x02, 0x04, 0x04, 0x23, 0x01, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02,
                                       0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x04 };
    // Fill first, then copy: whatever the two tables below don't cover keeps 0xFF.
    profile.settings.fill (0xFF);
    std::copy (std::begin (factory), std::end (factory), profile.settings.begin());

    // Presets: 120.00 BPM 4/4, 96.50 BPM 3/4, 140.00 BPM 6/8; the other 47 empty.
    const std::uint8_t presets[9] = { 0x78, 0x00, 0x23, 0x60, 0x64, 0x22, 0x8C, 0x00, 0x45 };
    // The presets start at byte 26, directly after the 26 bytes of the first table.
    std::copy (std::begin (presets), std::end (presets), profile.settings.begin() + 26);

    profile.clicks[0] = toneClick (1800.0);
    return profile;
}

// Starts from a default Profile and applies comma-separated key=value pairs in order, so a
// repeated key takes its last value. The first bad pair sets error and discards everything; on
// success error is left untouched.
std::optional<Profile> parseProfile (const std::string& text, std::string& error)
{
    Profile profile;

    // Commas separate pairs before anything else is looked at, so a value, including a file path,
    // cannot contain one.
    for (const auto& pair : split (text, ','))
    {
        if (pair.empty())
            continue;

        // Only the first '=' splits the pair; later ones belong to the value.
        const auto equals = pair.find ('=');
        const auto key = pair.substr (0, equals);
        const auto value = equals == std::string::npos ? std::string() : pair.substr (equals + 1);
        bool ok = true;

        if (equals == std::string::npos)
        {
            error = "expected key=value, not '" + pair + "'";
            return std::nullopt;
        }

        if (key == "model")
        {
            const auto number = value == "veko2" ? std::optional<long> (16) : value == "korvelin" ? std::optional<long> (1)
                                                                                                  : parseNumber (value);
            ok = number && *number >= 0 && *number <= 0xFFFF;

            if (ok)
                profile.model = (std::uint16_t) *number;
        }
        else if (key == "ids" || key == "bootloader-ids")
        {
            const auto ids = parseIds (value);
            ok = ids.has_value();

            if (ok && key == "ids")
                profile.normalId = *ids;
            else if (ok)
                profile.bootloaderId = *ids;
        }
        else if (key == "serial")
        {
            // The length limit is checked on the typed text, and an empty value is refused; the
            // word "none" is how to ask for no serial number.
            ok = value.find_first_of ("\\\n") == std::string::npos && ! value.empty() && value.size() <= 31;
            profile.serialNumber = value == "none" ? std::string() : value;
        }
        else if (key == "bootloader-serial" || key == "sound-read" || key == "configured")
        {
            const auto flag = parseYesNo (value);
            ok = flag.has_value();

            if (ok)
                (key == "bootloader-serial" ? profile.serialInBootloader
                 : key == "sound-read"      ? profile.readsStoredSounds
                                            : profile.configured) = *flag;
        }
        else if (key == "firmware")
        {
            const auto code = parseFirmware (value);
            ok = code.has_value();

            if (ok)
                profile.firmware = *code;
        }
        else if (key == "mode")
        {
            ok = value == "normal" || value == "bootloader";
            // An unknown word sets normal here, but ok is then false and the profile is dropped
            // below.
            profile.mode = value == "bootloader" ? Mode::bootloader : Mode::normal;
        }
        else if (key == "port")
        {
            const auto parts = split (value, '.');
            ok = parts.size() >= 2 && parts.size() <= 8;
            std::vector<int> numbers;

            for (const auto& part : parts)
            {
                const auto number = parseNumber (part);
                ok = ok && number && *number >= 1 && *number <= 127;
                // A bad part is stored as 0 only to keep the loop going; ok is already false, so
                // it never reaches the profile.
                numbers.push_back (number ? (int) *number : 0);
            }

            if (ok)
            {
                // The first number is the bus and the rest the port path: "1.2.3" gives bus 1 and
                // ports 2 and 3.
                profile.bus = numbers.front();
                profile.ports.assign (numbers.begin() + 1, numbers.end());
            }
        }
        else if (key == "settings")
        {
            const auto bytes = readHexFile (value);
            ok = bytes && bytes->size() == profile.settings.size();

            if (ok)
                std::copy (bytes->begin(), bytes->end(), profile.settings.begin());
        }
        else if (key == "delay" || key == "restart-delay")
        {
            const auto number = parseNumber (value);
            ok = number && (key == "delay" ? *number >= -32768 && *number <= 32767 : *number >= 0 && *number <= 60000);

            if (ok && key == "delay")
                profile.out2Delay = (std::int16_t) *number;
            else if (ok)
                profile.restartDelayMs = (int) *number;
        }
        else if (key.size() == 6 && key.rfind ("click", 0) == 0 && key[5] >= '1' && key[5] <= '4')
        {
            const auto samples = readClick (value);
            ok = samples.has_value();

            // "click1" to "click4" map to indexes 0 to 3.
            if (ok)
                profile.clicks[(size_t) (key[5] - '1')] = *samples;
        }
        else
        {
            error = "unknown profile key '" + key + "'";
            return std::nullopt;
        }

        if (! ok)
        {
            error = "bad value in '" + pair + "'";
            return std::nullopt;
        }
    }

    return profile;
}

// Returns the child's exit code, 128 plus the signal number if a signal ended it, or 127 if it
// could not be started, as a shell does. With capturedOutput set, the child's standard output is
// appended to it; standard error is not captured.
int runCommand (const std::vector<std::string>& command, std::string* capturedOutput)
{
    if (command.empty())
        return 127;

    std::vector<char*> arguments;

    // The pointers borrow from command, which outlives the spawn; exec-style calls need the
    // closing null pointer.
    for (const auto& argument : command)
        arguments.push_back (const_cast<char*> (argument.c_str()));

    arguments.push_back (nullptr);

    int output[2] = { -1, -1 };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    if (capturedOutput != nullptr)
    {
        if (::pipe (output) != 0)
            return 127;

        // In the child, the pipe's write end becomes standard output, after which both original
        // descriptors are redundant and get closed.
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, output[0]);
        posix_spawn_file_actions_addclose (&actions, output[1]);
    }

    // Like system(): an interrupt from the terminal is the child's to handle;
    // a termination request is passed on to it.
    auto* previousInterrupt = std::signal (SIGINT, SIG_IGN);
    auto* previousQuit = std::signal (SIGQUIT, SIG_IGN);
    auto* previousTerminate = std::signal (SIGTERM, forwardSignal);
    auto* previousHangup = std::signal (SIGHUP, forwardSignal);

    pid_t child = 0;
    const int spawned = posix_spawnp (&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The wait-status form of exit code 127, which stays in place when the spawn fails and waitpid
    // is never called.
    int status = 127 << 8;

    // The parent's copy of the write end must go first, or read would never see the end of the
    // output. Reading comes before waitpid because a child that fills the pipe would block and
    // never exit.
    if (capturedOutput != nullptr)
    {
        ::close (output[1]);
        char chunk[4096];

        for (ssize_t got; spawned == 0 && (got = ::read (output[0], chunk, sizeof (chunk))) != 0;)
            if (got > 0)
                capturedOutput->append (chunk, (size_t) got);
            else if (errno != EINTR)
                break;

        ::close (output[0]);
    }

    if (spawned == 0)
    {
        runningChild = child;

        // A forwarded signal can interrupt the wait, so it is repeated until the child has been
        // collected.
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }

        // Once collected, the pid may be reused by the system, so later signals must not go to it.
        runningChild = 0;
    }
    else
    {
        // posix_spawnp returns its error number directly, so that is used here instead of errno.
        std::fprintf (stderr, "veko-testbed: cannot start %s: %s\n", arguments[0], std::strerror (spawned));
    }

    std::signal (SIGINT, previousInterrupt);
    std::signal (SIGQUIT, previousQuit);
    std::signal (SIGTERM, previousTerminate);
    std::signal (SIGHUP, previousHangup);

    // For example, a child ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);

    return WEXITSTATUS (status);
}

// Returns only on failure, with 1; on success execvp replaces this process and keeps its pid.
int rerunUnderUmockdev (int argc, char** argv)
{
    if (std::getenv ("VEKO_TESTBED_WRAPPED") != nullptr)
    {
        std::fprintf (stderr, "%s: umockdev's preload is not active even under umockdev-wrapper\n", argv[0]);
        return 1;
    }

    char self[PATH_MAX] {};

    // readlink adds no terminating zero; the zeroed buffer and the size less one supply it.
    if (::readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return 1;

    // The marker stops a loop; the testbed's folder variable belongs to the gone testbed.
    ::setenv ("VEKO_TESTBED_WRAPPED", "1", 1);
    ::unsetenv ("UMOCKDEV_DIR");

    std::vector<char*> arguments { const_cast<char*> ("umockdev-wrapper"), self };
    // The original arguments follow without argv[0], whose place the resolved path takes.
    arguments.insert (arguments.end(), argv + 1, argv + argc);
    arguments.push_back (nullptr);
    ::execvp (arguments[0], arguments.data());
    std::fprintf (stderr, "%s: cannot run umockdev-wrapper: %s\n", argv[0], std::strerror (errno));
    return 1;
}

std::string describe (const Transfer& transfer)
{
    // Both tables are indexed by the enum values, so their order must match the enumerators of
    // Transfer's kind and outcome.
    static const char* kinds[] = { "OUT ", "IN  ", "CTRL" };
    static const char* outcomes[] = { "", " (cancelled)", " (no device)", " (overflow)", " (stalled)" };

    char head[96];
    // A control transfer's data begins with the 8-byte setup packet, which is left out of the
    // count: 26 stored bytes with 18 requested print as 18/18. The hex dump below still shows
    // those 8 bytes.
    std::snprintf (head, sizeof (head), "%10.3f ms  device %d %-10s %s 0x%02x %3d/%-3d ", transfer.timeMs, transfer.device,
                   transfer.mode == Mode::normal ? "normal" : "bootloader", kinds[(int) transfer.kind], transfer.endpoint,
                   (int) transfer.data.size() - (transfer.kind == Transfer::Kind::control ? 8 : 0), transfer.requested);

    std::string line = head;
    char byte[4];

    // At most 64 bytes are shown, with a space after every fourth, as in "01020404 23010100".
    for (size_t i = 0; i < transfer.data.size() && i < 64; ++i)
    {
        std::snprintf (byte, sizeof (byte), "%02x", transfer.data[i]);
        line += (i > 0 && i % 4 == 0 ? " " : "") + std::string (byte);
    }

    if (transfer.data.size() > 64)
        line += " ...";

    return line + outcomes[(int) transfer.outcome];
}
}
