# What `cmake --install` puts beside the programs, and the Debian packages
# made from the same tree.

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

# The web service (server/, built when libmicrohttpd is found) installs its
# program and manual page as the component server, its own package;
# packaging/build_debs.py adds the systemd unit and the settings file. The web
# server configurations that put it behind nginx or lighttpd go there too,
# and the API's description (which the program also serves, built in).
if(TARGET zoekbaak_server)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/proxy/nginx.conf
                ${CMAKE_SOURCE_DIR}/examples/proxy/lighttpd.conf
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zoekbaak-server/examples/proxy
          COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/openapi.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zoekbaak-server COMPONENT server)
endif()

# The Debian packages, one per install component: zoekbaak (the programs,
# manual pages, completion and sample), zoekbaak-sqlite and zoekbaak-postgres
# (one handler each), and zoekbaak-server (the web service) when it is built. packaging/build_debs.py makes them from this build:
#   cmake --build build --target deb     (writes build/*.deb)
if(NOT WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(deb
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/build_debs.py
            --build ${CMAKE_BINARY_DIR} --out ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION}
    COMMENT "Making the Debian packages"
    VERBATIM)
  foreach(target zoekbaak zbtool zb_sqlite_handler zb_postgres_handler zoekbaak_server)
    if(TARGET ${target})
      add_dependencies(deb ${target})
    endif()
  endforeach()
endif()

# The package and installation checks are those of the Debian package.
if(ZB_BUILD_TESTS AND NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/packaging/tests.cmake)
endif()
