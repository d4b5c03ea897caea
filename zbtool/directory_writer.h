#ifndef ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_
#define ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_

#include <cstdint>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zbtool/directory_format.h"
#include "zbtool/external_sort.h"
#include "zbtool/progress.h"
#include "zbtool/record_io.h"

// Publishing a directory as a whole, so that a reader (or a crash) sees the
// old directory or the new one, never a mix: every file is written into a new
// private folder beside the destination, synced, and the folder then takes
// the destination's place in one atomic rename (an exchange with the old
// folder, which is then removed). A failure before that leaves the
// destination as it was.
class StagingArea {
 public:
  // Makes the new folder beside dest (mode 0700 while it is built). dest need
  // not exist, but its parent must. Raises "%s is not a directory" when dest
  // is something else, and "Unable to create %s: " when the folder cannot be
  // made.
  explicit StagingArea(const std::string& dest);
  // Without Commit(): removes the new folder and everything in it.
  ~StagingArea();
  StagingArea(const StagingArea&) = delete;
  StagingArea& operator=(const StagingArea&) = delete;

  // Where to write the file name while staging.
  std::string PathOf(const std::string& name) const { return staging_ + "/" + name; }
  // A folder for temporary files (sort runs) that Commit() removes.
  const std::string& ScratchDir() const { return scratch_; }
  // Publishes the new folder as dest. The files of an existing dest that
  // were not written anew are carried over (linked before the swap; folders
  // moved just after it). REQUIRES: every file written through PathOf() is
  // closed (FileWriter::Close syncs it).
  // Raises "Interrupted" when an interrupt request has arrived, so that
  // nothing half-built is published.
  void Commit();

  // Notes that the file name was written with records records, for Summary().
  void NoteWritten(const std::string& name, std::uint64_t records);
  // What was written, as one line (without line end): "wrote DEST:
  // subscriber.txt 8 records, ..., subphone.idx 9 rows, ...", in the order
  // the files were written.
  std::string Summary() const;

 private:
  std::vector<std::pair<std::string, std::uint64_t>> written_;
  std::string dest_;
  std::string parent_;
  std::string staging_;
  std::string scratch_;
  bool destExisted_ = false;
  bool committed_ = false;
};

// Writes one table file of a directory and its index files. Records come in
// their final order; the writer adds the header line and CR LF, and gathers
// (key, offset) rows for each of the table's indexes, which Finish() sorts
// and writes.
class TableWriter {
 public:
  TableWriter(DirectoryTable table, StagingArea& staging, std::size_t sortMemory);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // record: canonical field texts joined by TAB, without line end. Raises
  // the messages of RecordSplitter::Split and CheckFieldValues, naming the
  // table file, for a record the program could not read or show.
  void Write(std::string_view record);
  // The number of records that will be written, for the progress line.
  void ExpectRows(std::uint64_t rows) { progress_.SetTotalRows(rows); }
  // Closes the table file and writes the index files.
  void Finish();

 private:
  DirectoryTable table_;
  const Table& schema_;
  StagingArea& staging_;
  std::string fileName_;
  FileWriter file_;
  RecordSplitter splitter_;
  Progress progress_;
  std::string line_;
  std::string_view fields_[kMaxFields];
  std::uint32_t indexCount_ = 0;
  const IndexDef* indexes_ = nullptr;
  std::vector<std::unique_ptr<ExternalSorter>> indexRows_;
  std::string key_;
};

// Default memory for each sort: one sort is open per table and one per index.
constexpr std::size_t kDefaultSortMemory = std::size_t{192} << 20;

#endif  // ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_
