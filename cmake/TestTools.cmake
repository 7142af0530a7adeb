# xmllint and jq check that the JUnit and JSON reports are what consumers
# accept. They are used where they are installed; the configure step
# installs nothing. Without them those checks are registered as skipped,
# saying which Debian package provides the tool (tools/install_test_tools.sh
# installs both; CI runs it first).
find_program(XMLLINT_PROGRAM xmllint)
find_program(JQ_PROGRAM jq)
if(NOT XMLLINT_PROGRAM)
    message(STATUS "xmllint not found (Debian package libxml2-utils): the XML consumer checks will be skipped")
    set(XMLLINT_PROGRAM "")
endif()
if(NOT JQ_PROGRAM)
    message(STATUS "jq not found (Debian package jq): the JSON consumer checks will be skipped")
    set(JQ_PROGRAM "")
endif()
# A real JUnit reader from the npm registry (tools/install_test_tools.sh
# installs it under /opt/caserunner-test-tools), for the report checks.
find_program(JUNIT2JSON_PROGRAM junit2json HINTS /opt/caserunner-test-tools/node_modules/.bin)
if(NOT JUNIT2JSON_PROGRAM)
    message(STATUS "junit2json not found (npm package junit2json): the JUnit reader check will be skipped")
    set(JUNIT2JSON_PROGRAM "")
endif()
