# Read by ctest after the suites' test lists.
#
# Without the timings of an earlier run (a fresh clone) ctest starts tests in
# list order, and a long test started late keeps one core busy after the
# others are done. These costs (rough seconds) start the longest first;
# ctest's own timings replace them once it has any.
#
# Each test also asks for its share of a processor (ctest's slots, two a core,
# set by scripts/ctest.sh): a device test spends most of its time waiting on
# the emulated bus (about 45 % of a core for a fault sweep), so two run per
# core; every other test takes a whole one.
foreach(suite pure network device window gui)
    foreach(test IN LISTS veko_tests_${suite}_TESTS)
        if(test MATCHES "Sweep")
            set_tests_properties("${test}" PROPERTIES COST 200)
        elseif(test MATCHES "^EndToEnd")
            set_tests_properties("${test}" PROPERTIES COST 100)
        elseif(suite STREQUAL "window")
            set_tests_properties("${test}" PROPERTIES COST 20)
        endif()
        if(suite STREQUAL "device")
            set_tests_properties("${test}" PROPERTIES PROCESSORS 1)
        else()
            set_tests_properties("${test}" PROPERTIES PROCESSORS 2)
        endif()
    endforeach()
endforeach()
