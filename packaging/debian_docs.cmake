# Runs in CPack's staging tree before the Debian package is made: compresses
# the manual pages and adds the compressed Debian changelog.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share")
file(GLOB pages "${root}/man/man1/*.1")
if(NOT pages OR NOT IS_DIRECTORY "${root}/doc/zoekbaak")
  message(FATAL_ERROR "no manual pages or share/doc/zoekbaak under ${root}")
endif()
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/changelog.Debian"
     "${root}/doc/zoekbaak/changelog.Debian")
foreach(file ${pages} "${root}/doc/zoekbaak/changelog.Debian")
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
