# vex_add_test(<name> <source>... [LIBS <target>...] [LABELS <label>...]
#              [NEEDS <target>...])
#
# One line declares one GoogleTest program and registers every test in it
# with CTest. Its main (TestMain.cpp) points the application and data folders
# at a scratch folder of the process's own, never at the user's settings.
# NEEDS names what the tests run but do not link (vexplot, the module), so
# that building the test builds that too.
if(VEX_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

set(VEX_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" CACHE PATH "Read-only sample files made by others")

if(VEX_BUILD_TESTS)
  add_library(vex_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/TestMain.cpp)
  target_link_libraries(vex_test_main PUBLIC GTest::gtest)
  target_compile_definitions(vex_test_main PRIVATE VEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()

function(vex_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;NEEDS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vex_test_main GTest::gtest GTest::gmock)
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
  target_compile_definitions(${name} PRIVATE
    VEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VEX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VEX_CORPUS_DIR="${VEX_CORPUS_DIR}")
  if(ARG_LABELS)
    set(props PROPERTIES LABELS "${ARG_LABELS}")
  else()
    set(props)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    ${props}
    DISCOVERY_TIMEOUT 60)
endfunction()
