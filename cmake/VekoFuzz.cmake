# Coverage-guided fuzz targets (libFuzzer), built with clang beside the
# sanitizer build of the tests: cmake -DVEKO_FUZZ=ON
# -DVEKO_SANITIZE=address,undefined with CC=clang CXX=clang++
# (scripts/sanitize.sh). Each target is one file in tests/fuzz/ with its seed
# corpus in tests/fuzz/corpus/<name>/.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang's libFuzzer: configure with CXX=clang++ CC=clang")
endif()

# The parsers of outside input, compiled from their own files so that they
# link without the MIDI, audio and USB parts of their libraries.
add_library(veko_fuzz_parsers STATIC
    ${PROJECT_SOURCE_DIR}/source/halvora/core/SafeText.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/core/TextNumbers.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/core/CRC32.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/upgrade/DeviceID.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/upgrade/FirmwareVersion.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/upgrade/VersionChecker.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/upgrade/FirmwareDownloader.cpp
    ${PROJECT_SOURCE_DIR}/source/halvora/upgrade/CustomFirmware.cpp
    ${PROJECT_SOURCE_DIR}/source/config/SettingsImage.cpp
    ${PROJECT_SOURCE_DIR}/source/config/Validation.cpp
    ${PROJECT_SOURCE_DIR}/source/config/BackupImport.cpp
    ${PROJECT_SOURCE_DIR}/source/config/BackupText.cpp)
target_include_directories(veko_fuzz_parsers PUBLIC $<TARGET_PROPERTY:halvora,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(veko_fuzz_parsers PUBLIC -fsanitize=fuzzer-no-link)
# The framework is the sanitizer build's own, not coverage-instrumented: the
# fuzzer is guided by the parsers alone.
target_link_libraries(veko_fuzz_parsers PUBLIC veko_juce PRIVATE veko_warnings)

add_custom_target(veko_fuzz_targets)

# One fuzz target: tests/fuzz/<name>.cpp, linked with the parsers and any
# further sources it names.
function(veko_add_fuzz_target name)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${ARGN})
    target_link_libraries(fuzz_${name} PRIVATE veko_fuzz_parsers veko_warnings)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(veko_fuzz_targets fuzz_${name})
endfunction()
