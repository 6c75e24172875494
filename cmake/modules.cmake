# One static library per source folder (vx_<folder with _>), one GoogleTest binary per test folder.
# vx_module(<folder> <libraries the module links> [TEST_LINKS <further libraries of its tests>]
#           [SERIAL_TESTS <gtest filter>])
# SERIAL_TESTS: tests that load the whole machine (a server under many requests over millions of
# rows). Each runs as a ctest test of its own (its names are read from the sources), with an hour
# to finish and a third of the machine's slots reserved, so that at most a few run beside each
# other and the rest of the suite; each measures only the server it starts. They are the longest
# tests, so they are started first (a high COST): in a build without earlier timings ctest would
# otherwise start them last and the whole run would wait on them alone.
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
      string(REGEX REPLACE "[.*:]+$" "" serial_suite "${VX_SERIAL_TESTS}")
      cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
      math(EXPR slots "(${cores} + 2) / 3")
      foreach(source ${tests})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        file(STRINGS ${source} lines REGEX "^TEST(_F)?\\(${serial_suite}, *[A-Za-z0-9_]+\\)")
        foreach(line ${lines})
          string(REGEX REPLACE "^TEST(_F)?\\(${serial_suite}, *([A-Za-z0-9_]+)\\).*" "\\2" case "${line}")
          add_test(NAME ${serial_suite}.${case} COMMAND ${tname} --gtest_filter=${serial_suite}.${case})
          set_tests_properties(${serial_suite}.${case} PROPERTIES TIMEOUT 3600 PROCESSORS ${slots} COST 100000
            ENVIRONMENT "VX_FIXTURES_DIR=${VX_FIXTURES_DIR}")
        endforeach()
      endforeach()
    else()
      gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "VX_FIXTURES_DIR=${VX_FIXTURES_DIR}")
    endif()
  endif()
endfunction()
