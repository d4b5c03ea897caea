#ifndef ZOEKBAAK_TABLE_STORAGE_TEST_SUPPORT_H_
#define ZOEKBAAK_TABLE_STORAGE_TEST_SUPPORT_H_

// Helpers for tests that read table files: a scratch directory that is the
// current directory while it lives, and the table-file format written out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/fail.h"
#include "table/table.h"
#include "table/test_layout.h"
#include "textstore/record_layout.h"

namespace storage_test {

// A fresh directory under the system's temporary directory; the current
// directory while the object lives. Removed with its files afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::random_device seed;
    for (int attempt = 0;; ++attempt) {
      path_ = std::filesystem::temp_directory_path() /
              ("zb_storage_" + std::to_string(seed()) + "_" + std::to_string(attempt));
      if (std::filesystem::create_directory(path_)) break;
    }
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes the file name (relative to this directory) with exactly bytes.
  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

using Record = std::vector<std::string>;

// One record line: the fields joined by TAB, then CR LF.
inline std::string Line(const Record& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line + "\r\n";
}

inline std::string Lines(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) text += Line(r);
  return text;
}

// Runs body, which must raise a FatalError, and returns its message.
template <typename Body>
std::string FatalMessage(Body body) {
  try {
    body();
  } catch (const FatalError& error) {
    return error.Text();
  }
  return "(no error raised)";
}

// Every record the table delivers from its current filters, as texts.
inline std::vector<Record> ReadAll(Table& table) {
  std::vector<Record> records;
  while (table.Next()) {
    Record r;
    for (std::uint32_t i = 0; i < table.FieldCount(); ++i) r.push_back(table.FieldText(i));
    records.push_back(r);
  }
  return records;
}

}  // namespace storage_test

#endif  // ZOEKBAAK_TABLE_STORAGE_TEST_SUPPORT_H_
