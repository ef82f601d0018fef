# SPDX-License-Identifier: MIT
# The Debian package, made by CPack from the install rules: `cpack -G DEB` in the build folder
# writes orvanta_<version>_<arch>.deb. Whatever the subfolders install (programs, desktop entry,
# icons, metainfo, manual pages, completions) goes in.
include(GNUInstallDirs)

# The documentation every Debian package carries: the copyright notice and the changelog,
# compressed the way Debian wants it (gzip -9, no name or time stamp in the header).
set(ORVANTA_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${ORVANTA_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${ORVANTA_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${ORVANTA_CHANGELOG_GZ})
install(FILES packaging/copyright ${ORVANTA_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvanta)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR "Orvanta developers")
set(CPACK_PACKAGE_VERSION "${ORVANTA_VERSION}")
set(CPACK_PACKAGE_CONTACT "Orvanta developers <maintainers@${ORVANTA_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and replace a text in the files of a folder tree")
# The long description, lines kept under 80 characters as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanta finds a text in the files of a folder tree and replaces text
in the files it found. It lists every file within a size limit that has
a line containing the text, ignoring case, with the number of such lines,
and replaces a text by another in all listed files, writing each back in
the encoding it was read with, atomically.
.
The package holds the desktop application (orvanta) and a command-line
front end for scripts (orvanta-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVANTA_HOMEPAGE}")
# The libraries the programs link, with their versions, from dpkg-shlibdeps. Qt's platform
# plugins are loaded at run time, so dpkg-shlibdeps cannot see them: the window needs the X11
# one of qt6-qpa-plugins. xdg-utils opens the help page and the files of the result list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ORVANTA_WINDOW)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)

include(CPack)
