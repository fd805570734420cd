# Warnings for the project's own code; JUCE's sources are compiled without them.
add_library(veko_warnings INTERFACE)
target_compile_options(veko_warnings INTERFACE -Wall -Wextra)
