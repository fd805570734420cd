# Sanitizer builds. -DVEKO_SANITIZE=address,undefined is the CI pass
# (scripts/sanitize.sh); -DVEKO_SANITIZE=thread is run by hand. Every target
# defined after this module is instrumented, the JUCE library included.
set(VEKO_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread; empty for none")

set(VEKO_FRAMEWORK_SANITIZER_EXCEPTIONS "")

if(VEKO_SANITIZE)
    add_compile_options(-fsanitize=${VEKO_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VEKO_SANITIZE})

    if(NOT VEKO_SANITIZE MATCHES "thread")
        # A report ends the process, so a test cannot pass over one.
        add_compile_options(-fno-sanitize-recover=all)
    endif()

    if(VEKO_SANITIZE MATCHES "undefined")
        # JUCE's MemoryBlock::operator= copies an empty block with
        # memcpy (nullptr, nullptr, 0) (reached by copying a juce::URL). The
        # nonnull-attribute check aborts on it and no suppression file can stop
        # that, so the framework alone is built without this one check.
        set(VEKO_FRAMEWORK_SANITIZER_EXCEPTIONS -fno-sanitize=nonnull-attribute)
    endif()
endif()
