# What `cmake --install` puts where. Under the prefix:
#
#   bin/vexplot                          the program
#   lib/vexplot/                         DEVU.vex, the plot engine, the host
#                                        library, the platform libraries (the
#                                        cairo one among them) and the
#                                        desktop backend
#   share/vexplot/examples/bracket.emf   the sample drawing
#   share/man/man1/vexplot.1.gz          the manual page
#   share/bash-completion/completions/vexplot, share/zsh/vendor-completions/_vexplot
#
# Nothing of the tests, fuzzers or benchmarks: only what is named here is
# installed. The tree is relocatable: the program finds its libraries
# through its RUNPATH, relative to itself, the libraries each other beside
# themselves ($ORIGIN), and the plot engine finds DEVU.vex the same way
# (plot/ModuleSession.cpp), so a prefix can be moved or copied as a whole.
#
# Two components, which the Debian packages follow (cmake/Packaging.cmake):
# `vexplot`, and `desktop` with the desktop backend alone, which needs Qt.

file(RELATIVE_PATH vex_program_to_private "/${CMAKE_INSTALL_BINDIR}" "/${VEX_INSTALL_PRIVATE_DIR}")
target_compile_definitions(vexplotlib PRIVATE VEX_MODULE_FROM_PROGRAM="${vex_program_to_private}")
# The search paths are linked in as they will be installed, and the install
# copies the files as they are. (Had the install to write a longer path in,
# CMake would leave the build tree's with an empty entry at its end, which
# the dynamic linker reads as the current folder: a library there would go
# before the system's.) The libraries' $ORIGIN holds in the build tree as
# it is; for the program's, the build tree gets the installation's library
# folder as a link to bin/, where the libraries are.
set(vex_installed_libraries DEVU vexplotlib VexDriver vexwin vexgdi vexemf vexemfcairo vexui)
if(TARGET vexuiqt)
  list(APPEND vex_installed_libraries vexuiqt)
endif()
set_target_properties(${vex_installed_libraries} vexplot PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(vexplot PROPERTIES INSTALL_RPATH "$ORIGIN/${vex_program_to_private}")
cmake_path(ABSOLUTE_PATH vex_program_to_private BASE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  NORMALIZE OUTPUT_VARIABLE vex_build_private)
if(NOT vex_build_private STREQUAL CMAKE_LIBRARY_OUTPUT_DIRECTORY AND
   (IS_SYMLINK ${vex_build_private} OR NOT EXISTS ${vex_build_private}))
  cmake_path(GET vex_build_private PARENT_PATH vex_build_private_parent)
  file(MAKE_DIRECTORY ${vex_build_private_parent})
  file(RELATIVE_PATH vex_link_target ${vex_build_private_parent} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  file(CREATE_LINK ${vex_link_target} ${vex_build_private} SYMBOLIC)
endif()

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME vexplot)
# Directories as Debian wants them whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Shared objects are read and mapped, never run: no execute bit.
set(vex_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS vexplot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vexplot)
install(TARGETS DEVU vexplotlib VexDriver vexwin vexgdi vexemf vexemfcairo vexui
  LIBRARY DESTINATION ${VEX_INSTALL_PRIVATE_DIR} PERMISSIONS ${vex_library_permissions} COMPONENT vexplot)
# libvexemfcairo.so is loaded, not linked: nothing else makes it built first.
set(vex_installable vexplot DEVU vexemfcairo)
if(TARGET vexuiqt)
  install(TARGETS vexuiqt
    LIBRARY DESTINATION ${VEX_INSTALL_PRIVATE_DIR} PERMISSIONS ${vex_library_permissions} COMPONENT desktop)
  list(APPEND vex_installable vexuiqt)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/examples/bracket.emf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vexplot/examples COMPONENT vexplot)

# The manual page compressed, as man reads it and Debian asks for; -n keeps
# name and time out of it, so the same page gives the same bytes.
set(vex_man_page ${CMAKE_BINARY_DIR}/share/man/man1/vexplot.1)
add_custom_command(OUTPUT ${vex_man_page}.gz
  COMMAND gzip -9 -n -k -f ${vex_man_page}
  DEPENDS vexplot_man ${vex_man_page}
  COMMENT "Compressing the manual page vexplot(1)"
  VERBATIM)
add_custom_target(vexplot_man_gz ALL DEPENDS ${vex_man_page}.gz)
list(APPEND vex_installable vexplot_man_gz)
install(FILES ${vex_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vexplot)

install(FILES ${CMAKE_SOURCE_DIR}/tools/vexplot/completion/vexplot.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vexplot COMPONENT vexplot)
install(FILES ${CMAKE_SOURCE_DIR}/tools/vexplot/completion/_vexplot
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT vexplot)

# Everything the rules above install and nothing else: what the README's
# main command builds, and what must be built before `cmake --install` or
# cpack (neither builds anything itself).
add_custom_target(installable)
add_dependencies(installable ${vex_installable})
