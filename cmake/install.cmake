# Installation (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# The man page is hand-written roff; only its version is filled in.
configure_file(${PROJECT_SOURCE_DIR}/man/sqlcon.1.in ${PROJECT_BINARY_DIR}/man/sqlcon.1 @ONLY)

install(TARGETS sqlcon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/sqlcon.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where a Debian system keeps every package's licence.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sqlcon)
set(CPACK_PACKAGE_VENDOR "The sqlcon developers")
set(CPACK_PACKAGE_CONTACT "The sqlcon developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "sqlcon asks for host, port, user and password, connects, lists the\n"
  "capability flags the server announced, and runs commands one line at a\n"
  "time: SQL sent exactly as typed, a debug mode that pauses for a key, a\n"
  "streaming mode, and a KOI8-R or CP1251 to CP866 conversion of server\n"
  "text. Its output into pipes is byte-exact.\n"
  "\n"
  "Licence: MIT, in /usr/share/doc/sqlcon/copyright.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out from the libraries the binary needs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
