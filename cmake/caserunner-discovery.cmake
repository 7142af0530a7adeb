# case_runner_discover_cases(TARGET
#     [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#     [EXTRA_ARGS arg...] [WORKING_DIRECTORY dir]
#     [PROPERTIES name value...] [DISCOVERY_TIMEOUT seconds])
#
# After every build of TARGET, a program made with the case runner, lists its
# cases and registers one CTest test per case, run as
# `TARGET EXTRA_ARGS... --exact -- NAME` with RUNNER_REQUIRE_MATCH=1 in its
# environment (ENVIRONMENT_MODIFICATION), so that a test whose case has gone
# fails instead of running nothing, and RUNNER_SKIP_EXIT_CODE=77 with
# SKIP_RETURN_CODE 77, so that a case that skips itself at run time shows as
# skipped. Each test is labelled with the case's kind (unit, integration,
# doc, unknown); an ignored case shows as skipped.
# Names may hold blanks, quotes, `::` and a leading `-`; a name with control
# characters, bytes that are not UTF-8 or a semicolon cannot reach the
# program exactly and is left out with a warning.

function(case_runner_discover_cases target)
    # The script sits beside this file, wherever the function is called from.
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/caserunner-discover-cases.cmake")
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT"
                          "EXTRA_ARGS;PROPERTIES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "case_runner_discover_cases: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "case_runner_discover_cases: no target named ${target}")
    endif()
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    if(NOT arg_DISCOVERY_TIMEOUT)
        set(arg_DISCOVERY_TIMEOUT 60)
    endif()

    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(params_file "${base}_case_discovery.cmake")
    set(cases_file "${base}_cases.cmake")
    set(include_file "${base}_cases_include.cmake")

    # Lists travel in a file, so no argument is split on its way to the script.
    file(GENERATE OUTPUT "${params_file}" CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(output_file [==[${cases_file}]==])
set(test_prefix [==[${arg_TEST_PREFIX}]==])
set(test_suffix [==[${arg_TEST_SUFFIX}]==])
set(extra_args [==[${arg_EXTRA_ARGS}]==])
set(working_directory [==[${arg_WORKING_DIRECTORY}]==])
set(properties [==[${arg_PROPERTIES}]==])
set(timeout [==[${arg_DISCOVERY_TIMEOUT}]==])
")
    add_custom_command(TARGET ${target} POST_BUILD
        BYPRODUCTS "${cases_file}"
        COMMAND "${CMAKE_COMMAND}" -D "PARAMS_FILE=${params_file}" -P "${script}"
        VERBATIM)

    file(WRITE "${include_file}"
"if(EXISTS \"${cases_file}\")
  include(\"${cases_file}\")
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
