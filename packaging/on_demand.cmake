# zbtool opens the database client libraries (SQLite for to-sqlite, libpq for
# to-postgres) at the first call of one of their functions, not at start: the
# forwarding functions of packaging/on_demand/ come before the libraries on
# the link line, and --as-needed then leaves the libraries out of zbtool's
# NEEDED list. So build, check and generate run without a database client
# installed, and the zoekbaak package, which holds zbtool, depends on neither
# library; zoekbaak-sqlite and zoekbaak-postgres bring them.
if(WIN32 OR NOT TARGET zbtool)
  return()
endif()
set(zb_on_demand "")
if(ZB_HAVE_SQLITE)
  list(APPEND zb_on_demand ${CMAKE_SOURCE_DIR}/packaging/on_demand/sqlite3_on_demand.cc)
endif()
if(TARGET zb_libpq)
  list(APPEND zb_on_demand ${CMAKE_SOURCE_DIR}/packaging/on_demand/libpq_on_demand.cc)
endif()
if(zb_on_demand)
  target_sources(zbtool PRIVATE ${zb_on_demand})
  target_link_options(zbtool PRIVATE LINKER:--as-needed)
endif()
