# Tests of what a user gets: the installed tree, the Debian packages, the
# manual pages, the CGI page and the page in a browser.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(zb_manpage_server "")
if(TARGET zoekbaak_server)
  set(zb_manpage_server --server $<TARGET_FILE:zoekbaak_server>)
endif()
add_test(NAME manpages
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/check_manpages.py
                 --source ${CMAKE_SOURCE_DIR} --zoekbaak $<TARGET_FILE:zoekbaak>
                 --zbtool $<TARGET_FILE:zbtool> ${zb_manpage_server})
add_test(NAME install
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/check_install.py
                 --build ${CMAKE_BINARY_DIR} install)
# The packages of a build with the hardening flags are hardening-checked too
# (packaging/hardening.cmake: not in Debug, sanitizer and fuzzing builds).
set(zb_package_hardened "")
if(ZB_DEBIAN_BUILDFLAGS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(zb_package_hardened --hardened)
endif()
add_test(NAME package
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/check_install.py
                 --build ${CMAKE_BINARY_DIR} ${zb_package_hardened} package)
set_tests_properties(install package PROPERTIES TIMEOUT 600)
set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME cgi
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/web/check_cgi.py
                 --cgi $<TARGET_FILE:zoekbaak_cgi> --zoekbaak $<TARGET_FILE:zoekbaak>
                 --zbtool $<TARGET_FILE:zbtool>)
add_test(NAME browser
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/web/browser_test.py
                 --cgi $<TARGET_FILE:zoekbaak_cgi> --zoekbaak $<TARGET_FILE:zoekbaak>
                 --zbtool $<TARGET_FILE:zbtool>)
set_tests_properties(browser PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
# The bash completion of both programs, pressed on a pseudo-terminal.
add_test(NAME completion
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/completion/completion_test.py
                 --completion ${CMAKE_SOURCE_DIR}/completion/zoekbaak.bash
                 --zbtool $<TARGET_FILE:zbtool> --readme ${CMAKE_SOURCE_DIR}/README.md)
set_tests_properties(completion PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
# The web service's systemd unit, checked by systemd-analyze (verify, and
# security with its exposure bound), against the built program when there is
# one.
set(zb_service_program "")
if(TARGET zoekbaak_server)
  set(zb_service_program --server $<TARGET_FILE:zoekbaak_server>)
endif()
add_test(NAME service
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/check_service.py
                 --unit ${CMAKE_SOURCE_DIR}/packaging/zoekbaak-server.service
                 --settings ${CMAKE_SOURCE_DIR}/packaging/zoekbaak-server.default
                 --sample ${CMAKE_SOURCE_DIR}/sample ${zb_service_program})
set_tests_properties(service PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
# The reverse-proxy configurations of examples/proxy/, tested and run by
# nginx and lighttpd, each one that is installed.
add_test(NAME proxy
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/check_proxy.py
                 --nginx ${CMAKE_SOURCE_DIR}/examples/proxy/nginx.conf
                 --lighttpd ${CMAKE_SOURCE_DIR}/examples/proxy/lighttpd.conf)
set_tests_properties(proxy PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
