# Shared helpers for the project's targets.

# Warnings for our own code; third-party headers come in as system includes.
function(calvero_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wimplicit-fallthrough)
  if(CALVERO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A library made of every non-test source file in the current folder.
function(calvero_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "_test\\.cc$")
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  calvero_warnings(${name})
endfunction()

# A test program that needs a PostgreSQL server, registered as one CTest
# test that runs under scripts/with-postgres: the script starts a throw-away
# server for it and stops it afterwards. Without a server the test fails.
function(calvero_pg_test name)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-postgres $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS postgresql)
endfunction()

# One test executable per `*_test.cc` file in the current folder, linked
# against the given libraries, registered with CTest: each test of its own,
# or, for the programs named in CALVERO_PG_TESTS, the whole program beside
# a PostgreSQL server (calvero_pg_test).
function(calvero_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    add_executable(${test_name} ${test_source})
    target_link_libraries(${test_name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    calvero_warnings(${test_name})
    target_compile_definitions(${test_name} PRIVATE
      CALVERO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CALVERO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(test_name IN_LIST CALVERO_PG_TESTS)
      target_link_libraries(${test_name} PRIVATE PkgConfig::LIBPQ)
      calvero_pg_test(${test_name})
    else()
      gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
