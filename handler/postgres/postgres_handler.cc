// ZBpostgres.so: a handler library that reads the directory from a
// PostgreSQL server through libpq. Parameter text: a libpq connection string
// ("host=/run/pg dbname=gids", "service=gids", a postgresql:// URI); an empty
// one takes libpq's defaults and the PG* environment variables.
//
// One connection per run, and the whole enquiry in one read-only
// REPEATABLE READ transaction, so that every read sees one snapshot. A
// service that keeps the handler from one enquiry to the next calls
// Finish() after each: its next statement begins a new transaction, which
// sees the rows as they are then.
//
// Most reads are small: the street, the town and the info records of each
// listed subscriber, thousands of them in one listing. Which ones are small
// only the rows can tell (a subscriber's info records are not pinned by a
// unique key), so every Execute first runs as a probe: its values taken out
// as parameters (statement_parameters.h) and " LIMIT 101" added, as a
// prepared statement, one round trip that skips the server's parsing and
// planning. A shape is prepared the second time it is seen, so a statement
// run once costs no extra round trip. When the probe brings at most 100
// rows, they are the whole answer and no cursor is needed. Such an answer is
// also kept, within a budget of 2 MB (so the whole run stays near the
// program's 8 MB), and given again when the same statement comes back (the
// town and the street of many subscribers): one snapshot gives the same
// statement the same rows. A shape whose statements
// never come back (each subscriber's info records) stops keeping answers.
//
// A listing reads a batch of subscribers (a probe's rows or a cursor's
// batch) and then, for each, its street, its town and its info records,
// each a lookup by whole numbers ("... WHERE SubscriberId=12 ORDER BY
// ..."). Once such a lookup shape has
// run and another lookup of it misses, the handler asks for the lookups of
// the whole remaining batch in one statement: the same columns and order,
// the condition for every SubscriberId (or TownId and StreetId) of the
// batch's rows at once ("=ANY($1::int8[])", or "(A,B) IN (SELECT
// unnest(...),unnest(...))"). The rows are split by their key into answers,
// held until the shape's batch after the next one, and the lookups of the
// batch are answered from them without a round trip. Only what a lookup of
// its own would give the same way is kept: the answers of an ordered shape
// (its order ends in RecordNumber, so the rows of each key come in the same
// order), of a shape without an order only keys with a single row; a key
// with more rows than a probe may bring, or a batch whose answer would be
// larger than kPrefetchRows rows, is left to its own lookup. Such a read
// may ask for rows the run never uses (a subscriber that a later test turns
// down), but it is a shape that has already run in this transaction, asked
// with numbers of the same columns read from the database itself, so it
// fails only where the run's own lookups would.
//
// A probe that brings 101 rows is thrown away, and the statement runs again
// from its first row as a server-side cursor, declared and first fetched in
// one round trip ("DECLARE ...;FETCH 100 ..."); later batches are fetched
// 1000 rows at a time, so a read of millions of rows holds one batch in
// memory. Starting anew instead of going on after the probe's rows keeps
// the rows of one execution together: rows that sort alike may come in
// another order in a second execution. A statement that is not in the form
// that zoekbaak writes goes to a cursor straight away. Several cursors are
// open at once and their fetches interleave freely with each other and with
// the probes, each of whose results is taken whole before the next command.
// A released cursor is closed by a "CLOSE" that travels in front of the next
// cursor statement sent (or the COMMIT).
//
// A cursor is read to its end (a listing takes every row), so the session
// plans cursors for all their rows (cursor_tuple_fraction 1): the default
// plans for the first tenth and, for a search by surname, walks the whole
// table in its sort order instead of sorting the matching rows.
//
// The session runs with client_encoding LATIN1 (texts come back as the
// ISO-8859-1 bytes the directory holds; on a LATIN1 or SQL_ASCII database
// nothing is converted at all) and with standard_conforming_strings on, so a
// backslash inside a quoted value is an ordinary byte. Parameter values are
// sent in the same client encoding as the literals they replace.
//
// Failures end the run with "PostgreSQL error on CONNECTION: " and the
// server's own message on one line. CONNECTION is the connection string as
// libpq understood it; no password it holds shows anywhere in the message
// (connection_text.h). The server's notices are dropped, not printed.

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "handler/column_bindings.h"
#include "handler/io_handler.h"
#include "handler/postgres/connection_text.h"
#include "handler/postgres/statement_parameters.h"

namespace {

// Rows a probe may bring and still be the whole answer; rows asked for with
// the DECLARE, and with every later FETCH.
constexpr int kFirstBatchRows = 100;
constexpr int kBatchRows = 1000;
constexpr char kProbeLimit[] = " LIMIT 101";  // kFirstBatchRows + 1
// The statement that opens an enquiry's transaction: one snapshot for all
// of its reads.
constexpr char kBeginTransaction[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// Answers of short reads kept to be given again take at most this many
// bytes (keys and values, and the table's own cost per entry, about
// kAnswerOverhead). A shape whose first kJudgeLookups reads found no answer
// kept at all (the info records of each subscriber: every statement is new)
// keeps no more answers. Only a long run tells a shape whose statements come
// back rarely (the streets of a large directory) from one whose never do.
constexpr std::size_t kAnswerBudget = 2u << 20;
constexpr std::size_t kAnswerOverhead = 128;
constexpr unsigned kJudgeLookups = 2000;

// Shapes remembered at most; the statements of one run have a handful, so
// this only bounds a caller that sends ever new ones, whose further shapes
// then run unprepared.
constexpr std::size_t kMaxShapes = 256;

// Rows a batch lookup may bring; one that brings more is thrown away.
constexpr int kPrefetchRows = 4000;
constexpr char kPrefetchLimit[] = " LIMIT 4001";  // kPrefetchRows + 1

[[noreturn]] void FailOutOfMemory() { ZoekbaakFail(0, "PostgreSQL handler: out of memory"); }

// The whole answer of a short read, kept to be given again without asking
// the server: the run reads one snapshot, so the same statement has the same
// rows. bytes holds, row after row and column after column, each value's
// length (kNullLength for NULL) as 4 bytes and then its bytes.
struct Answer {
  int rows = 0;
  int columns = 0;
  std::string bytes;
};
constexpr std::uint32_t kNullLength = 0xffffffffu;

// Owns one PGresult.
class Result {
 public:
  explicit Result(PGresult* result = nullptr) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  void Reset(PGresult* result) {
    PQclear(result_);
    result_ = result;
  }
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

class PostgresHandler final : public IOHandler {
 public:
  // Takes ownership of the connection.
  PostgresHandler(PGconn* connection, pgtext::ConnectionText text)
      : connection_(connection), text_(std::move(text)) {}

  IOCursor* CreateCursor() override;
  // Commits the enquiry's transaction. A service that keeps the handler for
  // its next enquiry calls it after each one: the next statement then begins
  // a new transaction, with a new snapshot, and the answers kept from this
  // one are forgotten.
  bool Finish() override {
    if (inTransaction_) {
      Result done(Run("COMMIT", PGRES_COMMAND_OK));
      inTransaction_ = false;
    }
    answers_.clear();
    answerBytes_ = 0;
    for (auto& named : shapes_) {
      named.second.batchAnswers.clear();
      named.second.olderBatchAnswers.clear();
    }
    return true;
  }
  // Begins the transaction of the next enquiry unless one is open.
  void BeginIfNeeded() {
    if (inTransaction_) return;
    Result begun(Run("", PGRES_COMMAND_OK));
  }
  void Release() override { delete this; }

  // Sends the pending CLOSEs and then sql as one simple query; the result of
  // its last statement must have status expected. Ends the run otherwise.
  // The caller owns the result.
  PGresult* Run(const std::string& sql, ExecStatusType expected) {
    const std::string* text = &sql;
    std::string joined;
    if (!pendingCloses_.empty() || !inTransaction_) {
      joined = pendingCloses_;
      if (!inTransaction_) {
        joined += kBeginTransaction;
        if (!sql.empty()) joined += ';';
        inTransaction_ = true;
      }
      joined += sql;
      text = &joined;
    }
    PGresult* result = PQexec(connection_, text->c_str());
    pendingCloses_.clear();
    return Checked(result, expected);
  }

  // A short read's answer: kept from an earlier read of the same statement,
  // or else the result of a probe (owned by the caller): statement with its
  // values as parameters and at most kFirstBatchRows + 1 rows, in one round
  // trip. Both nullptr when statement is not in the form that can be
  // parameterised. A kept answer stays valid until the handler is released.
  struct ShortAnswer {
    const Answer* kept = nullptr;
    PGresult* probe = nullptr;
  };
  ShortAnswer AnswerShort(const char* statement);

  // result, when its status is expected; ends the run otherwise.
  PGresult* Checked(PGresult* result, ExecStatusType expected) const {
    if (result == nullptr) FailWithConnectionError();
    if (PQresultStatus(result) != expected) {
      Result owned(result);
      const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
      if (primary != nullptr) FailWithText(primary);
      FailWithConnectionError();
    }
    return result;
  }

  // Ends the run unless the session's parameter name has value.
  void RequireSetting(const char* name, const char* value) const {
    const char* actual = PQparameterStatus(connection_, name);
    if (actual == nullptr || std::strcmp(actual, value) != 0) {
      std::string text = std::string("the session's ") + name + " is " +
                         (actual != nullptr ? actual : "unknown") + ", not " + value;
      FailWithText(text.c_str());
    }
  }

  // Closes the named cursor with the next statement sent.
  void CloseLater(const std::string& name) {
    pendingCloses_ += "CLOSE ";
    pendingCloses_ += name;
    pendingCloses_ += ';';
  }
  std::string NewCursorName() { return "zb" + std::to_string(++cursorCount_); }

  [[noreturn]] void FailWithConnectionError() const { FailWithText(PQerrorMessage(connection_)); }
  [[noreturn]] void FailWithText(const char* text) const {
    ZoekbaakFail(0, "%s", text_.Error(nullptr, text).c_str());
  }

 private:
  ~PostgresHandler() { PQfinish(connection_); }

  // A shape seen before; name is empty until it is prepared.
  struct Shape {
    std::string name;
    std::uint32_t number = 0;  // in the order first seen
    bool keepsAnswers = true;
    unsigned lookups = 0;  // reads looked up among the kept answers
    unsigned found = 0;    // of which were there
    // Whether it is a lookup by whole numbers that a batch may answer,
    // worked out the first time it runs again.
    enum class Lookup { kUnknown, kYes, kNo } lookup = Lookup::kUnknown;
    std::vector<std::string> keyColumns;  // the condition's columns, in order
    std::vector<int> keyResults;          // where they are in its result
    bool ordered = false;                 // its order ends in RecordNumber
    std::string batchText;                // the statement for a whole batch
    unsigned long long batchNumber = 0;   // the driving batch last asked for
    // Answers of the latest batch lookup, and of the one before (a cursor
    // may still be reading one of those).
    std::unordered_map<std::string, Answer> batchAnswers;
    std::unordered_map<std::string, Answer> olderBatchAnswers;
  };

  // Works out shape->lookup from the shape's text and the parameters' types.
  void JudgeLookup(Shape* shape) const;
  // Asks for the lookups of shape of every remaining row of the driving
  // batch in one statement, into shape->batchAnswers.
  void LookUpBatch(Shape* shape);
  // The answer to the statement of key_ among shape's batch answers.
  const Answer* BatchAnswer(const Shape* shape) const;

  // The shape of parameters_, remembered from now on if there is room;
  // nullptr when there is none. *isNew tells whether it was seen before.
  Shape* FindShape(bool* isNew);
  PGresult* Probe(Shape* shape, bool isNew);
  // Keeps result, the whole answer of the statement of key_, if shape keeps
  // answers and the budget has room.
  void Keep(Shape* shape, const PGresult* result);

  PGconn* connection_;
  pgtext::ConnectionText text_;
  std::string pendingCloses_;
  // The session's setup statement opens the first transaction (it ends in
  // kBeginTransaction); after Finish() the next statement opens another.
  bool inTransaction_ = true;
  unsigned long long cursorCount_ = 0;
  unsigned long long preparedCount_ = 0;
  StatementParameters parameters_;  // of the latest probe
  std::string probeText_;           // the latest probe's shape with its limit
  std::unordered_map<std::string, Shape> shapes_;
  // The latest short read's statement as its shape's number and its values,
  // which name it as well as its text and take fewer bytes.
  std::string key_;
  std::unordered_map<std::string, Answer> answers_;  // by statement
  std::size_t answerBytes_ = 0;

 public:
  // The rows of the read that goes on now (the subscribers of a listing, from
  // a probe or a server-side cursor): the remaining rows of batch, from row
  // on. Numbered anew for every batch. The first such read drives until it
  // is released; the lookups made meanwhile do not.
  void Drive(const void* cursor, const PGresult* batch, int row) {
    if (drivingCursor_ != nullptr && drivingCursor_ != cursor) return;
    ++drivingNumber_;
    drivingCursor_ = cursor;
    drivingBatch_ = batch;
    drivingRow_ = row;
  }
  void DriveRow(const void* cursor, int row) {
    if (cursor == drivingCursor_) drivingRow_ = row;
  }
  void StopDriving(const void* cursor) {
    if (cursor != drivingCursor_) return;
    drivingCursor_ = nullptr;
    drivingBatch_ = nullptr;
  }

 private:
  const void* drivingCursor_ = nullptr;
  const PGresult* drivingBatch_ = nullptr;
  int drivingRow_ = 0;
  unsigned long long drivingNumber_ = 0;
};

class PostgresCursor final : public IOCursor {
 public:
  explicit PostgresCursor(PostgresHandler* owner) : owner_(owner) {}

  bool Execute(const char* statement) override;
  bool BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                  unsigned char* nullIndicator) override;
  bool EndBind() override { return true; }
  bool Fetch() override;
  void Release() override;

 private:
  ~PostgresCursor() = default;

  // Takes the next batch into batch_; false when the cursor had no more.
  bool FetchBatch();
  // Fetch() from a kept answer.
  bool FetchKept();

  PostgresHandler* owner_;
  std::string name_;
  bool open_ = false;       // declared on the server and not yet closed
  bool lastBatch_ = false;  // the server has no rows beyond batch_
  Result batch_;
  const Answer* kept_ = nullptr;  // the handler's, instead of batch_
  const char* keptAt_ = nullptr;  // the next row's first value in kept_
  int batchRows_ = 0;
  int nextRow_ = 0;
  ColumnBindings bindings_;
};

IOCursor* PostgresHandler::CreateCursor() {
  auto* cursor = new (std::nothrow) PostgresCursor(this);
  if (cursor == nullptr) FailOutOfMemory();
  return cursor;
}

PostgresHandler::ShortAnswer PostgresHandler::AnswerShort(const char* statement) {
  if (!parameters_.Parse(statement)) return {};
  bool isNew = false;
  Shape* shape = FindShape(&isNew);
  if (shape != nullptr) {
    key_.assign(reinterpret_cast<const char*>(&shape->number), sizeof shape->number);
    key_ += parameters_.ValueBytes();
  }
  if (shape != nullptr && !isNew) {
    if (const Answer* batched = BatchAnswer(shape)) return {batched, nullptr};
    if (shape->lookup == Shape::Lookup::kUnknown) JudgeLookup(shape);
    if (shape->lookup == Shape::Lookup::kYes && drivingBatch_ != nullptr &&
        shape->batchNumber != drivingNumber_) {
      LookUpBatch(shape);
      if (const Answer* batched = BatchAnswer(shape)) return {batched, nullptr};
    }
  }
  if (shape != nullptr && shape->keepsAnswers) {
    auto kept = answers_.find(key_);
    ++shape->lookups;
    if (kept != answers_.end()) {
      ++shape->found;
      return {&kept->second, nullptr};
    }
    if (shape->lookups >= kJudgeLookups && shape->found == 0) {
      shape->keepsAnswers = false;
    }
  }
  ShortAnswer answer;
  answer.probe = Probe(shape, isNew);
  if (PQntuples(answer.probe) <= kFirstBatchRows) Keep(shape, answer.probe);
  return answer;
}

PostgresHandler::Shape* PostgresHandler::FindShape(bool* isNew) {
  const std::string& shape = parameters_.Shape();
  auto seen = shapes_.find(shape);
  if (seen != shapes_.end()) return &seen->second;
  *isNew = true;
  if (shapes_.size() >= kMaxShapes) return nullptr;
  Shape added;
  added.number = static_cast<std::uint32_t>(shapes_.size());
  return &shapes_.emplace(shape, std::move(added)).first->second;
}

const Answer* PostgresHandler::BatchAnswer(const Shape* shape) const {
  auto found = shape->batchAnswers.find(key_);
  if (found != shape->batchAnswers.end()) return &found->second;
  found = shape->olderBatchAnswers.find(key_);
  if (found != shape->olderBatchAnswers.end()) return &found->second;
  return nullptr;
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsIdentifier(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_')) {
      return false;
    }
  }
  return true;
}

// A whole number as the server writes an int4 and as zoekbaak writes one in
// a statement: an optional minus, digits without leading zeros, in range.
bool IsPlainInt4(const char* text, int length) {
  int i = length > 0 && text[0] == '-' ? 1 : 0;
  if (i >= length || length - i > 10) return false;
  if (text[i] == '0' && length - i > 1) return false;
  std::uint64_t value = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return value <= (text[0] == '-' ? 2147483648u : 2147483647u);
}

}  // namespace

void PostgresHandler::JudgeLookup(Shape* shape) const {
  shape->lookup = Shape::Lookup::kNo;
  const std::string& text = parameters_.Shape();
  const int count = parameters_.Count();
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    if (parameters_.Types()[i] == 0) return;  // a text, not a number
  }
  static const std::string kSelect = "SELECT ";
  static const std::string kFrom = " FROM ";
  static const std::string kWhere = " WHERE ";
  static const std::string kOrder = " ORDER BY ";
  static const std::string kAnd = " AND ";
  if (text.compare(0, kSelect.size(), kSelect) != 0) return;
  const std::size_t from = text.find(kFrom);
  const std::size_t where = text.find(kWhere);
  if (from == std::string::npos || where == std::string::npos || where < from) return;
  const std::size_t order = text.find(kOrder, where);
  const std::size_t conditionsEnd = order == std::string::npos ? text.size() : order;
  if (!IsIdentifier(text.substr(from + kFrom.size(), where - from - kFrom.size()))) return;

  // The conditions: "A=$1 AND B=$2 ...", every value a parameter in turn.
  std::vector<std::string> keys;
  std::size_t at = where + kWhere.size();
  for (int i = 1; i <= count; ++i) {
    const std::string placeholder = "=$" + std::to_string(i);
    const std::size_t equals = text.find(placeholder, at);
    if (equals == std::string::npos || equals > conditionsEnd) return;
    std::string column = text.substr(at, equals - at);
    if (!IsIdentifier(column)) return;
    keys.push_back(std::move(column));
    at = equals + placeholder.size();
    if (i < count) {
      if (text.compare(at, kAnd.size(), kAnd) != 0) return;
      at += kAnd.size();
    }
  }
  if (at != conditionsEnd) return;

  // Each key column must be in the result, to tell its rows apart.
  std::vector<std::string> columns;
  for (std::size_t start = kSelect.size();;) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos || comma > from) comma = from;
    columns.push_back(text.substr(start, comma - start));
    if (comma == from) break;
    start = comma + 1;
  }
  std::vector<int> results;
  for (const std::string& key : keys) {
    int found = -1;
    for (std::size_t c = 0; c < columns.size() && found < 0; ++c) {
      if (SameName(columns[c], key)) found = static_cast<int>(c);
    }
    if (found < 0) return;
    results.push_back(found);
  }

  std::string batch = text.substr(0, where) + kWhere;
  if (count == 1) {
    batch += keys[0] + "=ANY($1::int8[])";
  } else {
    batch += '(';
    for (std::size_t i = 0; i < keys.size(); ++i) batch += (i > 0 ? "," : "") + keys[i];
    batch += ") IN (SELECT ";
    for (int i = 1; i <= count; ++i) {
      batch += (i > 1 ? ",unnest($" : "unnest($") + std::to_string(i) + "::int8[])";
    }
    batch += ')';
  }
  static const std::string kFileOrder = ",RecordNumber";
  if (order != std::string::npos) {
    batch += text.substr(order);
    shape->ordered = text.size() >= kFileOrder.size() &&
                     text.compare(text.size() - kFileOrder.size(), kFileOrder.size(),
                                  kFileOrder) == 0;
  }
  batch += kPrefetchLimit;
  shape->keyColumns = std::move(keys);
  shape->keyResults = std::move(results);
  shape->batchText = std::move(batch);
  shape->lookup = Shape::Lookup::kYes;
}

void PostgresHandler::LookUpBatch(Shape* shape) {
  shape->batchNumber = drivingNumber_;
  const PGresult* driving = drivingBatch_;
  const std::size_t count = shape->keyColumns.size();
  std::vector<int> sources;
  for (const std::string& column : shape->keyColumns) {
    int source = PQfnumber(driving, column.c_str());
    if (source < 0) return;  // the rows read now do not hold these keys
    sources.push_back(source);
  }

  // The keys of the remaining rows that no answer holds yet.
  const std::string prefix(reinterpret_cast<const char*>(&shape->number), sizeof shape->number);
  std::unordered_map<std::string, Answer> answers;
  std::vector<std::string> arrays(count, "{");
  std::string key;
  for (int row = drivingRow_; row < PQntuples(driving); ++row) {
    key = prefix;
    bool usable = true;
    for (std::size_t k = 0; k < count && usable; ++k) {
      const int column = sources[k];
      const int length = PQgetlength(driving, row, column);
      const char* value = PQgetvalue(driving, row, column);
      usable = !PQgetisnull(driving, row, column) && IsPlainInt4(value, length);
      key.append(value, static_cast<std::size_t>(length));
      key += '\0';
    }
    if (!usable || answers_.count(key) != 0 || answers.count(key) != 0) continue;
    // The key's values, one after another, each ended by '\0'.
    const char* p = key.data() + prefix.size();
    for (std::size_t k = 0; k < count; ++k) {
      if (arrays[k].size() > 1) arrays[k] += ',';
      arrays[k] += p;
      p += std::strlen(p) + 1;
    }
    answers.emplace(key, Answer{});
  }
  if (answers.empty()) return;
  std::vector<const char*> values;
  for (std::string& array : arrays) {
    array += '}';
    values.push_back(array.c_str());
  }
  std::vector<Oid> types(count, 0);
  BeginIfNeeded();
  Result result(Checked(PQexecParams(connection_, shape->batchText.c_str(),
                                     static_cast<int>(count), types.data(), values.data(),
                                     nullptr, nullptr, 0),
                        PGRES_TUPLES_OK));
  const PGresult* rows = result.get();
  if (PQntuples(rows) > kPrefetchRows) return;
  const int columns = PQnfields(rows);
  for (auto& entry : answers) entry.second.columns = columns;
  for (int row = 0; row < PQntuples(rows); ++row) {
    key = prefix;
    for (int column : shape->keyResults) {
      if (column >= columns || PQgetisnull(rows, row, column)) return;
      key.append(PQgetvalue(rows, row, column),
                 static_cast<std::size_t>(PQgetlength(rows, row, column)));
      key += '\0';
    }
    auto answer = answers.find(key);
    // A row whose key was not asked for in these words: the column's text
    // is not the number as written, so no answer of the batch is trusted.
    if (answer == answers.end()) return;
    Answer& into = answer->second;
    ++into.rows;
    for (int column = 0; column < columns; ++column) {
      const bool isNull = PQgetisnull(rows, row, column) != 0;
      const std::uint32_t length =
          isNull ? kNullLength : static_cast<std::uint32_t>(PQgetlength(rows, row, column));
      into.bytes.append(reinterpret_cast<const char*>(&length), 4);
      if (!isNull) into.bytes.append(PQgetvalue(rows, row, column), length);
    }
  }
  // Only what a lookup of its own would give the same way.
  const int mostRows = shape->ordered ? kFirstBatchRows : 1;
  for (auto entry = answers.begin(); entry != answers.end();) {
    entry = entry->second.rows > mostRows ? answers.erase(entry) : std::next(entry);
  }
  shape->olderBatchAnswers = std::move(shape->batchAnswers);
  shape->batchAnswers = std::move(answers);
}

void PostgresHandler::Keep(Shape* shape, const PGresult* result) {
  if (shape == nullptr || !shape->keepsAnswers) return;
  int rows = PQntuples(result);
  int columns = PQnfields(result);
  std::size_t size = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      size += 4 + static_cast<std::size_t>(PQgetlength(result, row, column));
    }
  }
  std::size_t cost = key_.size() + size + kAnswerOverhead;
  if (answerBytes_ + cost > kAnswerBudget) return;
  answerBytes_ += cost;
  Answer& answer = answers_[key_];
  answer.rows = rows;
  answer.columns = columns;
  answer.bytes.reserve(size);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      bool isNull = PQgetisnull(result, row, column) != 0;
      std::uint32_t length =
          isNull ? kNullLength : static_cast<std::uint32_t>(PQgetlength(result, row, column));
      answer.bytes.append(reinterpret_cast<const char*>(&length), 4);
      if (!isNull) answer.bytes.append(PQgetvalue(result, row, column), length);
    }
  }
}

PGresult* PostgresHandler::Probe(Shape* shape, bool isNew) {
  probeText_.assign(parameters_.Shape());
  probeText_ += kProbeLimit;
  int count = parameters_.Count();
  const char* const* values = parameters_.Values();
  const Oid* types = parameters_.Types();
  BeginIfNeeded();
  if (isNew || shape == nullptr) {
    // The first time, or no room to remember the shape: run it unprepared,
    // which costs no more than the literal statement would.
    return Checked(PQexecParams(connection_, probeText_.c_str(), count, types, values, nullptr,
                                nullptr, 0),
                   PGRES_TUPLES_OK);
  }
  std::string& name = shape->name;
  if (name.empty()) {
    std::string newName = "zbs" + std::to_string(++preparedCount_);
    Result prepared(Checked(PQprepare(connection_, newName.c_str(), probeText_.c_str(), count,
                                      types),
                            PGRES_COMMAND_OK));
    name = std::move(newName);
  }
  return Checked(PQexecPrepared(connection_, name.c_str(), count, values, nullptr, nullptr, 0),
                 PGRES_TUPLES_OK);
}

bool PostgresCursor::Execute(const char* statement) {
  PostgresHandler::ShortAnswer answer = owner_->AnswerShort(statement);
  kept_ = answer.kept;
  batch_.Reset(answer.probe);
  if (kept_ != nullptr) {
    batchRows_ = kept_->rows;
    keptAt_ = kept_->bytes.data();
    lastBatch_ = true;
  } else if (batch_.get() != nullptr && PQntuples(batch_.get()) <= kFirstBatchRows) {
    batchRows_ = PQntuples(batch_.get());
    lastBatch_ = true;
    owner_->Drive(this, batch_.get(), 0);
  } else {
    // More rows than a probe may hold, or a statement of another form.
    batch_.Reset(nullptr);
    name_ = owner_->NewCursorName();
    std::string sql = "DECLARE " + name_ + " NO SCROLL CURSOR FOR " + statement + ";FETCH " +
                      std::to_string(kFirstBatchRows) + " FROM " + name_;
    batch_.Reset(owner_->Run(sql, PGRES_TUPLES_OK));
    open_ = true;
    batchRows_ = PQntuples(batch_.get());
    lastBatch_ = batchRows_ < kFirstBatchRows;
    owner_->Drive(this, batch_.get(), 0);
  }
  if (!bindings_.Allocate(kept_ != nullptr ? kept_->columns : PQnfields(batch_.get()))) {
    FailOutOfMemory();
  }
  return true;
}

bool PostgresCursor::BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                                unsigned char* nullIndicator) {
  if (!bindings_.Bind(column, buffer, maxLength, nullIndicator)) {
    ZoekbaakFail(0, "PostgreSQL handler: column %d is not in the statement's result", column);
  }
  return true;
}

bool PostgresCursor::FetchBatch() {
  if (lastBatch_) return false;
  std::string sql = "FETCH " + std::to_string(kBatchRows) + " FROM " + name_;
  batch_.Reset(nullptr);
  batch_.Reset(owner_->Run(sql, PGRES_TUPLES_OK));
  batchRows_ = PQntuples(batch_.get());
  nextRow_ = 0;
  lastBatch_ = batchRows_ < kBatchRows;
  owner_->Drive(this, batch_.get(), 0);
  return batchRows_ > 0;
}

bool PostgresCursor::Fetch() {
  if (nextRow_ >= batchRows_ && !FetchBatch()) return false;
  if (kept_ != nullptr) return FetchKept();
  const PGresult* batch = batch_.get();
  int row = nextRow_++;
  owner_->DriveRow(this, row);
  for (int i = 0; i < bindings_.Count(); ++i) {
    if (!bindings_.IsBound(i)) continue;
    if (PQgetisnull(batch, row, i)) {
      bindings_.DeliverNull(i);
      continue;
    }
    // Text format: the stored bytes, and integers as plain decimal text.
    bindings_.Deliver(i, PQgetvalue(batch, row, i),
                      static_cast<std::size_t>(PQgetlength(batch, row, i)));
  }
  return true;
}

bool PostgresCursor::FetchKept() {
  ++nextRow_;
  for (int i = 0; i < bindings_.Count(); ++i) {
    std::uint32_t length;
    std::memcpy(&length, keptAt_, 4);
    keptAt_ += 4;
    if (length == kNullLength) {
      bindings_.DeliverNull(i);
      continue;
    }
    bindings_.Deliver(i, keptAt_, length);
    keptAt_ += length;
  }
  return true;
}

void PostgresCursor::Release() {
  owner_->StopDriving(this);
  if (open_) owner_->CloseLater(name_);
  delete this;
}

// Owns a connection until it is handed to the handler.
class Connection {
 public:
  explicit Connection(PGconn* connection) : connection_(connection) {}
  ~Connection() { PQfinish(connection_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  PGconn* get() const { return connection_; }
  PGconn* Take() {
    PGconn* connection = connection_;
    connection_ = nullptr;
    return connection;
  }

 private:
  PGconn* connection_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IOHandler* CreateIOHandler(
    const char* parameters, int mode) {
  if (mode != 'r') ZoekbaakFail(0, "PostgreSQL handler: only reading is supported");
  pgtext::ConnectionText text(parameters);
  Connection connection(PQconnectdb(parameters));
  if (connection.get() == nullptr) FailOutOfMemory();
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    ZoekbaakFail(0, "%s", text.Error(nullptr, PQerrorMessage(connection.get())).c_str());
  }
  pgtext::IgnoreNotices(connection.get());
  auto* handler = new (std::nothrow) PostgresHandler(connection.get(), std::move(text));
  if (handler == nullptr) FailOutOfMemory();
  connection.Take();
  // The handler owns the connection now; if the session setup fails, the
  // error leaves before the caller has the handler, so release it here.
  struct ReleaseOnError {
    IOHandler* handler;
    ~ReleaseOnError() {
      if (handler != nullptr) handler->Release();
    }
  } guard{handler};
  Result setup(handler->Run(
      "SET client_encoding TO 'LATIN1';SET standard_conforming_strings TO on;"
      "SET cursor_tuple_fraction TO 1;" + std::string(kBeginTransaction),
      PGRES_COMMAND_OK));
  handler->RequireSetting("client_encoding", "LATIN1");
  handler->RequireSetting("standard_conforming_strings", "on");
  guard.handler = nullptr;
  return handler;
}
