#ifndef ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_
#define ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zbtool/directory_format.h"
#include "zbtool/external_sort.h"
#include "zbtool/record_io.h"

// Writing a directory so that a failure leaves the destination as it was:
// every file is written into a staging folder inside the destination and
// moved into place only when all of them are complete.

class StagingArea {
 public:
  // Creates dest when it does not exist, and a fresh staging folder in it
  // (removing one left behind by an interrupted run).
  explicit StagingArea(const std::string& dest);
  // Without Commit(): removes the staging folder, and dest itself when this
  // object created it and it is empty.
  ~StagingArea();
  StagingArea(const StagingArea&) = delete;
  StagingArea& operator=(const StagingArea&) = delete;

  // Where to write the file name while staging.
  std::string PathOf(const std::string& name) const { return staging_ + "/" + name; }
  // A folder for temporary files (sort runs) that Commit() does not move.
  const std::string& ScratchDir() const { return scratch_; }
  // Moves every file written through PathOf() into dest, replacing files of
  // the same names, then removes the staging folder.
  void Commit();

 private:
  std::string dest_;
  std::string staging_;
  std::string scratch_;
  bool createdDest_ = false;
  bool committed_ = false;
};

// Shows "name: what N" on standard error, now and then, when that is a
// terminal; does nothing otherwise.
class Progress {
 public:
  Progress(std::string name, const char* what);
  ~Progress();  // ends the line
  void Tick() {
    if (++count_ % 262144 == 0 && shown_) Show();
  }
  std::uint64_t Count() const { return count_; }

 private:
  void Show();
  std::string name_;
  const char* what_;
  std::uint64_t count_ = 0;
  bool shown_;
};

// Writes one table file of a directory and its index files. Records come in
// their final order; the writer adds the header line and CR LF, and gathers
// (key, offset) rows for each of the table's indexes, which Finish() sorts
// and writes.
class TableWriter {
 public:
  TableWriter(DirectoryTable table, const StagingArea& staging, std::size_t sortMemory);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // record: canonical field texts joined by TAB, without line end.
  // REQUIRES: fields are record split at TAB (FieldCount() of them).
  void Write(std::string_view record, const std::string_view* fields);
  void Finish();

 private:
  DirectoryTable table_;
  const Table& schema_;
  const StagingArea& staging_;
  std::string fileName_;
  FileWriter file_;
  Progress progress_;
  std::uint32_t indexCount_ = 0;
  const IndexDef* indexes_ = nullptr;
  std::vector<std::unique_ptr<ExternalSorter>> indexRows_;
  std::string key_;
};

// Default memory for each sort: one sort is open per table and one per index.
constexpr std::size_t kDefaultSortMemory = std::size_t{192} << 20;

#endif  // ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_
