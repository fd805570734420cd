# Settings of the build: the maker's web addresses and the usage report's fixed
# name and value. They land in one generated header, VekoBuildSettings.h, on the
# halvora target's include path. The defaults are placeholders that reach no
# server: a packager sets the real values, for example
#   cmake -DfirmwareServerRoot=https://.../ -DcustomFirmwareFolder=https://.../firmware/ ...
# The build prints none of them; the tool shows an address where a message
# names it, never the usage report's name and value.

set(firmwareServerRoot "https://firmware-server.invalid/" CACHE STRING
    "Firmware server root (release lists, images, tool-version check, usage report); absolute URL ending in /")
set(customFirmwareFolder "https://downloads.invalid/firmware/" CACHE STRING
    "Custom firmware folder (listing page and its files); absolute URL ending in /firmware/")
set(makerSupportPage "https://support.invalid/" CACHE STRING
    "Maker's support page, opened by the tool-update prompt")
set(firmwareChangelogPage "https://maker.invalid/pages/veko-firmware-changelog" CACHE STRING
    "Maker's firmware changelog page, opened by the custom firmware picker")
set(makerWebDomain "maker.invalid" CACHE STRING
    "Maker's web domain, named in the legacy bootloader message")
set(usageReportName "PlaceholderUsageReportName00" CACHE STRING
    "Name of the usage report's first parameter (28 letters and digits)")
set(usageReportValue "PlaceholderUsageReportValue0" CACHE STRING
    "Value of the usage report's first parameter (28 letters and digits)")

# Each value becomes a C++ string literal: refuse what would end or escape it.
foreach(setting firmwareServerRoot customFirmwareFolder makerSupportPage
                firmwareChangelogPage makerWebDomain usageReportName usageReportValue)
    if("${${setting}}" MATCHES "[\"\\\\\n\r]")
        message(FATAL_ERROR "The build setting ${setting} must not contain quotes, backslashes or line breaks.")
    endif()
endforeach()

set(VEKO_BUILD_SETTINGS_DIR ${CMAKE_CURRENT_BINARY_DIR}/build_settings)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VekoBuildSettings.h.in
               ${VEKO_BUILD_SETTINGS_DIR}/VekoBuildSettings.h @ONLY)
target_include_directories(halvora PUBLIC ${VEKO_BUILD_SETTINGS_DIR})
