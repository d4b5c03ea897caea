/*
 * Verifies a directory of table files together with the index files that point into them. One pass
 * over a table checks its records and sort order and hands the index rows each usable record
 * should have to external sorters. Each index file is then read and sorted the same way, and the
 * two sorted streams are merged, so a record without a row or a row without a record shows up as a
 * mismatch. A table has to be read before its indexes, because that pass supplies both the
 * expected rows and the offset where the records begin. Problems gather in one shared log, whose
 * total decides the summary line and the exit status.
 */
#include "zbtool/check.h"

#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/fail.h"
#include "platform/folders.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "zbtool/count_text.h"
#include "zbtool/directory_format.h"
#include "zbtool/directory_writer.h"
#include "zbtool/external_sort.h"
#include "zbtool/options.h"
#include "zbtool/progress.h"
#include "zbtool/record_io.h"

namespace {

// Collects the problems found, writing the first ones of each file.
class ProblemLog {
 public:
  ProblemLog(std::FILE* out, std::uint64_t limit) : out_(out), limit_(limit) {}

  // Counting goes on past the limit so that WriteOmitted can tell how many were held back. With a
  // limit of 50 and 53 problems in a file, 50 lines are written and the count ends at 53, giving
  // "3 more problems not shown".
  void Add(const std::string& file, const std::string& where, const std::string& reason) {
    ++total_;
    std::uint64_t& count = perFile_[file];
    if (++count > limit_) return;
    std::fprintf(out_, "%s%s%s: %s\n", file.c_str(), where.empty() ? "" : " ", where.c_str(),
                 reason.c_str());
  }
  // A message that names its own place (the record parser's form).
  void AddMessage(const std::string& file, const std::string& text) {
    // Draws on the same per-file count as Add, so both kinds of message share one limit.
    ++total_;
    if (++perFile_[file] > limit_) return;
    std::fprintf(out_, "%s\n", text.c_str());
  }
  void AtLine(const std::string& file, std::uint64_t line, const std::string& reason) {
    Add(file, "line " + std::to_string(line), reason);
  }
  void AtOffset(const std::string& file, std::uint64_t offset, const std::string& reason) {
    Add(file, "offset " + std::to_string(offset), reason);
  }
  // Belongs after the last check, as the counts are final only then. Files come out in name order,
  // the order of the map.
  void WriteOmitted() {
    for (const auto& [file, count] : perFile_) {
      if (count > limit_) {
        std::fprintf(out_, "%s: %s not shown\n", file.c_str(),
                     CountText(count - limit_, "more problem", "more problems").c_str());
      }
    }
  }
  // A line that is no problem: the check's result stays as it is.
  void Note(const std::string& file, const std::string& text) {
    // Touches neither total_ nor perFile_, so a note is written whatever the limit is.
    std::fprintf(out_, "%s: %s\n", file.c_str(), text.c_str());
  }
  std::uint64_t Total() const { return total_; }

 private:
  std::FILE* out_;
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
  std::map<std::string, std::uint64_t> perFile_;
};

// A private folder (mode 0700, a fresh name) for sort runs, removed with
// everything in it on destruction.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string prefix = platform::TemporaryDirectory() + "/zbtool-check-";
    if (!platform::MakePrivateDirectory(prefix, &path_)) {
      Fail(true, "Unable to create %sXXXXXX: ", prefix.c_str());
    }
  }
  ~ScratchFolder() { platform::RemoveTree(path_); }
  // The destructor removes the folder, so a copy would delete it while the other object still uses
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// Splits and checks one record line (its line end included) as the program
// and the builder do. Returns false, after reporting the first fault, when
// the record is unusable.
bool CheckRecord(const Table& schema, const RecordSplitter& splitter, const std::string& file,
                 std::uint64_t lineNumber, std::string_view line, std::string_view* fields,
                 ProblemLog* log) {
  // The label goes into the parser's message, which therefore already names file and line; that is
  // why it is logged with AddMessage and not Add.
  std::string label = file + " line " + std::to_string(lineNumber);
  std::string problem;
  // Values are checked only if the split succeeded, since fields holds this record's parts only
  // then. The first failing step supplies the one message.
  if (!splitter.TrySplit(line, label.c_str(), fields, &problem) ||
      !TryCheckFieldValues(schema, fields, ValueRules::kWritten, label.c_str(), &problem)) {
    log->AddMessage(file, problem);
    return false;
  }
  return true;
}

// Reads a table or index file line by line, checking the header; calls
// onRecord(line, lineNumber, offset) for each record line, its line end
// included. Returns false when the file is missing.
template <typename OnRecord>
bool ReadRecords(const std::string& path, const std::string& file, const RecordSplitter& splitter,
                 ProblemLog* log, std::uint64_t* dataStart, OnRecord onRecord) {
  bool exists = false;
  // A folder that bears the file's name is reported as missing too.
  if (platform::IsDirectory(path, &exists) || !exists) {
    log->Add(file, "", "missing");
    return false;
  }
  LineReader reader(path);
  Progress progress("checking", file);
  progress.SetTotalBytes(reader.Size());
  std::string_view line;
  *dataStart = 0;
  std::uint64_t size = 0;
  while (reader.Next(&line)) {
    size += line.size();
    // The unfinished line is not passed to onRecord, so it yields no expected index rows, though
    // its bytes already count towards size.
    if (line.back() != '\n') {
      log->AtLine(file, reader.LineNumber(), "last line has no line end (it is not a record)");
      break;
    }
    // Only the first line can be a header. Its length becomes the start of the records: a 20-byte
    // header gives 20, while a file without one keeps 0 and has its first line checked as a
    // record.
    if (reader.LineNumber() == 1 && splitter.IsHeader(line)) {
      *dataStart = line.size();
      continue;
    }
    onRecord(line, reader.LineNumber(), reader.LineOffset());
    progress.Tick(reader.BytesRead());
  }
  // Index rows hold offsets that are read as signed 32-bit numbers, which end at 2,147,483,647, so
  // records further on could not be addressed.
  if (size > kMaxDirectoryFileSize) log->Add(file, "", "larger than 2 GiB");
  // True means only that the file was there; problems may have been logged. The caller can still
  // compare whatever records were usable.
  return true;
}

// Random access into a table file, to explain index rows that name no
// record with their key.
class RecordProbe {
 public:
  RecordProbe(const std::string& path, std::uint64_t dataStart) : dataStart_(dataStart) {
    // If the file does not open, size_ stays -1 and Explain answers that the table cannot be read.
    if (file_.Open(path.c_str())) size_ = file_.Size();
  }
  RecordProbe(const RecordProbe&) = delete;
  RecordProbe& operator=(const RecordProbe&) = delete;

  // Why the row (key, offset) names no record with that key.
  std::string Explain(const RecordSplitter& splitter, const IndexDef& index, std::string_view key,
                      std::uint64_t offset) {
    if (!file_.IsOpen() || size_ < 0) return "table file cannot be read";
    const std::string at = "offset " + std::to_string(offset);
    // Tested before any read. An offset equal to the size is already past the last byte, and one
    // below dataStart_ points into the header.
    if (offset < dataStart_ || offset >= static_cast<std::uint64_t>(size_)) {
      return at + " is outside the records of the table file";
    }
    // Starts as a line end so that offset 0, which has no byte before it, passes as the start of a
    // line.
    char before = '\n';
    if (offset > 0 &&
        (file_.ReadAt(&before, 1, static_cast<std::int64_t>(offset) - 1) != 1 || before != '\n')) {
      return at + " is not the start of a record";
    }
    // Long enough for the longest record. Near the end of the file fewer bytes arrive and the
    // window shrinks to them; elsewhere it may run on into later records, so this relies on
    // TrySplit taking just the first one.
    std::string window(splitter.MaxRecordSize(), '\0');
    std::int64_t got = file_.ReadAt(window.data(), window.size(), static_cast<std::int64_t>(offset));
    window.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    std::string_view fields[kMaxFields];
    std::string problem;
    if (!splitter.TrySplit(window, at.c_str(), fields, &problem)) {
      return at + " is the start of an invalid record";
    }
    std::string actual;
    IndexKey(index, fields, &actual);
    if (actual != key) {
      return at + " is the start of a record with key " + Quoted(actual) + ", not " + Quoted(key);
    }
    // The offset and key both fit. For a record that passed the checks, the merge has already
    // paired its one expected row, so a repeated row is left over and ends up here.
    return "second row for the record at " + at;
  }

 private:
  platform::File file_;
  std::uint64_t dataStart_;
  std::int64_t size_ = -1;
};

// Checks one table at a time with its indexes. The sorters share one scratch folder, their runs
// kept apart by the prefixes "expected-" and "actual-" and the index name. Records is meaningful
// only after CheckTable has run for that table.
class DirectoryChecker {
 public:
  DirectoryChecker(const std::string& dir, std::size_t sortMemory, ProblemLog* log)
      : dir_(dir), sortMemory_(sortMemory), log_(log) {}

  void CheckTable(DirectoryTable table) {
    const Table& schema = SchemaOf(table);
    const std::string file = TableFileName(table);
    const std::string path = platform::JoinPath(dir_, file);
    const RecordSplitter splitter(schema);
    std::uint32_t indexCount = 0;
    const IndexDef* indexes = nullptr;
    schema.Indexes(&indexCount, &indexes);
    // A folded search index may be missing: searches then scan the table.
    std::vector<bool> present(indexCount, true);
    for (std::uint32_t i = 0; i < indexCount; ++i) {
      // Other kinds of index are required: they stay marked present, and ReadRecords logs a
      // problem if the file is missing.
      if (indexes[i].kind != IndexKind::kFoldedSearch) continue;
      const std::string indexFile = IndexFileName(indexes[i].name);
      bool exists = false;
      if (!platform::IsDirectory(platform::JoinPath(dir_, indexFile), &exists) && !exists) {
        present[i] = false;
        log_->Note(indexFile, std::string("missing (optional: searches by ") +
                                  schema.FieldAt(static_cast<std::uint32_t>(indexes[i].fields[0])).name +
                                  " read all of " + file + ")");
      }
    }
    std::vector<std::unique_ptr<ExternalSorter>> expected;
    for (std::uint32_t i = 0; i < indexCount; ++i) {
      // An absent index gets a null entry so that positions still match indexes. Each sorter has
      // its own budget of sortMemory_, and these exist side by side: with two indexes, two
      // expected sorters and one actual sorter may be alive together, three budgets in all.
      expected.push_back(present[i] ? std::make_unique<ExternalSorter>(
                                          scratch_.Path(), std::string("expected-") + indexes[i].name,
                                          sortMemory_)
                                    : nullptr);
    }
    std::uint32_t sortCount = 0;
    const std::uint32_t* sortFields = nullptr;
    schema.SortOrder(&sortCount, &sortFields);

    bool havePrevious = false;
    std::int32_t previous[2] = {0, 0};
    std::string_view fields[kMaxFields];
    std::string key;
    std::uint64_t dataStart = 0;
    auto onRecord = [&](std::string_view line, std::uint64_t lineNumber, std::uint64_t offset) {
      // A rejected record takes no part in the sort comparison, the expected index rows or the
      // record count.
      if (!CheckRecord(schema, splitter, file, lineNumber, line, fields, log_)) return;
      // Doubtful values count as problems, but the record stays in use for the steps below.
      for (const std::string& reason : DoubtfulValues(schema, fields)) {
        log_->AtLine(file, lineNumber, reason);
      }
      if (sortCount > 0) {
        std::int32_t current[2] = {NumberValue(fields[sortFields[0]]),
                                   sortCount > 1 ? NumberValue(fields[sortFields[1]]) : 0};
        // Compares the first sort field, then the second within equal first values; equal pairs
        // are accepted. After (5, 9), the pair (5, 3) is reported while (6, 1) is in order.
        if (havePrevious) {
          const char* first = schema.FieldAt(sortFields[0]).name;
          if (current[0] < previous[0]) {
            log_->AtLine(file, lineNumber,
                         std::string("not sorted: ") + first + " " + std::to_string(current[0]) +
                             " after " + std::to_string(previous[0]));
          } else if (sortCount > 1 && current[0] == previous[0] && current[1] < previous[1]) {
            log_->AtLine(file, lineNumber,
                         std::string("not sorted: ") + schema.FieldAt(sortFields[1]).name + " " +
                             std::to_string(current[1]) + " after " +
                             std::to_string(previous[1]) + " within " + first + " " +
                             std::to_string(current[0]));
          }
        }
        // Updated after a misplaced record too, so one break gives one report: in 1, 9, 2, 3 only
        // the 2 is named.
        previous[0] = current[0];
        previous[1] = current[1];
        havePrevious = true;
      }
      for (std::uint32_t i = 0; i < indexCount; ++i) {
        if (!present[i]) continue;
        IndexKey(indexes[i], fields, &key);
        // The offset serves as the sequence, which orders rows with equal keys. The line number
        // travels along as payload so the merge can name the table line without reading the table
        // again.
        expected[i]->Add(key, offset, std::to_string(lineNumber));
      }
      ++records_[static_cast<int>(table)];
    };
    // Without the table there is nothing to compare index rows with, so its indexes are skipped.
    if (!ReadRecords(path, file, splitter, log_, &dataStart, onRecord)) return;
    for (std::uint32_t i = 0; i < indexCount; ++i) {
      if (!present[i]) continue;
      CheckIndex(splitter, file, path, dataStart, indexes[i], expected[i].get());
      // Lets go of this sorter before the next index sets up its own sorter for the actual rows.
      expected[i].reset();
    }
  }

  std::uint64_t Records(DirectoryTable table) const { return records_[static_cast<int>(table)]; }

 private:
  void CheckIndex(const RecordSplitter& table, const std::string& tableFile, const std::string& tablePath,
                  std::uint64_t tableDataStart, const IndexDef& index, ExternalSorter* expected) {
    const Table& schema = IndexSchema();
    // Splits index rows; the parameter named table splits the table's records and is needed only
    // for the probe.
    const RecordSplitter splitter(schema);
    const std::string file = IndexFileName(index.name);
    ExternalSorter actual(scratch_.Path(), std::string("actual-") + index.name, sortMemory_);
    std::string previousKey;
    std::uint64_t previousOffset = 0;
    bool havePrevious = false;
    std::string_view fields[kMaxFields];
    std::uint64_t dataStart = 0;
    auto onRecord = [&](std::string_view line, std::uint64_t lineNumber, std::uint64_t) {
      if (!CheckRecord(schema, splitter, file, lineNumber, line, fields, log_)) return;
      for (const std::string& reason : DoubtfulValues(schema, fields)) {
        log_->AtLine(file, lineNumber, reason);
      }
      std::string_view key = fields[index_field::kKey];
      std::int32_t offsetValue = NumberValue(fields[index_field::kOffset]);
      // Must come before the cast, which would turn -1 into 18446744073709551615. The row is left
      // out of the merge, so its record may also be reported as having no row.
      if (offsetValue < 0) {
        log_->AtLine(file, lineNumber, "negative offset");
        return;
      }
      std::uint64_t offset = static_cast<std::uint64_t>(offsetValue);
      // Keys must not fall, and offsets must strictly rise within one key. Rows (AB, 40), (AB,
      // 120) pass; the reverse order is reported, and so is (AB, 40) twice.
      if (havePrevious) {
        int order = key.compare(previousKey);
        if (order < 0) {
          log_->AtLine(file, lineNumber,
                       "not sorted: key " + Quoted(key) + " after " + Quoted(previousKey));
        } else if (order == 0 && offset <= previousOffset) {
          log_->AtLine(file, lineNumber,
                       "rows with key " + Quoted(key) + " are not in the order of " + tableFile);
        }
      }
      // The key is only a view, so its text is copied to outlast this call.
      previousKey.assign(key);
      previousOffset = offset;
      havePrevious = true;
      // Rows out of order are added as well. Sorting them makes the merge independent of the
      // file's order, so a misplaced row is not also reported as missing.
      actual.Add(key, offset, std::to_string(lineNumber));
    };
    if (!ReadRecords(platform::JoinPath(dir_, file), file, splitter, log_, &dataStart, onRecord)) {
      return;
    }
    expected->Finish();
    actual.Finish();
    RecordProbe probe(tablePath, tableDataStart);
    bool haveExpected = expected->Next();
    bool haveActual = actual.Next();
    // Merges two streams that must both ascend by key and then by offset. With expected (A, 10),
    // (B, 50) and actual (A, 10), (B, 70), the first rows pair up, the record at 50 is reported as
    // having no row, and the row for 70 goes to the probe.
    while (haveExpected || haveActual) {
      int order = 0;
      // A stream that has ended counts as greater than everything, so the other one is drained and
      // each of its remaining entries reported.
      if (!haveExpected) {
        order = 1;
      } else if (!haveActual) {
        order = -1;
      } else {
        order = expected->Key().compare(actual.Key());
        if (order == 0 && expected->Sequence() != actual.Sequence()) {
          order = expected->Sequence() < actual.Sequence() ? -1 : 1;
        }
      }
      if (order == 0) {
        haveExpected = expected->Next();
        haveActual = actual.Next();
      } else if (order < 0) {
        // The payload is the line number written by to_string, so stoull gets plain digits. The
        // message is built before Next moves on from the current entry.
        log_->AtLine(tableFile, std::stoull(std::string(expected->Payload())),
                     "record with key " + Quoted(expected->Key()) + " has no row in " + file);
        haveExpected = expected->Next();
      } else {
        // Here the line number refers to the index file, as the surplus row is found there.
        log_->AtLine(file, std::stoull(std::string(actual.Payload())),
                     probe.Explain(table, index, actual.Key(), actual.Sequence()));
        haveActual = actual.Next();
      }
    }
  }

  std::string dir_;
  std::size_t sortMemory_;
  ProblemLog* log_;
  // Outlives the sorters, which are locals of CheckTable and CheckIndex, so the folder is removed
  // only once they are gone.
  ScratchFolder scratch_;
  // Indexed by the value of DirectoryTable; counts only the records that CheckRecord accepted.
  std::uint64_t records_[kDirectoryTableCount] = {0, 0, 0, 0};
};

const char kCheckUsage[] =
    "usage: zbtool check [--sort-memory MIB] [--max-problems N] [--quiet] DIR\n"
    "  Verifies the table and index files in DIR: structure, field lengths,\n"
    "  canonical numbers, sort order, and that every index row leads to a record\n"
    "  with its key and every record is found through its indexes. Writes one\n"
    "  line per problem; exit status 0 for a valid directory, 1 otherwise.\n"
    "  --sort-memory MIB   memory for each sort, in MiB (default 192)\n"
    "  --max-problems N    problems shown per file (default 50)\n"
    "  --quiet             no progress line on standard error\n";

}  // namespace

// Returns the number of all problems, including those beyond the limit that were not shown.
std::uint64_t CheckDirectory(const std::string& dir, std::size_t sortMemory, std::FILE* report,
                             std::uint64_t problemLimit) {
  // A folder that cannot be read is reported as itself, not as its files.
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, &names)) Fail(true, "Unable to open %s: ", dir.c_str());
  ProblemLog log(report, problemLimit);
  {
    // The inner block ends the checker's life, and with it the scratch folder, before the function
    // returns.
    DirectoryChecker checker(dir, sortMemory, &log);
    const DirectoryTable order[] = {DirectoryTable::kTown, DirectoryTable::kStreet,
                                    DirectoryTable::kSubscriber, DirectoryTable::kInfo};
    for (DirectoryTable table : order) checker.CheckTable(table);
    log.WriteOmitted();
    // Notes do not add to the total, so a directory lacking only optional search indexes still
    // counts as valid.
    if (log.Total() == 0) {
      std::fprintf(
          report, "%s: valid directory: %s, %s, %s, %s\n", dir.c_str(),
          CountText(checker.Records(DirectoryTable::kSubscriber), "subscriber", "subscribers")
              .c_str(),
          CountText(checker.Records(DirectoryTable::kInfo), "info record", "info records").c_str(),
          CountText(checker.Records(DirectoryTable::kStreet), "street", "streets").c_str(),
          CountText(checker.Records(DirectoryTable::kTown), "town", "towns").c_str());
    } else {
      std::fprintf(report, "%s: %s\n", dir.c_str(),
                   CountText(log.Total(), "problem", "problems").c_str());
    }
  }
  return log.Total();
}

int RunCheck(int argc, char** argv) {
  OptionParser options(argc, argv, "check", kCheckUsage,
                       {{"sort-memory", true}, {"max-problems", true}, {"quiet", false}});
  std::size_t sortMemory = kDefaultSortMemory;
  // The usage text states this default as well; the two have to change together.
  std::uint64_t problemLimit = 50;
  while (options.NextOption()) {
    if (options.Is("--sort-memory")) {
      // Converts MiB to bytes: 192 becomes 201,326,592.
      sortMemory = options.SizeValue() << 20;
    } else if (options.Is("--max-problems")) {
      problemLimit = options.UnsignedValue();
    } else if (options.Is("--quiet")) {
      SetProgressLinesWanted(false);
    } else {
      options.Unknown();
    }
  }
  // Tested before the operand is asked for, so help can be shown without a DIR.
  if (options.HelpAsked()) return options.ShowHelp();
  std::string dir = options.Operand("DIR");
  options.NoMoreOperands();
  // The count is reduced to 0 or 1 because an exit status commonly keeps only eight bits, where
  // 256 problems would read as success.
  return CheckDirectory(dir, sortMemory, stdout, problemLimit) == 0 ? 0 : 1;
}
