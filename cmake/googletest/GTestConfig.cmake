# GoogleTest's CMake package, answered by the case runner's GoogleTest
# front-end: a project that calls find_package(GTest) switches with
#   -DGTest_DIR=<prefix>/lib/cmake/caserunner/gtest
# and nothing else. It defines GoogleTest's targets GTest::gtest,
# GTest::gtest_main, GTest::gmock and GTest::gmock_main, and FindGTest's
# names and variables; for the drop-in source directory, the plain gtest,
# gtest_main, gmock and gmock_main too.
# Installed apart from the search paths, so that no find_package(GTest)
# takes it unless pointed at it.
include_guard(GLOBAL)
if(NOT TARGET caserunner::gtest)
    # The drop-in source directory asks for global targets, so the project
    # above it sees them.
    if(CASERUNNER_GTEST_GLOBAL)
        find_package(caserunner CONFIG REQUIRED GLOBAL PATHS "${CMAKE_CURRENT_LIST_DIR}/.." NO_DEFAULT_PATH)
    else()
        find_package(caserunner CONFIG REQUIRED PATHS "${CMAKE_CURRENT_LIST_DIR}/.." NO_DEFAULT_PATH)
    endif()
endif()

set(_caserunner_gtest_scope)
if(CASERUNNER_GTEST_GLOBAL)
    set(_caserunner_gtest_scope GLOBAL)
endif()
foreach(_caserunner_pair IN ITEMS gtest=caserunner::gtest gtest_main=caserunner::gtest_main
                                  gmock=caserunner::gtest gmock_main=caserunner::gtest_main)
    string(REPLACE "=" ";" _caserunner_pair "${_caserunner_pair}")
    list(GET _caserunner_pair 0 _caserunner_name)
    list(GET _caserunner_pair 1 _caserunner_target)
    # The plain names are what add_subdirectory of GoogleTest defines (the
    # drop-in); GoogleTest's package has the GTest:: ones only, and projects
    # make the plain ones themselves (add_library(gtest ALIAS GTest::gtest)).
    set(_caserunner_aliases GTest::${_caserunner_name})
    if(CASERUNNER_GTEST_GLOBAL)
        list(APPEND _caserunner_aliases ${_caserunner_name})
    endif()
    foreach(_caserunner_alias IN LISTS _caserunner_aliases)
        if(NOT TARGET ${_caserunner_alias})
            add_library(${_caserunner_alias} INTERFACE IMPORTED ${_caserunner_gtest_scope})
            set_target_properties(${_caserunner_alias} PROPERTIES INTERFACE_LINK_LIBRARIES ${_caserunner_target})
        endif()
    endforeach()
endforeach()
# The names CMake's FindGTest gave before GoogleTest had a package.
foreach(_caserunner_pair IN ITEMS GTest=GTest::gtest Main=GTest::gtest_main)
    string(REPLACE "=" ";" _caserunner_pair "${_caserunner_pair}")
    list(GET _caserunner_pair 0 _caserunner_name)
    list(GET _caserunner_pair 1 _caserunner_target)
    if(NOT TARGET GTest::${_caserunner_name})
        add_library(GTest::${_caserunner_name} INTERFACE IMPORTED ${_caserunner_gtest_scope})
        set_target_properties(GTest::${_caserunner_name} PROPERTIES INTERFACE_LINK_LIBRARIES ${_caserunner_target})
    endif()
endforeach()

get_target_property(_caserunner_includes caserunner::gtest INTERFACE_INCLUDE_DIRECTORIES)
set(GTEST_INCLUDE_DIRS ${_caserunner_includes})
set(GTEST_INCLUDE_DIR ${_caserunner_includes})
set(GTEST_LIBRARIES GTest::gtest)
set(GTEST_MAIN_LIBRARIES GTest::gtest_main)
set(GTEST_BOTH_LIBRARIES GTest::gtest GTest::gtest_main)
set(GMOCK_INCLUDE_DIRS ${_caserunner_includes})
set(GMOCK_LIBRARIES GTest::gmock)
set(GMOCK_MAIN_LIBRARIES GTest::gmock_main)
set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)
unset(_caserunner_includes)
unset(_caserunner_pair)
unset(_caserunner_name)
unset(_caserunner_target)
unset(_caserunner_alias)
unset(_caserunner_aliases)
unset(_caserunner_gtest_scope)
