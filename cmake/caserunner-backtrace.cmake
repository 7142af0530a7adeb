# Backtraces name functions and source lines through the libbacktrace that
# GCC ships (backtrace.h in its include directory, libbacktrace.a beside it),
# from the line tables every build carries (-g1 in Release).
#
# The library takes it along rather than naming it: its objects are linked
# into one object whose only global symbols are the three entry points the
# support library calls, renamed caserunner_backtrace_*. That object goes
# into libcaserunner_support.a, so a consumer needs no libbacktrace of its
# own (nor the same compiler version), and one that links another
# libbacktrace meets no clash.
#
# Elsewhere (clang, no library, or a step that fails) backtraces fall back to
# the C library's names and offsets, which need a program's symbols exported.
#
# Sets CASERUNNER_BACKTRACE_BUNDLED and, when true,
# CASERUNNER_BACKTRACE_OBJECT (the object to add to the support library).

set(CASERUNNER_BACKTRACE_BUNDLED OFF)
set(CASERUNNER_BACKTRACE_ENTRY_POINTS backtrace_create_state backtrace_pcinfo backtrace_syminfo)

function(caserunner_bundle_backtrace)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_AR OR NOT CMAKE_OBJCOPY)
        return()
    endif()
    include(CheckIncludeFileCXX)
    check_include_file_cxx(backtrace.h CASERUNNER_HAVE_BACKTRACE_H)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
                    OUTPUT_VARIABLE archive OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT CASERUNNER_HAVE_BACKTRACE_H OR NOT IS_ABSOLUTE "${archive}" OR NOT EXISTS "${archive}")
        return()
    endif()

    set(work "${PROJECT_BINARY_DIR}/caserunner_backtrace")
    set(object "${work}/caserunner_backtrace.o")
    # Made again only when the compiler's archive changed, so that a new
    # configure does not relink everything.
    if(EXISTS "${object}" AND "${object}" IS_NEWER_THAN "${archive}")
        set(CASERUNNER_BACKTRACE_BUNDLED ON PARENT_SCOPE)
        set(CASERUNNER_BACKTRACE_OBJECT "${object}" PARENT_SCOPE)
        return()
    endif()
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}/members")
    execute_process(COMMAND ${CMAKE_AR} x "${archive}" WORKING_DIRECTORY "${work}/members" RESULT_VARIABLE failed)
    file(GLOB members "${work}/members/*.o")
    if(failed OR NOT members)
        return()
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -r -nostdlib -o "${work}/linked.o" ${members}
                    RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
        message(STATUS "Linking libbacktrace's objects failed: ${errors}")
        return()
    endif()
    set(rename "")
    set(keep "")
    foreach(entry IN LISTS CASERUNNER_BACKTRACE_ENTRY_POINTS)
        list(APPEND rename --redefine-sym ${entry}=caserunner_${entry})
        list(APPEND keep --keep-global-symbol=caserunner_${entry})
    endforeach()
    execute_process(COMMAND ${CMAKE_OBJCOPY} ${rename} "${work}/linked.o" "${work}/renamed.o"
                    RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(NOT failed)
        execute_process(COMMAND ${CMAKE_OBJCOPY} ${keep} "${work}/renamed.o" "${object}"
                        RESULT_VARIABLE failed ERROR_VARIABLE errors)
    endif()
    if(failed)
        message(STATUS "Renaming libbacktrace's symbols failed: ${errors}")
        return()
    endif()
    file(REMOVE_RECURSE "${work}/members" "${work}/linked.o" "${work}/renamed.o")
    set(CASERUNNER_BACKTRACE_BUNDLED ON PARENT_SCOPE)
    set(CASERUNNER_BACKTRACE_OBJECT "${object}" PARENT_SCOPE)
endfunction()
caserunner_bundle_backtrace()

if(CASERUNNER_BACKTRACE_BUNDLED)
    message(STATUS "Backtraces name source lines (libbacktrace taken into the support library)")
    string(APPEND CMAKE_CXX_FLAGS_RELEASE " -g1 -gz")
    string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -gz")
else()
    message(STATUS "Backtraces show names and offsets (no libbacktrace)")
    set(CMAKE_ENABLE_EXPORTS ON)
endif()
