#include "zbtool/directory_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/fail.h"
#include "platform/fs.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kStagingName = ".zbtool-staging";
}  // namespace

StagingArea::StagingArea(const std::string& dest) : dest_(dest) {
  std::error_code error;
  if (!fs::exists(dest, error)) {
    // Only dest itself: a mistyped parent path is refused, not created.
    if (!fs::create_directory(dest, error) || error) {
      Fail(false, "Unable to create %s: %s", dest.c_str(), error.message().c_str());
    }
    createdDest_ = true;
  } else if (!fs::is_directory(dest, error)) {
    Fail(false, "%s is not a directory", dest.c_str());
  }
  staging_ = dest + "/" + kStagingName;
  scratch_ = staging_ + "/sort";
  fs::remove_all(staging_, error);
  if (!fs::create_directories(scratch_, error) || error) {
    Fail(false, "Unable to create %s: %s", scratch_.c_str(), error.message().c_str());
  }
}

StagingArea::~StagingArea() {
  if (committed_) return;
  std::error_code error;
  fs::remove_all(staging_, error);
  if (createdDest_) fs::remove(dest_, error);  // only removes an empty folder
}

void StagingArea::Commit() {
  std::error_code error;
  fs::remove_all(scratch_, error);
  for (const fs::directory_entry& entry : fs::directory_iterator(staging_, error)) {
    std::string target = dest_ + "/" + entry.path().filename().string();
    if (std::rename(entry.path().c_str(), target.c_str()) != 0) {
      Fail(true, "Unable to move %s into place: ", target.c_str());
    }
  }
  if (error) Fail(false, "Unable to list %s: %s", staging_.c_str(), error.message().c_str());
  committed_ = true;
  fs::remove_all(staging_, error);
}

Progress::Progress(std::string name, const char* what)
    : name_(std::move(name)), what_(what), shown_(platform::StandardErrorIsTerminal()) {}

Progress::~Progress() {
  if (shown_ && count_ >= 262144) {
    Show();
    std::fputc('\n', stderr);
  }
}

void Progress::Show() {
  std::fprintf(stderr, "\r%s: %s %llu", name_.c_str(), what_,
               static_cast<unsigned long long>(count_));
  std::fflush(stderr);
}

TableWriter::TableWriter(DirectoryTable table, const StagingArea& staging,
                         std::size_t sortMemory)
    : table_(table),
      schema_(SchemaOf(table)),
      staging_(staging),
      fileName_(TableFileName(table)),
      file_(staging.PathOf(fileName_)),
      progress_(fileName_, "written") {
  schema_.Indexes(&indexCount_, &indexes_);
  for (std::uint32_t i = 0; i < indexCount_; ++i) {
    indexRows_.push_back(
        std::make_unique<ExternalSorter>(staging.ScratchDir(), indexes_[i].name, sortMemory));
  }
  file_.Write(HeaderLine(schema_));
  file_.Write("\r\n");
}

TableWriter::~TableWriter() = default;

void TableWriter::Write(std::string_view record, const std::string_view* fields) {
  // The builder has checked its input already; this guards every other
  // producer (the generator) against writing what the reader cannot read.
  for (std::uint32_t i = 0; i < schema_.FieldCount(); ++i) {
    const FieldDef& field = schema_.FieldAt(i);
    if (fields[i].size() > field.maxLength ||
        (field.numeric != 0 && !IsCanonicalNumber(fields[i]))) {
      std::string text(fields[i]);
      Fail(false, "%s: invalid %s \"%s\" in a written record", fileName_.c_str(), field.name,
           text.c_str());
    }
  }
  std::uint64_t offset = file_.Offset();
  file_.Write(record);
  file_.Write("\r\n");
  if (file_.Offset() > kMaxDirectoryFileSize) {
    Fail(false, "%s would exceed 2 GiB", fileName_.c_str());
  }
  for (std::uint32_t i = 0; i < indexCount_; ++i) {
    IndexKey(indexes_[i], fields, &key_);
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
  for (std::uint32_t i = 0; i < indexCount_; ++i) {
    ExternalSorter& rows = *indexRows_[i];
    rows.Finish();
    std::string indexFile = IndexFileName(indexes_[i].name);
    FileWriter out(staging_.PathOf(indexFile));
    out.Write(HeaderLine(IndexSchema()));
    out.Write("\r\n");
    Progress progress(indexFile, "written");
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
    indexRows_[i].reset();
  }
}
