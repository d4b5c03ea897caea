# The hardening flags that Debian builds its packages with, as dpkg-buildflags
# gives them (with DEB_BUILD_MAINT_OPTIONS=hardening=+all: fortify, the stack
# protector, format checks, relro and bind-now), for every target, so that the
# Debian package made from this build passes hardening-check. The
# optimisation and debugging flags (-O2 -g) are left to CMAKE_BUILD_TYPE, and
# -ffile-prefix-map too, which would hide the sources from a debugger in the
# build tree. _FORTIFY_SOURCE needs optimisation: not in Debug builds. Not in
# the sanitizer and fuzzing builds, whose runtimes replace the same checks,
# nor for Windows.
find_program(ZB_DPKG_BUILDFLAGS dpkg-buildflags)
set(zb_hardening_default OFF)
if(ZB_DPKG_BUILDFLAGS AND NOT WIN32 AND NOT ZB_SANITIZE AND NOT ZB_FUZZ)
  set(zb_hardening_default ON)
endif()
option(ZB_DEBIAN_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags" ${zb_hardening_default})
if(NOT ZB_DEBIAN_BUILDFLAGS)
  return()
endif()
if(NOT ZB_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "ZB_DEBIAN_BUILDFLAGS needs dpkg-buildflags (dpkg-dev)")
endif()

function(zb_buildflags variable out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${ZB_DPKG_BUILDFLAGS} --get ${variable}
                  OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${text}")
  list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

zb_buildflags(CPPFLAGS zb_cppflags)
zb_buildflags(CXXFLAGS zb_cxxflags)
zb_buildflags(CFLAGS zb_cflags)
zb_buildflags(LDFLAGS zb_ldflags)
foreach(flag ${zb_cppflags})
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    # Level 3 (GCC 12) also checks the calls whose sizes are known only at
    # run time, which are most of the handlers' (at level 2 hardening-check
    # finds no checked call in ZBsqlite.so).
    if(flag STREQUAL "-D_FORTIFY_SOURCE=2" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
      set(flag -D_FORTIFY_SOURCE=3)
    endif()
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
foreach(flag ${zb_cxxflags})
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
foreach(flag ${zb_cflags})
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
add_link_options(${zb_ldflags})
# The test of Fail gives it formats made at run time, as the system's own
# fixed texts are, which -Wformat-security takes for a mistake.
set_source_files_properties(${CMAKE_SOURCE_DIR}/base/fail_test.cc PROPERTIES
                            COMPILE_OPTIONS -Wno-format-security)
message(STATUS "dpkg-buildflags' hardening: ${zb_cppflags} ${zb_cxxflags} ${zb_ldflags}")
