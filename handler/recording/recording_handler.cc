// A handler library for tests. It logs every call it receives, one line each,
// to a log file, and serves rows from a small script, so that tests can pin
// down what the program sends to a handler and in which order.
//
// Parameter text: LOG or LOG,SCRIPT (two paths). The log is appended to and
// flushed after every line, so it survives a fatal error.
//
// Script lines:
//   # ...                 a comment
//   none                  CreateIOHandler returns no handler
//   nocursor              every CreateCursor returns no cursor (logged as
//                         "CreateCursor none")
//   fail OPERATION [N]    the N-th call (default 1) of OPERATION raises a fatal
//                         error; OPERATION is CreateIOHandler, CreateCursor,
//                         Execute, BindColumn, EndBind, Fetch or Finish
//   rows TEXT             the row lines up to "end" are served to every
//                         statement that contains TEXT; the first block that
//                         matches wins, no match serves no rows
//   a<TAB>b<TAB>\N        a row: one value per column, \N for NULL
//   end
//
// Log lines (cursors are numbered C1, C2, ... in order of creation):
//   CreateIOHandler mode=114 parameters=...
//   CreateCursor C1
//   C1 Execute SELECT ...
//   C1 BindColumn 0 7           (column, maximum length)
//   C1 EndBind
//   C1 Fetch row | C1 Fetch end
//   C1 Release
//   Finish
//   Release
// A call that breaks the calling contract adds a line starting with
// "VIOLATION", e.g. a Fetch after the end, any call on a released cursor, or
// Finish or Release while a cursor is still open.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "handler/io_handler.h"

namespace {

// A NULL column's buffer gets this, to show that the program does not read it.
constexpr char kNullFiller[] = "junk-under-null";

struct RowBlock {
  std::string match;
  std::vector<std::vector<std::string>> rows;  // "\\N" marks NULL
};

struct FailPoint {
  std::string operation;
  int callNumber;
};

struct Script {
  bool noHandler = false;
  bool noCursor = false;
  std::vector<FailPoint> failPoints;
  std::vector<RowBlock> blocks;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> values;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    values.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return values;
    start = tab + 1;
  }
}

bool ReadScript(const char* path, Script* script) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::string line;
  RowBlock* block = nullptr;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (block != nullptr) {
      if (line == "end") {
        block = nullptr;
      } else {
        block->rows.push_back(SplitTabs(line));
      }
    } else if (line.empty() || line[0] == '#') {
      continue;
    } else if (line == "none") {
      script->noHandler = true;
    } else if (line == "nocursor") {
      script->noCursor = true;
    } else if (line.compare(0, 5, "fail ") == 0) {
      FailPoint point{line.substr(5), 1};
      std::size_t blank = point.operation.find(' ');
      if (blank != std::string::npos) {
        point.callNumber = std::atoi(point.operation.c_str() + blank + 1);
        point.operation.resize(blank);
      }
      script->failPoints.push_back(point);
    } else if (line.compare(0, 5, "rows ") == 0) {
      script->blocks.push_back(RowBlock{line.substr(5), {}});
      block = &script->blocks.back();
    }
  }
  std::fclose(file);
  return true;
}

class RecordingHandler;

class RecordingCursor final : public IOCursor {
 public:
  RecordingCursor(RecordingHandler* owner, int number) : owner_(owner), number_(number) {}

  bool Execute(const char* statement) override;
  bool BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                  unsigned char* nullIndicator) override;
  bool EndBind() override;
  bool Fetch() override;
  void Release() override;

  bool released() const { return released_; }
  int number() const { return number_; }

 private:
  struct Binding {
    std::int32_t column;
    char* buffer;
    std::uint32_t maxLength;
    unsigned char* nullIndicator;
  };

  bool CheckAlive(const char* operation);

  RecordingHandler* owner_;
  int number_;
  bool released_ = false;
  bool ended_ = false;
  const RowBlock* block_ = nullptr;
  std::size_t nextRow_ = 0;
  std::vector<Binding> bindings_;
};

class RecordingHandler final : public IOHandler {
 public:
  RecordingHandler(std::FILE* log, Script script) : log_(log), script_(std::move(script)) {}
  ~RecordingHandler() { std::fclose(log_); }

  IOCursor* CreateCursor() override {
    MaybeFail("CreateCursor");
    if (script_.noCursor) {
      Log("CreateCursor none");
      return nullptr;
    }
    int number = static_cast<int>(cursors_.size()) + 1;
    cursors_.push_back(std::make_unique<RecordingCursor>(this, number));
    Log("CreateCursor C%d", cursors_.back()->number());
    return cursors_.back().get();
  }

  bool Finish() override {
    Log("Finish");
    NoteOpenCursors("Finish");
    MaybeFail("Finish");
    return true;
  }

  void Release() override {
    Log("Release");
    NoteOpenCursors("Release");
    delete this;
  }

  // Raises the fatal error when the script asks for it at this call.
  void MaybeFail(const char* operation) {
    int count = ++callCounts_[OperationIndex(operation)];
    for (const FailPoint& point : script_.failPoints) {
      if (point.operation == operation && point.callNumber == count) {
        Log("%s raises a fatal error", operation);
        ZoekbaakFail(0, "recording handler: %s failed on request", operation);
      }
    }
  }

  const RowBlock* BlockFor(const char* statement) const {
    for (const RowBlock& block : script_.blocks) {
      if (std::strstr(statement, block.match.c_str()) != nullptr) return &block;
    }
    return nullptr;
  }

  void Log(const char* format, ...) __attribute__((format(ZB_HANDLER_PRINTF, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fputc('\n', log_);
    std::fflush(log_);
  }

 private:
  static int OperationIndex(const char* operation) {
    static const char* const kOperations[] = {"CreateIOHandler", "CreateCursor", "Execute",
                                              "BindColumn",      "EndBind",      "Fetch",
                                              "Finish"};
    for (int i = 0; i < 7; ++i) {
      if (std::strcmp(kOperations[i], operation) == 0) return i;
    }
    return 7;
  }

  void NoteOpenCursors(const char* operation) {
    for (const auto& cursor : cursors_) {
      if (!cursor->released()) Log("VIOLATION %s with C%d still open", operation, cursor->number());
    }
  }

  std::FILE* log_;
  Script script_;
  int callCounts_[8] = {};
  std::vector<std::unique_ptr<RecordingCursor>> cursors_;
};

bool RecordingCursor::CheckAlive(const char* operation) {
  if (!released_) return true;
  owner_->Log("VIOLATION C%d %s after Release", number_, operation);
  return false;
}

bool RecordingCursor::Execute(const char* statement) {
  if (!CheckAlive("Execute")) return false;
  owner_->Log("C%d Execute %s", number_, statement);
  owner_->MaybeFail("Execute");
  block_ = owner_->BlockFor(statement);
  return true;
}

bool RecordingCursor::BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                                 unsigned char* nullIndicator) {
  if (!CheckAlive("BindColumn")) return false;
  owner_->Log("C%d BindColumn %d %u", number_, static_cast<int>(column),
              static_cast<unsigned>(maxLength));
  owner_->MaybeFail("BindColumn");
  bindings_.push_back(Binding{column, buffer, maxLength, nullIndicator});
  return true;
}

bool RecordingCursor::EndBind() {
  if (!CheckAlive("EndBind")) return false;
  owner_->Log("C%d EndBind", number_);
  owner_->MaybeFail("EndBind");
  return true;
}

bool RecordingCursor::Fetch() {
  if (!CheckAlive("Fetch")) return false;
  if (ended_) owner_->Log("VIOLATION C%d Fetch after the end", number_);
  owner_->MaybeFail("Fetch");
  if (block_ == nullptr || nextRow_ >= block_->rows.size()) {
    ended_ = true;
    owner_->Log("C%d Fetch end", number_);
    return false;
  }
  const std::vector<std::string>& row = block_->rows[nextRow_++];
  for (const Binding& binding : bindings_) {
    std::size_t column = static_cast<std::size_t>(binding.column);
    bool isNull = column >= row.size() || row[column] == "\\N";
    const char* value = isNull ? kNullFiller : row[column].c_str();
    std::size_t length = std::strlen(value);
    if (length > binding.maxLength) length = binding.maxLength;
    std::memcpy(binding.buffer, value, length);
    binding.buffer[length] = '\0';
    *binding.nullIndicator = isNull ? 1 : 0;
  }
  owner_->Log("C%d Fetch row", number_);
  return true;
}

void RecordingCursor::Release() {
  if (!CheckAlive("Release")) return;
  owner_->Log("C%d Release", number_);
  released_ = true;
}

}  // namespace

extern "C" ZB_HANDLER_EXPORT IOHandler* CreateIOHandler(
    const char* parameters, int mode) {
  std::string logPath = parameters;
  std::string scriptPath;
  std::size_t comma = logPath.find(',');
  if (comma != std::string::npos) {
    scriptPath = logPath.substr(comma + 1);
    logPath.resize(comma);
  }
  Script script;
  if (!scriptPath.empty() && !ReadScript(scriptPath.c_str(), &script)) {
    ZoekbaakFail(0, "recording handler: cannot read script %s", scriptPath.c_str());
  }
  std::FILE* log = std::fopen(logPath.c_str(), "ab");
  if (log == nullptr) ZoekbaakFail(0, "recording handler: cannot open log %s", logPath.c_str());
  bool noHandler = script.noHandler;
  auto* handler = new RecordingHandler(log, std::move(script));
  handler->Log("CreateIOHandler mode=%d parameters=%s", mode, parameters);
  if (noHandler) {
    delete handler;
    return nullptr;
  }
  std::unique_ptr<RecordingHandler> guard(handler);
  handler->MaybeFail("CreateIOHandler");
  return guard.release();
}
