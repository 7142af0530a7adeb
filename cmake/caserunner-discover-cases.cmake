# Run after a build by case_runner_discover_cases: lists the program's cases
# and writes the CTest file that registers one test per case.

include("${PARAMS_FILE}")

# A bracket argument that holds `text` whatever it contains.
function(bracketed text out_var)
    set(eq "=")
    while(text MATCHES "]${eq}]")
        string(APPEND eq "=")
    endwhile()
    set(${out_var} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env RUNNER_LIST_DETAILS=1 "${executable}" --list --format terse
    WORKING_DIRECTORY "${working_directory}"
    TIMEOUT ${timeout}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${output_file}")
    message(FATAL_ERROR "Listing the cases of ${executable} failed (${status}):\n${errors}")
endif()

bracketed("${executable}" executable_arg)
set(extra "")
foreach(arg IN LISTS extra_args)
    bracketed("${arg}" quoted)
    string(APPEND extra " ${quoted}")
endforeach()
set(extra_properties "")
foreach(item IN LISTS properties)
    bracketed("${item}" quoted)
    string(APPEND extra_properties " ${quoted}")
endforeach()
bracketed("${working_directory}" directory_arg)

set(script "# Written by case_runner_discover_cases for ${executable}\n")
# Line by line with string(FIND): a list would mangle names with brackets.
while(NOT listing STREQUAL "")
    string(FIND "${listing}" "\n" end)
    if(end EQUAL -1)
        set(line "${listing}")
        set(listing "")
    else()
        string(SUBSTRING "${listing}" 0 ${end} line)
        math(EXPR rest "${end} + 1")
        string(SUBSTRING "${listing}" ${rest} -1 listing)
    endif()
    if(NOT line MATCHES "^(.*): (test|benchmark) \\(([a-z]+)(, ignored)?\\)$")
        continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(entry "${CMAKE_MATCH_2}")
    set(kind "${CMAKE_MATCH_3}")
    set(ignored "${CMAKE_MATCH_4}")
    if(NOT entry STREQUAL "test")
        continue()
    endif()
    # A test needs a name: the program runs such a case, but CTest cannot.
    if(name STREQUAL "")
        message(WARNING "The case '' of ${executable} has no CTest test: its name is empty, and a test needs a name")
        continue()
    endif()
    # The listing writes control characters \u{...} and bytes that are not
    # UTF-8 \x{..}: such a name cannot reach the program exactly, and a test
    # must never run another case than its own.
    string(FIND "${name}" "\\u{" control)
    string(FIND "${name}" "\\x{" not_utf8)
    string(FIND "${name}" ";" semicolon)
    if(NOT control EQUAL -1 OR NOT not_utf8 EQUAL -1 OR NOT semicolon EQUAL -1)
        message(WARNING "The case '${name}' of ${executable} has no CTest test: its name holds a control character, a byte that is not UTF-8 or a semicolon, and cannot reach the program exactly")
        continue()
    endif()
    bracketed("${test_prefix}${name}${test_suffix}" test_arg)
    bracketed("${name}" name_arg)
    # The name comes after "--", so a name that begins with "-" is a name.
    string(APPEND script "add_test(${test_arg} ${executable_arg}${extra} --exact -- ${name_arg})\n")
    # A test whose case is gone (renamed, removed) selects nothing: it fails.
    string(APPEND script "set_tests_properties(${test_arg} PROPERTIES LABELS ${kind} WORKING_DIRECTORY ${directory_arg}")
    # A case that skips itself at run time ends the run with status 77, which
    # CTest shows as skipped; a failure never does.
    string(APPEND script " ENVIRONMENT_MODIFICATION [==[RUNNER_REQUIRE_MATCH=set:1;RUNNER_SKIP_EXIT_CODE=set:77]==]"
                         " SKIP_RETURN_CODE 77")
    if(ignored)
        # The runner reports "test NAME ... ignored" and succeeds.
        string(APPEND script " SKIP_REGULAR_EXPRESSION [==[ \\.\\.\\. ignored]==]")
    endif()
    string(APPEND script "${extra_properties})\n")
endwhile()

file(WRITE "${output_file}" "${script}")
