# One static library per source folder (vx_<folder with _>), one GoogleTest binary per test folder.
# vx_module(<folder> <libraries the module links> [TEST_LINKS <further libraries of its tests>]
#           [SERIAL_TESTS <gtest filter>])
# SERIAL_TESTS: tests that load the whole machine (a server under many requests over millions of
# rows) run as one ctest test of their own, alone, so that they neither slow the tests beside
# them past their waits nor measure those tests' load as their own.
set(VX_ALL_MODULES "")
set(VX_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures)

function(vx_module folder)
  cmake_parse_arguments(PARSE_ARGV 1 VX "" "SERIAL_TESTS" "TEST_LINKS")
  set(deps ${VX_UNPARSED_ARGUMENTS})
  string(REPLACE "/" "_" name "vx_${folder}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(srcs)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${deps})
  else()
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
  set(VX_ALL_MODULES ${VX_ALL_MODULES} ${name} PARENT_SCOPE)

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(tests)
    set(tname "test_${name}")
    add_executable(${tname} ${tests})
    target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${tname} PRIVATE ${name} ${VX_TEST_LINKS} GTest::gmock_main)
    target_compile_definitions(${tname} PRIVATE
      VX_FIXTURES_DIR="${VX_FIXTURES_DIR}" VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(VX_SERIAL_TESTS)
      gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${VX_SERIAL_TESTS}"
        PROPERTIES ENVIRONMENT "VX_FIXTURES_DIR=${VX_FIXTURES_DIR}")
      string(REGEX REPLACE "[.*:]+$" "" serial_name "${VX_SERIAL_TESTS}")
      add_test(NAME ${serial_name} COMMAND ${tname} --gtest_filter=${VX_SERIAL_TESTS})
      set_tests_properties(${serial_name} PROPERTIES RUN_SERIAL TRUE
        ENVIRONMENT "VX_FIXTURES_DIR=${VX_FIXTURES_DIR}")
    else()
      gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "VX_FIXTURES_DIR=${VX_FIXTURES_DIR}")
    endif()
  endif()
endfunction()
