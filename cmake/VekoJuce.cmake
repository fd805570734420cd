# The JUCE modules, compiled once into one static library that the tool, its
# libraries and every test binary link.
# Debian builds JUCE against the system codecs and image libraries.
pkg_check_modules(VEKO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
pkg_check_modules(VEKO_CURL REQUIRED IMPORTED_TARGET libcurl)

# One static library of the given JUCE modules with the tool's module settings.
function(veko_add_juce_library target)
    add_library(${target} STATIC)
    list(TRANSFORM ARGN PREPEND juce:: OUTPUT_VARIABLE modules)

    target_link_libraries(${target}
        PRIVATE
            ${modules}
        PUBLIC
            juce::juce_recommended_config_flags
            PkgConfig::VEKO_CODECS
            PkgConfig::VEKO_CURL)

    target_compile_definitions(${target}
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

    # JUCE's own warnings are not ours to fix, nor its sanitizer exceptions.
    target_compile_options(${target} PRIVATE -w ${VEKO_FRAMEWORK_SANITIZER_EXCEPTIONS})

    # Consumers see the module headers and the same settings the modules were built with.
    target_include_directories(${target} SYSTEM INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

veko_add_juce_library(veko_juce
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_cryptography
    juce_audio_basics
    juce_audio_devices
    juce_audio_formats)
