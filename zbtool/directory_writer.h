#ifndef ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_
#define ZOEKBAAK_ZBTOOL_DIRECTORY_WRITER_H_

#include <cstdint>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/executable_path.h"
#include "platform/folders.h"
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
//
// The new folder is named ".DEST.zbtool-new-XXXXXX" and holds an advisory
// lock (platform::FolderLock) as long as its run lives. A run killed without
// a chance to clean up (SIGKILL, a crash, a power cut) leaves its folder
// behind, unlocked; the next run for the same destination removes such
// folders before it starts, and never one whose lock is held.
class StagingArea {
 public:
  // Removes the folders that dead runs for dest left (LeftoversRemoved()),
  // then makes the new folder beside dest (mode 0700 while it is built) and
  // locks it. dest need not exist, but its parent must. Raises "%s is not a
  // directory" when dest is something else, "%s is a mount point: ..." when
  // dest is the root of a mounted file system (which no rename can replace),
  // before anything is written, and "Unable to create %s: " when the folder
  // cannot be made.
  explicit StagingArea(const std::string& dest);
  // Without Commit(): removes the new folder and everything in it.
  ~StagingArea();
  StagingArea(const StagingArea&) = delete;
  StagingArea& operator=(const StagingArea&) = delete;

  // Where to write the file name while staging.
  std::string PathOf(const std::string& name) const { return platform::JoinPath(staging_, name); }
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
  // the files were written, then "; removed N staging folders left by runs
  // that did not finish" when there were any ("1 staging folder left by a
  // run").
  std::string Summary() const;
  // The number of dead runs' folders removed at the start.
  unsigned LeftoversRemoved() const { return leftoversRemoved_; }

 private:
  // Removes the folders beside DEST named start and a unique suffix whose
  // lock no live run holds: what killed runs left.
  void RemoveLeftovers(const std::string& start);
  // The name that the old directory takes after the swap, where no later
  // run takes it for a dead run's folder: its moves may not be done.
  std::string KeptOldName() const;

  std::vector<std::pair<std::string, std::uint64_t>> written_;
  std::string dest_;
  std::string parent_;
  std::string staging_;
  std::string scratch_;
  bool destExisted_ = false;
  bool committed_ = false;
  unsigned leftoversRemoved_ = 0;
  platform::FolderLock lock_;     // on the new folder
  platform::FolderLock oldLock_;  // on the old directory, from just before the swap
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
