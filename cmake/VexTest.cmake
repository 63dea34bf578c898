# vex_add_test(<name> <source>... [LIBS <target>...] [LABELS <label>...])
#
# One line declares one GoogleTest program and registers every test in it
# with CTest. Tests run with the project's shared data paths pointed at a
# scratch folder of their own, never at the user's real settings.
if(VEX_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

set(VEX_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" CACHE PATH "Read-only sample files made by others")

function(vex_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VEX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VEX_CORPUS_DIR="${VEX_CORPUS_DIR}")
  set(scratch "${CMAKE_BINARY_DIR}/test-scratch/${name}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES
      LABELS "${ARG_LABELS}"
      ENVIRONMENT "VEXPLOT_APP_DIR=${scratch}/app;VEXPLOT_DATA_DIR=${scratch}/data;LC_ALL=C;LANGUAGE="
    DISCOVERY_TIMEOUT 60)
endfunction()
