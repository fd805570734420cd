# The JUCE modules, compiled once into one static library that the tool, its
# libraries and every test binary link.
# Debian builds JUCE against the system codecs and image libraries.
pkg_check_modules(VEKO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
pkg_check_modules(VEKO_CURL REQUIRED IMPORTED_TARGET libcurl)

add_library(veko_juce STATIC)

target_link_libraries(veko_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_cryptography
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::VEKO_CODECS
        PkgConfig::VEKO_CURL)

target_compile_definitions(veko_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_APPLICATION_NAME_STRING="Halvora Config Tool"
        JUCE_APPLICATION_VERSION_STRING="1.0.1")

# JUCE's own warnings are not ours to fix.
target_compile_options(veko_juce PRIVATE -w)

# Consumers see the module headers and the same settings the modules were built with.
target_include_directories(veko_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:veko_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(veko_juce INTERFACE
    $<TARGET_PROPERTY:veko_juce,COMPILE_DEFINITIONS>)

set_target_properties(veko_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
