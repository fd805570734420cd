# Precompiled headers: nearly every file of the window library includes the
# framework's large module headers, whose parsing alone is about a quarter of
# such a file's compile. The target parses them once.
option(VEKO_PRECOMPILE_HEADERS "Precompile the framework's headers for the window library" ON)

set(VEKO_FRAMEWORK_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_cryptography/juce_cryptography.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h>)

# veko_precompile_headers (target [headers...]): the framework's headers and any given.
function(veko_precompile_headers target)
    if(VEKO_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${VEKO_FRAMEWORK_HEADERS} ${ARGN})
    endif()
endfunction()
