/*
 * Checks two decisions taken from a device snapshot: whether the tool can work with the device,
 * and which firmware hint to show. Versions are written as text and turned into codes by
 * FirmwareVersion, so the cases also cover the ordering of alpha, beta and release.
 */
#include <config/Snapshot.h>

#include <gtest/gtest.h>

using namespace VekoConfig;

namespace
{
// Fills in just model, firmware and generation. The flags keep their cleared values, so each test
// below changes the one it is about.
Snapshot device (Model model, const char* firmware)
{
    Snapshot snapshot;
    snapshot.model = model;
    snapshot.firmware = Halvora::FirmwareVersion (firmware).code;
    snapshot.generation = 3;
    return snapshot;
}
}

TEST (SnapshotTest, ClearedSnapshot)
{
    const Snapshot cleared;
    EXPECT_EQ (cleared.firmware, 0xFFFF);
    EXPECT_EQ (cleared.model, 0);
    EXPECT_EQ (cleared.generation, 0u);
    EXPECT_EQ (cleared.out2Delay, 0);
    EXPECT_EQ (cleared.image, SettingsImage {});
    EXPECT_TRUE (cleared.portPath.isEmpty());
    EXPECT_FALSE (cleared.multiple || cleared.bootloader || cleared.recoveryMode || cleared.legacyIdentity
                  || cleared.delayKnown || cleared.settingsUnchecked);
    EXPECT_FALSE (cleared.compatible());
}

TEST (SnapshotTest, Compatibility)
{
    // The lower limit is 6.5 including its alpha, and there is no upper limit among the cases.
    // Models 1 and 16 pass; neighbours such as 2 and 17 do not.
    const struct
    {
        Model model;
        const char* firmware;
        bool compatible;
    } cases[] = {
        { 16, "6.5-alpha", true },
        { 16, "6.5-beta", true },
        { 16, "6.5", true },
        { 1, "6.5", true },
        { 16, "7.0-alpha", true },
        { 16, "127.127", true },
        { 16, "6.4", false },
        { 16, "5.99", false },
        { 0, "6.5", false },
        { 2, "6.5", false },
        { 17, "7.0", false },
        { 16, "Invalid firmware", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (device (c.model, c.firmware).compatible(), c.compatible) << c.model << " " << c.firmware;

    auto several = device (16, "6.5");
    several.multiple = true;
    EXPECT_FALSE (several.compatible());

    auto bootloader = device (16, "6.5");
    bootloader.bootloader = true;
    EXPECT_FALSE (bootloader.compatible());

    // Kind bits 3 do not make a version.
    auto oddKind = device (16, "6.5");
    // 0xC305 is 6 << 7 | 5 with both top bits set, so the number part alone would pass.
    oddKind.firmware = 0xC305;
    EXPECT_FALSE (oddKind.compatible());

    // Settings format and readability are the callers' business.
    auto unchecked = device (16, "6.5");
    unchecked.settingsUnchecked = true;
    unchecked.image[25] = 0;
    EXPECT_TRUE (unchecked.compatible());
}

TEST (SnapshotTest, FirmwareAdvice)
{
    // Kept in a named variable because the cases store raw pointers into its text.
    const juce::String tooOld ("This tool works with Firmware 6.5 and newer. Use Upgrade firmware to update it here.");

    // A device that is too old or has no valid version gets the same advice whatever the latest
    // release is. Otherwise a hint needs a valid and strictly newer release: 6.5 against 6.5-beta
    // gives an empty string, while 6.5-beta against 6.5 names the release.
    const struct
    {
        const char* device;
        const char* latest;
        const char* advice;
    } cases[] = {
        { "6.5", "6.5-beta", "" },
        { "6.5", "6.5", "" },
        { "6.5", "6.6", "Firmware 6.6 is available. Use Upgrade firmware." },
        { "6.5-alpha", "6.5-beta", "Firmware 6.5-beta is available. Use Upgrade firmware." },
        { "6.5-beta", "6.5", "Firmware 6.5 is available. Use Upgrade firmware." },
        { "7.0", "6.9", "" },
        { "6.5", "Invalid firmware", "" },
        { "6.4", "Invalid firmware", tooOld.toRawUTF8() },
        { "6.4", "6.6", tooOld.toRawUTF8() },
        { "Invalid firmware", "6.6", tooOld.toRawUTF8() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (firmwareAdvice (Halvora::FirmwareVersion (c.device).code, Halvora::FirmwareVersion (c.latest)),
                   c.advice)
            << c.device << " / " << c.latest;
}
