# Installation (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# The man page is hand-written roff; only its version is filled in. It and the
# changelog are installed compressed as Debian wants them: gzip -9n leaves no
# name or time in the file, so the package stays reproducible.
configure_file(${PROJECT_SOURCE_DIR}/man/sqlcon.1.in ${PROJECT_BINARY_DIR}/man/sqlcon.1 @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/sqlcon.1.gz
  COMMAND ${GZIP} -9n --stdout ${PROJECT_BINARY_DIR}/man/sqlcon.1 > sqlcon.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/man/sqlcon.1
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man VERBATIM)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9n --stdout ${PROJECT_SOURCE_DIR}/changelog > changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
add_custom_target(compressed_docs ALL
  DEPENDS ${PROJECT_BINARY_DIR}/man/sqlcon.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)

install(TARGETS sqlcon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version notes (.comment) are of no use in an installed binary.
find_program(OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)
install(CODE "
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sqlcon\")
  execute_process(COMMAND \"${OBJCOPY}\" --remove-section=.comment \"\${installed}\"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"objcopy --remove-section=.comment \${installed} failed\")
  endif()")
install(FILES ${PROJECT_BINARY_DIR}/man/sqlcon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where a Debian system keeps every package's licence and changelog.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The program's own heading is spelled "Capabilites" on purpose; lintian's
# spelling check is told so (the override travels in the package).
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sqlcon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sqlcon)
set(CPACK_PACKAGE_VENDOR "The sqlcon developers")
# A name and an address that belong to the project, never to a person.
set(CPACK_PACKAGE_CONTACT "sqlcon developers <sqlcon@users.noreply.invalid>")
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
# cpack runs this file: the package's time stamps come from the source.
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_options.cmake)
include(CPack)
