# The Debian packages, made by CPack from the install rules (cmake/Install.cmake):
#
#   cmake --build --preset default --target installable
#   (cd build/default && cpack -G DEB)      -> build/default/packages/*.deb
#
# Two packages, one a component: `vexplot` (the program, the module, its
# libraries, the sample, manual page and completion) and `vexplot-desktop`
# (the desktop dialogs, libvexuiqt.so), so that a server install does not
# pull in Qt; vexplot recommends it. Their library dependencies are what
# dpkg-shlibdeps finds in the binaries, never written here (cairo, fontconfig
# and FreeType are libvexemfcairo.so's, which libvexemf.so loads when first
# needed: it is in the package, so they are found); what it cannot see
# (faces that fontconfig picks, the plugin Qt loads) is named below.
# The version is the project's own, the package native to this source.

set(CPACK_PACKAGE_NAME vexplot)
set(CPACK_PACKAGE_VENDOR "the vexplot developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexplot maintainers <maintainers@vexplot.example>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vexplot)
if(TARGET vexuiqt)
  list(APPEND CPACK_COMPONENTS_ALL desktop)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libvexuiqt.so needs libvexui.so, which is vexplot's: dpkg-shlibdeps finds
# it in the build tree, belonging to no package, and leaves it to the
# dependency on vexplot below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_VEXPLOT_PACKAGE_NAME vexplot)
set(CPACK_DEBIAN_VEXPLOT_DESCRIPTION "plot Enhanced Metafile drawings to Encapsulated PostScript
vexplot plays EMF drawings into the EPS plot-output driver module DEVU.vex,
as a CAD program's plot library would, and writes one EPS page for each
drawing. It also renders a drawing's page to PNG, lists and edits the
driver's papers and runs the driver's properties dialog from a script of
the user's actions.
.
The desktop dialogs are in the package vexplot-desktop.")
# Text is drawn in faces that fontconfig chooses: these are the ones with the
# metrics of the common Windows families (Arial, Times New Roman, Courier
# New, Calibri, Cambria, the PostScript 35), the symbol fonts' characters,
# and DejaVu with its italics, which the sample drawing uses. Without them a
# plot still works, in whatever face fontconfig has (it always has one), but
# text runs wider or narrower, or upright, where the drawing meant otherwise:
# so recommended, as apt installs them by default, not required.
set(CPACK_DEBIAN_VEXPLOT_PACKAGE_RECOMMENDS
    "vexplot-desktop, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-urw-base35, fonts-symbola, fonts-dejavu-extra")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME vexplot-desktop)
set(CPACK_COMPONENT_DESKTOP_DEPENDS vexplot)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "desktop dialogs of vexplot (Qt 6)
The properties dialog and the custom paper dialog of the EPS driver module
DEVU.vex as windows on the desktop, for 'vexplot properties': an X display,
or Wayland where Qt's Wayland plugin is installed.")
# Qt loads its platform plugins (xcb) itself, so dpkg-shlibdeps cannot see
# them; without one no window opens. Tahoma's metrics keep the dialogs'
# layout; the CJK faces serve the Chinese and Japanese dialogs.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS "fonts-arphic-uming, fonts-ipafont-gothic, qt6-wayland")

# What Debian asks of every package's documentation folder: the copyright
# and the changelog, compressed. Only the packages get them: a plain
# `cmake --install` installs no component by name, so skips them.
string(TIMESTAMP vex_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
set(vex_debian_dir ${CMAKE_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${vex_debian_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${vex_debian_dir}/changelog.gz
  COMMAND gzip -9 -n -k -f ${vex_debian_dir}/changelog
  DEPENDS ${vex_debian_dir}/changelog
  VERBATIM)
add_custom_target(vexplot_debian_changelog ALL DEPENDS ${vex_debian_dir}/changelog.gz)
add_dependencies(installable vexplot_debian_changelog)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${vex_debian_dir}/changelog.gz
    DESTINATION ${doc} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
