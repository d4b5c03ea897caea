# What `cmake --install` puts beside the programs, and the Debian package
# that CPack makes from the same tree (`cpack -G DEB` in the build folder).

install(FILES ${CMAKE_SOURCE_DIR}/man/zoekbaak.1 ${CMAKE_SOURCE_DIR}/man/zbtool.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/sample)
install(FILES ${CMAKE_SOURCE_DIR}/examples/cgi/zoekbaak_cgi.cc
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/cgi)
# bash-completion loads a completion by the command's name, so the one
# script is installed under both.
install(FILES ${CMAKE_SOURCE_DIR}/completion/zoekbaak.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zoekbaak)
install(FILES ${CMAKE_SOURCE_DIR}/completion/zoekbaak.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zbtool)

set(CPACK_PACKAGE_NAME zoekbaak)
set(CPACK_PACKAGE_VENDOR "zoekbaak developers")
set(CPACK_PACKAGE_CONTACT "zoekbaak maintainers <maintainers@users.noreply.c-seed-cf091f7f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory enquiries in a Dutch telephone directory")
# CPack puts the summary above this as the synopsis line.
set(CPACK_PACKAGE_DESCRIPTION
    "zoekbaak finds subscribers in a Dutch telephone directory by surname or\n\
telephone number and prints their listings as console text, comma-delimited\n\
export, an HTML table or an XML document. zbtool builds and checks the\n\
directories it reads; the SQLite handler reads a directory from a database.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs export their symbols to the handler libraries, which find
# them in the loading program; shlibdeps must not look for them elsewhere.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
# Debian wants manual pages and the changelog compressed; done in the staging
# tree, so that `cmake --install` keeps plain pages.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian_docs.cmake)
set(ZB_DEBIAN_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian)
include(CPack)

# The package and installation checks are those of the Debian package.
if(ZB_BUILD_TESTS AND NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/packaging/tests.cmake)
endif()
