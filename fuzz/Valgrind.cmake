# The `valgrind` label: the module's own test programs (the test programs of
# the module's folders that link its code, vexmodule) run once more, whole, under
# valgrind's memory checker, which sees what the sanitizers' build does not
# (the optimised code as shipped, uninitialised reads). Not in sanitizer
# builds: valgrind cannot run a program built with the address sanitizer.
#
#   ctest -L valgrind          # these only
#   ctest -LE valgrind         # everything else
#
# scripts/test.sh runs the label once in CI, in the ci build.
find_program(VEX_VALGRIND valgrind)
if(VEX_BUILD_TESTS AND VEX_VALGRIND AND NOT VEX_SANITIZE)
  function(vex_collect_module_tests dir out)
    set(found)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(type STREQUAL "EXECUTABLE" AND libs AND "vexmodule" IN_LIST libs AND "vex_test_main" IN_LIST libs)
        list(APPEND found ${target})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
      vex_collect_module_tests(${sub} more)
      list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
  endfunction()

  set(module_tests)
  foreach(folder driver resources postscript dialogs)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      vex_collect_module_tests(${CMAKE_SOURCE_DIR}/${folder} found)
      list(APPEND module_tests ${found})
    endif()
  endforeach()
  foreach(target ${module_tests})
    add_test(NAME ${target}.valgrind
      COMMAND ${VEX_VALGRIND} --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
              --show-leak-kinds=definite --num-callers=30 --quiet
              --suppressions=${CMAKE_CURRENT_LIST_DIR}/valgrind.supp
              $<TARGET_FILE:${target}>
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${target}.valgrind PROPERTIES LABELS "valgrind" TIMEOUT 3000)
  endforeach()
endif()
