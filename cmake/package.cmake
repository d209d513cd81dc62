# The Debian package (`make package`, or `cpack -G DEB` in the build folder):
# what `cmake --install` puts under /usr — calvero and calvero-desktop in
# /usr/bin, the desktop entry, the icons and the AppStream metainfo (see
# shell/desktop/CMakeLists.txt) — with the binaries stripped, so that no
# debug information is shipped, and the dependencies declared.
#
# Depends: dpkg-shlibdeps reads the shared libraries the binaries actually
# link (WebKitGTK, GTK, libsecret, libcurl, libical, libzip, …) and names
# their packages; to those come the data Calvero reads at run time that no
# linker sees: the time-zone database and the fonts of the PDFs.
include(GNUInstallDirs)

# What Debian asks of every package, installed beside the program.
set(calvero_copyright ${CMAKE_BINARY_DIR}/package/copyright)
file(WRITE ${calvero_copyright}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Calvero
Upstream-Contact: ${CALVERO_SUPPORT_ADDRESS}

Files: *
Copyright: Veltrix
License: proprietary
 All rights reserved. Calvero is licensed to the firm that installs it.
")
install(FILES ${calvero_copyright} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/calvero)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME calvero)
set(CPACK_PACKAGE_VENDOR Veltrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turn law-firm intake phone calls into matter files")
# Wrapped for `apt show`: CPack indents each line of the long description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Calvero reads the transcript of an intake call as an interview, takes out\n"
       "the caller's facts, sorts the call into a practice area, turns the dates\n"
       "spoken of into candidate deadlines to verify, qualifies the call and checks\n"
       "every name against the firm's other matters for conflicts. Matters stay on\n"
       "this computer and export as verifiable bundles; their deadlines go into the\n"
       "lawyer's calendar as iCalendar files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # calvero_{version}_{architecture}.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_VENDOR} <${CALVERO_SUPPORT_ADDRESS}>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Data read at run time: the zone rules (date/tz reads the system's), and
# the fonts that keep the PDFs' Times and Helvetica metrics (through
# fontconfig). The other scripts' fonts, the keyring that keeps the intake
# line's secret and the file manager's opener are recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tzdata, fontconfig, fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk, gnome-keyring, xdg-utils")
# Only what the install rules name goes in: no headers, no static libraries.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_PACKAGE_CONTACT ${CALVERO_SUPPORT_ADDRESS})

include(CPack)

# The test of the package's contents builds it from the finished build (a
# minute or so) into a folder of its own; without dpkg-deb, dpkg-shlibdeps
# or the validators (scripts/install-deps installs them) it fails. Only
# where the desktop window is built, since the package carries both programs.
if(TARGET calvero-desktop)
  add_test(NAME package_contents
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-package ${CMAKE_BINARY_DIR} ${CALVERO_APP_ID})
  set_tests_properties(package_contents PROPERTIES TIMEOUT 900)
endif()
