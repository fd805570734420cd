# Read by ctest after the suites' test lists. The end-to-end test reads the
# tool's window back from the screen that every window test shares, and a
# window another test maps over it changes the pixels it compares: it runs
# alone. Its cost (LongestFirst.cmake) starts it before the others.
foreach(test IN LISTS veko_tests_window_TESTS)
    if(test MATCHES "^EndToEnd")
        set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
endforeach()
