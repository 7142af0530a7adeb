# What `cmake --install` puts under the prefix.
#
# The default install is the library: the public headers of the runner and
# support, the static libraries caserunner, caserunner_main and
# caserunner_support, the GoogleTest front-end (caserunner_gtest,
# caserunner_gtest_main and their headers under include/caserunner/gtest), the CMake package (find_package(caserunner)) with
# case_runner_discover_cases, and pkg-config files (caserunner and
# caserunner-main). `--component programs` adds cli_parse, trelk_parse and
# the parser services (caserunner::parser, find_package(caserunner
# COMPONENTS parser)). Every installed file reads relative to the prefix, so
# an installed tree may move.
include(CMakePackageConfigHelpers)
set(caserunner_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/caserunner)
set(caserunner_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS caserunner_support caserunner caserunner_main caserunner_gtest caserunner_gtest_main
        EXPORT caserunner-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(DIRECTORY include/caserunner DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library
        FILES_MATCHING PATTERN "*.hpp" PATTERN "parser" EXCLUDE PATTERN "gtest" EXCLUDE)
# The GoogleTest front-end's headers keep GoogleTest's names (gtest/gtest.h,
# gmock/gmock.h) under a directory of their own.
install(DIRECTORY include/caserunner/gtest DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/caserunner COMPONENT library
        FILES_MATCHING PATTERN "*.h")
install(EXPORT caserunner-targets NAMESPACE caserunner:: DESTINATION ${caserunner_package_dir}
        COMPONENT library)

configure_package_config_file(cmake/caserunner-config.cmake.in
                              ${PROJECT_BINARY_DIR}/package/caserunner-config.cmake
                              INSTALL_DESTINATION ${caserunner_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/caserunner-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/caserunner-config.cmake
              ${PROJECT_BINARY_DIR}/package/caserunner-config-version.cmake
              cmake/caserunner-discovery.cmake cmake/caserunner-discover-cases.cmake
              cmake/caserunner-gtest-targets.cmake
        DESTINATION ${caserunner_package_dir} COMPONENT library)

# GoogleTest's own package names on the front-end, for projects that call
# find_package(GTest) (-DGTest_DIR=<prefix>/lib/cmake/caserunner/gtest), and
# a drop-in for a vendored GoogleTest source directory (add_subdirectory or
# FetchContent). Kept off find_package's search paths: a real GoogleTest is
# never shadowed unless asked.
set(caserunner_gtest_package_dir ${caserunner_package_dir}/gtest)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/GTestConfigVersion.cmake VERSION 1.12.1
                                 COMPATIBILITY AnyNewerVersion)
install(FILES cmake/googletest/GTestConfig.cmake ${PROJECT_BINARY_DIR}/package/GTestConfigVersion.cmake
        DESTINATION ${caserunner_gtest_package_dir} COMPONENT library)
set(caserunner_drop_in_dir ${CMAKE_INSTALL_DATADIR}/caserunner/googletest)
file(RELATIVE_PATH CASERUNNER_GTEST_PACKAGE_FROM_DROP_IN "/prefix/${caserunner_drop_in_dir}"
     "/prefix/${caserunner_gtest_package_dir}")
configure_file(cmake/googletest/CMakeLists.txt.in ${PROJECT_BINARY_DIR}/package/googletest/CMakeLists.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/googletest/CMakeLists.txt DESTINATION ${caserunner_drop_in_dir}
        COMPONENT library)
install(DIRECTORY include/caserunner/gtest/ DESTINATION ${caserunner_drop_in_dir}/include COMPONENT library
        FILES_MATCHING PATTERN "*.h")

# pkg-config: the prefix is found from the file's own place (${pcfiledir}).
file(RELATIVE_PATH caserunner_pc_prefix "/prefix/${caserunner_pkgconfig_dir}" "/prefix")
foreach(pc IN ITEMS caserunner caserunner-main)
    configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${caserunner_pkgconfig_dir} COMPONENT library)
endforeach()

if(CASERUNNER_PROGRAMS)
    install(TARGETS caserunner_parser EXPORT caserunner-parser-targets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT programs EXCLUDE_FROM_ALL)
    install(DIRECTORY include/caserunner/parser DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/caserunner
            COMPONENT programs EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.hpp")
    install(EXPORT caserunner-parser-targets NAMESPACE caserunner:: DESTINATION ${caserunner_package_dir}
            COMPONENT programs EXCLUDE_FROM_ALL)
    install(TARGETS cli_parse trelk_parse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT programs EXCLUDE_FROM_ALL)
endif()
