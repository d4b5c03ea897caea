// The libpq functions that zbtool to-postgres calls, forwarded to libpq.so.5
// opened at the first call (see on_demand_library.h).
#include <libpq-fe.h>

#include "packaging/on_demand/on_demand_library.h"

namespace {
// Constructing this stores only the two texts; libpq.so.5 is opened by the first forwarded call
// that is not a release. The forwarders below share this one object, because its open state tells
// the release functions whether anything of libpq can exist yet.
OnDemandLibrary libpq("libpq.so.5", "zoekbaak-postgres, which brings libpq5");
}  // namespace

// Each line defines the function under libpq's own name, with the parameters the header declares,
// and keeps the looked-up address in a static, so later calls skip the lookup. The release
// forwarders ask again at each call: PQfinish before any PQconnectdb returns without opening
// libpq. Their empty last argument turns the macro's early exit into a plain return.
ZB_FORWARD(libpq, PGconn*, PQconnectdb, (const char* conninfo), (conninfo))
ZB_FORWARD(libpq, ConnStatusType, PQstatus, (const PGconn* connection), (connection))
ZB_FORWARD(libpq, char*, PQerrorMessage, (const PGconn* connection), (connection))
ZB_FORWARD(libpq, PGresult*, PQexec, (PGconn * connection, const char* query), (connection, query))
ZB_FORWARD(libpq, ExecStatusType, PQresultStatus, (const PGresult* result), (result))
ZB_FORWARD(libpq, char*, PQresultErrorField, (const PGresult* result, int field), (result, field))
ZB_FORWARD(libpq, int, PQputCopyData, (PGconn * connection, const char* buffer, int bytes),
           (connection, buffer, bytes))
ZB_FORWARD(libpq, int, PQputCopyEnd, (PGconn * connection, const char* error), (connection, error))
ZB_FORWARD(libpq, PGresult*, PQgetResult, (PGconn * connection), (connection))
ZB_FORWARD(libpq, int, PQntuples, (const PGresult* result), (result))
ZB_FORWARD(libpq, int, PQgetisnull, (const PGresult* result, int row, int column),
           (result, row, column))
ZB_FORWARD(libpq, char*, PQgetvalue, (const PGresult* result, int row, int column),
           (result, row, column))
ZB_FORWARD_RELEASE(libpq, void, PQclear, (PGresult * result), (result), )
ZB_FORWARD_RELEASE(libpq, void, PQfinish, (PGconn * connection), (connection), )
ZB_FORWARD(libpq, PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** error),
           (conninfo, error))
ZB_FORWARD_RELEASE(libpq, void, PQconninfoFree, (PQconninfoOption * options), (options), )
ZB_FORWARD_RELEASE(libpq, void, PQfreemem, (void* block), (block), )
ZB_FORWARD(libpq, PQnoticeProcessor, PQsetNoticeProcessor,
           (PGconn * connection, PQnoticeProcessor processor, void* argument),
           (connection, processor, argument))
