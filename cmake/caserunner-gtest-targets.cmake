# caserunner_gtest_targets(): GTest::gtest, GTest::gtest_main, GTest::gmock
# and GTest::gmock_main as names of the runner's GoogleTest front-end, for a
# project that links those names and does not call find_package(GTest).
# Asked for explicitly, and refused where a GoogleTest package already
# defined them: a real GoogleTest is never shadowed silently.
function(caserunner_gtest_targets)
    foreach(name IN ITEMS gtest gtest_main gmock gmock_main GTest Main)
        if(TARGET GTest::${name})
            message(FATAL_ERROR "caserunner_gtest_targets(): GTest::${name} is already defined (GoogleTest's own "
                                "package was found); link caserunner::gtest or caserunner::gtest_main instead")
        endif()
    endforeach()
    foreach(pair IN ITEMS gtest=caserunner::gtest gtest_main=caserunner::gtest_main gmock=caserunner::gtest
                          gmock_main=caserunner::gtest_main GTest=caserunner::gtest Main=caserunner::gtest_main)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 name)
        list(GET pair 1 target)
        add_library(GTest::${name} INTERFACE IMPORTED GLOBAL)
        set_target_properties(GTest::${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${target})
    endforeach()
    set(GTest_FOUND TRUE PARENT_SCOPE)
    set(GTEST_FOUND TRUE PARENT_SCOPE)
endfunction()
