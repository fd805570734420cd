# Read by ctest after the suites' test lists. Without the timings of an earlier
# run (a fresh clone) ctest starts tests in list order, and a long test started
# late keeps one core busy after the others are done. These costs (rough
# seconds) start the longest first; ctest's own timings replace them once it
# has any.
foreach(suite pure network device window gui)
    foreach(test IN LISTS veko_tests_${suite}_TESTS)
        if(test MATCHES "Sweep")
            set_tests_properties("${test}" PROPERTIES COST 200)
        elseif(test MATCHES "^EndToEnd")
            set_tests_properties("${test}" PROPERTIES COST 100)
        elseif(suite STREQUAL "window")
            set_tests_properties("${test}" PROPERTIES COST 20)
        endif()
    endforeach()
endforeach()
