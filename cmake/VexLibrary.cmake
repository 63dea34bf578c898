# vex_folder_sources(<var>): the .cpp files of the current folder (not its
# tests), so adding a file to a folder needs no build edit.
macro(vex_folder_sources var)
  file(GLOB ${var} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
endmacro()

# Adds the folder's tests/ subfolder when tests are built.
macro(vex_folder_tests)
  if(VEX_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endmacro()
