cmake_minimum_required(VERSION 3.22)
# Installs the built tool into a temporary prefix and checks what lands where.
# Run with -DBUILD_DIR=<build tree> -DPREFIX=<empty folder> -DVALIDATE=<desktop-file-validate>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

foreach(expected
        bin/veko-config-tool
        lib/udev/rules.d/70-veko.rules
        share/applications/veko-config-tool.desktop
        share/icons/hicolor/scalable/apps/veko-config-tool.svg)
    if(NOT EXISTS "${PREFIX}/${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${PREFIX}/bin" OR IS_DIRECTORY "${PREFIX}/bin/veko-config-tool")
    message(FATAL_ERROR "the tool is not a file in bin/")
endif()

set(entry "${PREFIX}/share/applications/veko-config-tool.desktop")
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()

# The entry starts the installed binary by name and names the installed icon.
file(STRINGS "${entry}" lines)
if(NOT "Exec=veko-config-tool" IN_LIST lines OR NOT "Icon=veko-config-tool" IN_LIST lines)
    message(FATAL_ERROR "the entry does not name the installed tool and icon")
endif()
file(REMOVE_RECURSE "${PREFIX}")
