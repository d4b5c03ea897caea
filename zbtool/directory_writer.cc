#include "zbtool/directory_writer.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/fail.h"
#include "platform/executable_path.h"
#include "platform/folders.h"
#include "zbtool/count_text.h"

namespace fs = std::filesystem;

namespace {

// The files a build writes; every other file of an existing destination is
// carried over into the new directory.
bool IsWrittenName(const std::vector<std::string>& written, const std::string& name) {
  return std::find(written.begin(), written.end(), name) != written.end();
}

// The six characters that MakePrivateDirectory adds to a prefix.
constexpr std::size_t kUniqueLength = 6;
bool IsUniqueSuffix(std::string_view suffix) {
  if (suffix.size() != kUniqueLength) return false;
  for (char c : suffix) {
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return false;
  }
  return true;
}

// Tries to make a new folder this many times when others take the names.
constexpr int kCreateAttempts = 100;

}  // namespace

StagingArea::StagingArea(const std::string& dest) {
  std::error_code error;
  fs::path full = fs::weakly_canonical(fs::absolute(dest, error), error);
  if (error) full = fs::path(dest);
  dest_ = full.string();
  while (dest_.size() > 1 && platform::IsPathSeparator(dest_.back())) dest_.pop_back();
  const fs::path trimmed(dest_);
  parent_ = trimmed.has_parent_path() ? trimmed.parent_path().string() : ".";
  const std::string name = trimmed.filename().string();
  bool exists = false;
  destExisted_ = platform::IsDirectory(dest_, &exists);
  if (exists && !destExisted_) Fail(false, "%s is not a directory", dest.c_str());
  if (destExisted_ && platform::IsMountPoint(dest_)) {
    const std::string inside = platform::JoinPath(dest_, "gids");
    Fail(false,
         "%s is a mount point: the new directory cannot take its place in one step; "
         "build into a folder inside it instead (such as %s)",
         dest.c_str(), inside.c_str());
  }
  const std::string start = "." + name + ".zbtool-new-";
  RemoveLeftovers(start);
  const std::string prefix = platform::JoinPath(parent_, start);
  // A run that cleans up at the same moment may take the new folder for a
  // dead run's before it is locked: then it holds the lock, or the folder is
  // gone, and another name is tried.
  for (int attempt = 0;; ++attempt) {
    if (attempt == kCreateAttempts) {
      errno = EEXIST;
      Fail(true, "Unable to create %s: ", dest.c_str());
    }
    if (!platform::MakePrivateDirectory(prefix, &staging_)) {
      Fail(true, "Unable to create %s: ", dest.c_str());
    }
    platform::FolderLock::Outcome locked = lock_.TryLock(staging_);
    if (locked == platform::FolderLock::Outcome::kLocked && lock_.IsAt(staging_)) break;
    lock_.Release();
    // No lock to be had on this file system: no other run can take one
    // either, so none removes the folder.
    if (locked == platform::FolderLock::Outcome::kUnavailable &&
        platform::IsRealDirectory(staging_)) {
      break;
    }
  }
  const std::string scratchPrefix = platform::JoinPath(staging_, ".zbtool-sort-");
  if (!platform::MakePrivateDirectory(scratchPrefix, &scratch_)) {
    Fail(true, "Unable to create %s: ", scratchPrefix.c_str());
  }
}

StagingArea::~StagingArea() {
  if (!committed_) platform::RemoveTree(staging_);
}

void StagingArea::RemoveLeftovers(const std::string& start) {
  const std::string& folder = parent_;
  std::vector<std::string> names;
  // Best effort: a parent that cannot be listed fails the creation next.
  if (!platform::ListDirectory(folder, &names)) return;
  for (const std::string& name : names) {
    if (name.compare(0, start.size(), start) != 0 ||
        !IsUniqueSuffix(std::string_view(name).substr(start.size()))) {
      continue;
    }
    std::string path = platform::JoinPath(folder, name);
    if (!platform::IsRealDirectory(path)) continue;
    platform::FolderLock lock;
    if (lock.TryLock(path) != platform::FolderLock::Outcome::kLocked || !lock.IsAt(path)) {
      continue;  // its run is alive, or it cannot be told
    }
    platform::RemoveTree(path);
    bool exists = false;
    platform::IsDirectory(path, &exists);
    if (!exists) ++leftoversRemoved_;
  }
}

std::string StagingArea::KeptOldName() const {
  std::string::size_type at = staging_.rfind(".zbtool-new-");
  return staging_.substr(0, at) + ".zbtool-old-" + staging_.substr(at + 12);
}

void StagingArea::NoteWritten(const std::string& name, std::uint64_t records) {
  written_.emplace_back(name, records);
}

std::string StagingArea::Summary() const {
  std::string line = "wrote " + dest_ + ":";
  const char* separator = " ";
  for (const auto& [name, records] : written_) {
    bool index = name.size() > 4 && name.compare(name.size() - 4, 4, ".idx") == 0;
    line += separator + name + " " +
            (index ? CountText(records, "row", "rows") : CountText(records, "record", "records"));
    separator = ", ";
  }
  if (leftoversRemoved_ > 0) {
    line += "; removed " + std::to_string(leftoversRemoved_) +
            (leftoversRemoved_ == 1 ? " staging folder left by a run"
                                    : " staging folders left by runs") +
            " that did not finish";
  }
  return line;
}

void StagingArea::Commit() {
  StopIfInterrupted();
  platform::RemoveTree(scratch_);
  std::vector<std::string> written;
  if (!platform::ListDirectory(staging_, &written)) {
    Fail(true, "Unable to list %s: ", staging_.c_str());
  }
  std::vector<std::string> moveAfterSwap;
  unsigned mode = platform::DefaultDirectoryMode();
  if (destExisted_) {
    std::vector<std::string> names;
    if (!platform::ListDirectory(dest_, &names)) Fail(true, "Unable to list %s: ", dest_.c_str());
    for (const std::string& name : names) {
      if (IsWrittenName(written, name)) continue;
      std::string from = platform::JoinPath(dest_, name);
      if (platform::IsRealDirectory(from) || !platform::LinkFile(from, PathOf(name))) {
        moveAfterSwap.push_back(name);
      }
    }
    if (!platform::DirectoryMode(dest_, &mode)) Fail(true, "Unable to read %s: ", dest_.c_str());
  }
  if (!platform::SetMode(staging_, mode) || !platform::SyncDirectory(staging_)) {
    Fail(true, "Error writing to %s: ", staging_.c_str());
  }

  // The one step that publishes: before it dest is the old directory, after
  // it the new one. The old one is locked as the new one is, so that no run
  // that starts meanwhile takes it for a dead run's folder while it sits
  // under the new folder's name; this run's lock moves with the new folder.
  if (destExisted_) oldLock_.TryLock(dest_);
  std::string old;
  if (!destExisted_) {
    if (!platform::Rename(staging_, dest_)) Fail(true, "Unable to move %s into place: ", dest_.c_str());
  } else if (platform::ExchangePaths(staging_, dest_)) {
    old = staging_;
    std::string kept = KeptOldName();
    if (platform::Rename(old, kept)) old = kept;
  } else {
    if (!platform::ExchangeUnsupported(errno)) {
      Fail(true, "Unable to move %s into place: ", dest_.c_str());
    }
    // Without the atomic exchange the old folder steps aside first: for a
    // moment there is no dest, but never a mix of old and new files.
    old = KeptOldName();
    if (!platform::Rename(dest_, old)) Fail(true, "Unable to move %s aside: ", dest_.c_str());
    if (!platform::Rename(staging_, dest_)) {
      int saved = errno;
      platform::Rename(old, dest_);
      errno = saved;
      Fail(true, "Unable to move %s into place: ", dest_.c_str());
    }
  }
  committed_ = true;
  if (!platform::SyncDirectory(parent_)) Fail(true, "Error writing to %s: ", parent_.c_str());
  if (old.empty()) return;
  for (const std::string& name : moveAfterSwap) {
    std::string from = platform::JoinPath(old, name);
    std::string to = platform::JoinPath(dest_, name);
    if (!platform::Rename(from, to)) {
      // The old directory stays where it is, so nothing of it is lost.
      Fail(true, "Unable to move %s into %s (the old directory is kept as %s): ", from.c_str(),
           dest_.c_str(), old.c_str());
    }
  }
  platform::RemoveTree(old);
}

TableWriter::TableWriter(DirectoryTable table, StagingArea& staging,
                         std::size_t sortMemory)
    : table_(table),
      schema_(SchemaOf(table)),
      staging_(staging),
      fileName_(TableFileName(table)),
      file_(staging.PathOf(fileName_)),
      splitter_(schema_),
      progress_("writing", fileName_) {
  schema_.Indexes(&indexCount_, &indexes_);
  for (std::uint32_t i = 0; i < indexCount_; ++i) {
    indexRows_.push_back(
        std::make_unique<ExternalSorter>(staging.ScratchDir(), indexes_[i].name, sortMemory));
  }
  file_.Write(HeaderLine(schema_));
  file_.Write("\r\n");
}

TableWriter::~TableWriter() = default;

void TableWriter::Write(std::string_view record) {
  line_.assign(record);
  line_.append(RecordTerminator());
  // Every producer (the builder, the generator) ends here: what the reader
  // could not read or a listing could not show is not written.
  splitter_.Split(line_, fileName_.c_str(), fields_);
  CheckFieldValues(schema_, fields_, ValueRules::kWritten, fileName_.c_str());
  std::uint64_t offset = file_.Offset();
  file_.Write(line_);
  if (file_.Offset() > kMaxDirectoryFileSize) {
    Fail(false, "%s would exceed 2 GiB", fileName_.c_str());
  }
  for (std::uint32_t i = 0; i < indexCount_; ++i) {
    IndexKey(indexes_[i], fields_, &key_);
    if (key_.size() > IndexSchema().FieldAt(index_field::kKey).maxLength) {
      Fail(false, "%s: key \"%s\" of %s is longer than %u bytes", fileName_.c_str(),
           key_.c_str(), indexes_[i].name, IndexSchema().FieldAt(index_field::kKey).maxLength);
    }
    indexRows_[i]->Add(key_, offset, std::string_view());
  }
  progress_.Tick();
}

void TableWriter::Finish() {
  file_.Close();
  staging_.NoteWritten(fileName_, progress_.Rows());
  progress_.Done();  // the index files' lines follow
  for (std::uint32_t i = 0; i < indexCount_; ++i) {
    ExternalSorter& rows = *indexRows_[i];
    rows.Finish();
    std::string indexFile = IndexFileName(indexes_[i].name);
    FileWriter out(staging_.PathOf(indexFile));
    out.Write(HeaderLine(IndexSchema()));
    out.Write("\r\n");
    Progress progress("writing", indexFile, rows.EntryCount());
    std::string line;
    while (rows.Next()) {
      line.assign(rows.Key());
      line += '\t';
      line += std::to_string(rows.Sequence());
      line += "\r\n";
      out.Write(line);
      progress.Tick();
    }
    out.Close();
    staging_.NoteWritten(indexFile, progress.Rows());
    indexRows_[i].reset();
  }
}
