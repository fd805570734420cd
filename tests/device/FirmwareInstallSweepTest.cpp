// The firmware install with one exchange failing: every exchange of the first
// and the last page, the first and last exchange of every phase, and a seeded
// sample of the others. Steps the install tries again recover; every other
// failure ends with its step's text. Afterwards the device answers, and a
// device that keeps a firmware version holds either the old code untouched or
// the whole new image: a partly written image is never left startable.

#include "FaultSweepSupport.h"
#include "FirmwareTestSupport.h"

#include <WebServices.h>
#include <support/FirmwareImageBuilder.h>

#include <random>
#include <set>

namespace VekoFirmwareTest
{
namespace
{
using VekoDeviceTest::Exchange;
using VekoDeviceTest::Way;
using Builder = VekoTest::FirmwareImageBuilder;

const juce::String disconnectedText = "The device disconnected during communication, please check your USB connection";

enum class Phase
{
    check, // the identification before the install
    restartToBootloader,
    bootloaderPing,
    bootloaderIdentity,
    retried, // verify pass, vector, version erase, pages, empty pages, version, restart: up to 3 tries each
    finalIdentity // the identification in normal mode after the restart
};

struct Place
{
    Phase phase = Phase::check;
    int page = -1; // the page record an exchange of the verify or write pass belongs to
    std::string name;
};

// Names every exchange of a clean install.
std::vector<Place> placesOf (const std::vector<Exchange>& clean)
{
    std::vector<Place> places;
    bool inBootloader = false, identified = false, writing = false;
    int staged = 0, programmed = 0;

    for (const auto& e : clean)
    {
        Place place;
        const bool boot = e.mode == VirtualVeko::Mode::bootloader;

        if (! boot && ! inBootloader)
            place = { e.command == 0x31 ? Phase::restartToBootloader : Phase::check, -1, e.command == 0x31 ? "restart to bootloader" : "check" };
        else if (! boot)
            place = { Phase::finalIdentity, -1, "final identity" };
        else if (! identified && e.command == 0x10 && ! inBootloader)
            place = { Phase::bootloaderPing, -1, "bootloader ping" };
        else if (! identified && (e.command == 0x10 || e.command == 0x11))
            place = { Phase::bootloaderIdentity, -1, "bootloader identity" }, identified = e.command == 0x11;
        else
        {
            place.phase = Phase::retried;

            if (e.command == 0x38)
                writing = true, place.name = "vector";
            else if (e.command == 0x21)
                place.name = "version erase";
            else if (e.command == 0x20)
                place.name = "empty pages";
            else if (e.command == 0x27)
                place.name = "version";
            else if (e.command == 0x01)
                place.name = "restart";
            else if (e.command == 0x37)
                place.name = "pages", place.page = programmed++;
            else
            {
                place.name = writing ? "pages" : "verify";
                place.page = writing ? programmed : staged;
                if (! writing && e.command == 0x30)
                    ++staged;
            }
        }

        if (boot)
            inBootloader = true;

        places.push_back (place);
    }

    return places;
}

// The exchanges the sweep fails: first and last page, phase boundaries, and
// a seeded sample of the rest.
std::vector<int> sweptIndices (const std::vector<Place>& places, int pages)
{
    std::set<int> chosen;
    std::vector<int> others;

    for (int i = 0; i < (int) places.size(); ++i)
    {
        const auto& place = places[(size_t) i];
        const bool boundary = i == 0 || i + 1 == (int) places.size() || places[(size_t) i - 1].name != place.name
                              || places[(size_t) i + 1].name != place.name;

        if (place.page == 0 || place.page == pages - 1 || boundary)
            chosen.insert (i);
        else
            others.push_back (i);
    }

    std::mt19937 random (20261216);
    std::shuffle (others.begin(), others.end(), random);
    others.resize (std::min<size_t> (others.size(), 100));
    chosen.insert (others.begin(), others.end());
    return { chosen.begin(), chosen.end() };
}

struct Expected
{
    juce::String text; // empty: the install succeeds
    std::optional<Mode> mode; // the mode the device answers in; none: either
};

Expected expectationFor (const Place& place, std::uint8_t command, Way way)
{
    const bool departure = way == Way::departure;

    switch (place.phase)
    {
        case Phase::check:
            return { departure ? "The device was disconnected" : "The connected device changed - please start over", Mode::normal };

        case Phase::restartToBootloader: return { "Failed to communicate with the device over USB, please try again", Mode::normal };

        case Phase::bootloaderPing:
            if (departure)
                return { "No device found", Mode::bootloader };
            return { "", Mode::normal };

        case Phase::bootloaderIdentity:
        {
            const auto byte = juce::String::toHexString ((int) command);

            if (way == Way::silence)
                return { "Timed out while communicating with device, please check your USB connection (support info:  E=Operation timed out C=0x" + byte + ")", Mode::normal };
            if (way == Way::refusal)
                return { "An internal error happened (support info:  C=0x" + byte + " R=0xe0)", Mode::normal };
            return { disconnectedText, Mode::bootloader };
        }

        case Phase::retried:
            if (! departure)
                return { "", Mode::normal };
            if (command == 0x01)
                return { "Upgrade was successful, but failed to restart the device: " + disconnectedText, std::nullopt };
            return { disconnectedText, Mode::bootloader };

        case Phase::finalIdentity:
            if (departure)
                return { "Update was successful, but failed to reconnect to the device after restarting", Mode::normal };
            return { "", Mode::normal };
    }

    return {};
}
}

class FirmwareInstallSweep : public FirmwareDeviceTest, public ::testing::WithParamInterface<VekoDeviceTest::SweepRange>
{
protected:
    void SetUp() override
    {
        FirmwareDeviceTest::SetUp();

        if (! IsSkipped())
            web.addRelease (16, "6.6", image.build());
    }

    // A fresh device, an upgrader that has identified it and fetched the
    // list, as the window's worker job leaves them.
    VirtualVeko::Device& prepare()
    {
        upgrader.reset();

        if (veko != nullptr && veko->present())
            veko->unplug();

        veko = &bed.addDevice (veko2());
        makeUpgrader();
        upgrader->getConnectedDeviceInfo();
        fw().firmwareServerRoot = web.firmwareRoot();
        EXPECT_TRUE (fw().updateFWList()) << fw().errorText;
        fw().localFirmwareName = {};
        fw().selectedListIndex = 0;
        fw().selectedVersionText = "6.6";
        bed.clearLog();
        return *veko;
    }

    std::pair<bool, juce::String> install()
    {
        std::optional<std::pair<bool, juce::String>> outcome;
        fw().firmwareCallback = [&] (bool ok, const juce::String& text) { outcome.emplace (ok, text); };
        fw().launchThread();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return outcome.has_value(); }, 60000)) << "the install did not end";
        return outcome.value_or (std::pair { false, juce::String ("(no outcome)") });
    }

    bool flashUntouched (VirtualVeko::Device& device) const
    {
        for (const auto word : image.pageWords)
        {
            const auto page = device.flashPage ((int) (word & 0x7FFFFFFF));
            if (! std::all_of (page.begin(), page.end(), [] (auto w) { return w == 0; }))
                return false;
        }
        return true;
    }

    bool flashHoldsImage (VirtualVeko::Device& device) const
    {
        for (const auto word : image.pageWords)
        {
            const auto page = device.flashPage ((int) (word & 0x7FFFFFFF));
            const auto expected = Builder::pageData (word);
            if (! std::equal (page.begin(), page.end(), expected.begin()))
                return false;
        }
        return true;
    }

    // Eight code pages; the other code pages up to 47 are erased as empty.
    const Builder image { .version = firmware66, .pageWords = { 4, 5, 6, 7, 8, 9, 10, 0x8000000B } };
    VekoTest::WebServices web;
    VirtualVeko::Device* veko = nullptr;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

TEST_P (FirmwareInstallSweep, EveryFailedExchangeRecoversOrEndsWithItsStepsText)
{
    std::vector<Exchange> clean;

    {
        auto& device = prepare();
        const auto [ok, text] = install();
        ASSERT_TRUE (ok) << text;
        clean = VekoDeviceTest::exchangesOf (bed.transfers(), device.index());
        ASSERT_TRUE (flashHoldsImage (device));
        ASSERT_EQ (VekoDeviceTest::answeringMode (device), Mode::normal);
    }

    const int pages = (int) image.pageWords.size();
    const auto places = placesOf (clean);
    const auto swept = sweptIndices (places, pages);
    const auto& range = GetParam();
    int runs = 0;

    for (size_t n = (size_t) range.first; n <= std::min ((size_t) range.last, swept.size() - 1); ++n)
    {
        const int k = swept[n];
        const auto& place = places[(size_t) k];
        const auto& exchange = clean[(size_t) k];

        for (const auto way : VekoDeviceTest::allWays)
        {
            SCOPED_TRACE (VekoDeviceTest::runName (k, exchange, way) + ", " + place.name);
            const auto want = expectationFor (place, exchange.command, way);
            auto& device = prepare();

            device.injectFault (VekoDeviceTest::faultAt (k, way, exchange.mode));
            const auto [ok, text] = install();
            device.clearFaults();
            upgrader.reset();

            EXPECT_EQ (ok, want.text.isEmpty());
            EXPECT_EQ (text, want.text);

            const auto mode = VekoDeviceTest::answeringMode (device);
            ASSERT_TRUE (mode.has_value()) << "the device does not answer";
            if (want.mode.has_value())
            {
                EXPECT_EQ (*mode, *want.mode);
            }

            // A stored version starts the code: it must be the whole old or the whole new image.
            const auto version = device.storedFirmware();
            if (version == firmware65)
            {
                EXPECT_TRUE (flashUntouched (device));
            }
            else if (version == firmware66)
            {
                EXPECT_TRUE (flashHoldsImage (device));
            }
            else
            {
                EXPECT_EQ (version, 0xFFFF);
                EXPECT_EQ (*mode, Mode::bootloader) << "without a version the device stays in its bootloader";
            }

            if (ok)
            {
                EXPECT_EQ (version, firmware66);
            }

            ++runs;
        }
    }

    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
    std::cout << "[ FIGURE   ] firmware install, " << range.name << ": " << runs << " runs of " << swept.size() << " swept exchanges out of "
              << clean.size() << ", in " << (int) ms << " ms" << std::endl;
    RecordProperty ("runs", runs);
    RecordProperty ("wall_ms", (int) ms);
}

// A clean install's swept exchanges number 190.
INSTANTIATE_TEST_SUITE_P (Sweep, FirmwareInstallSweep, ::testing::ValuesIn (VekoDeviceTest::sweepChunks ("Swept", 190, 4)),
                          [] (const auto& info) { return info.param.name; });
}
