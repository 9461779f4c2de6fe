# Test machinery: GoogleTest built with the cross compiler, and test programs
# run under Wine in a private prefix that a CTest fixture starts and stops.

set(NORV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(NORV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${NORV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_test(NAME wine_prefix_start
         COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh start)
add_test(NAME wine_prefix_stop
         COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh stop)
set_tests_properties(wine_prefix_start PROPERTIES
  FIXTURES_SETUP wine ENVIRONMENT "NORV_WINEPREFIX=${NORV_WINEPREFIX}" TIMEOUT 120)
set_tests_properties(wine_prefix_stop PROPERTIES
  FIXTURES_CLEANUP wine ENVIRONMENT "NORV_WINEPREFIX=${NORV_WINEPREFIX}")

# norv_add_wine_test(<name> SOURCES <files...> [LIBS <libs...>]
#                    [ENV <VAR=value...>] [ARGS <args...>] [DEPENDS <targets...>]
#                    [LAUNCHER <command...>])
# Builds a GoogleTest program and registers it as one CTest test that runs
# under Wine. One process per program keeps Wine's start-up cost small.
# LAUNCHER runs in front of Wine (a native command that ends by running the
# rest of its command line), for a program that needs a process limit.
function(norv_add_wine_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;ARGS;DEPENDS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_LAUNCHER)
    add_test(NAME ${name}
             COMMAND ${T_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  endif()
  # Wine can end a program that crashed with exit code 0, so the verdict
  # also needs GoogleTest's own summary line and no crash report.
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "NORV_WINEPREFIX=${NORV_WINEPREFIX};${T_ENV}"
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled exception|Unhandled page fault"
    TIMEOUT 300)
endfunction()

# norv_uses_registry(<tests...>)
# The Wine prefix has one registry for every test. Tests that register and
# unregister classes or filters, and tests whose graphs or class creation
# would pick such an entry up (intelligent connection, CoCreateInstance of
# the writer), take one lock so CTest never runs two of them at once.
function(norv_uses_registry)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK wine_registry)
endfunction()
