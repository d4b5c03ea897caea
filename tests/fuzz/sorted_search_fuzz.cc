// The sorted search on arbitrary file contents and keys. It must end and stay
// inside its buffers (the sanitizers watch), and on a well-formed sorted file
// it must find what a scan finds: the first record with the key, loaded, and
// the file just after it. The first byte picks the table; the bytes up to
// the next byte 0 (at most 64) are the key; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fail.h"
#include "platform/folders.h"
#include "table/schemas.h"
#include "table/test_layout.h"
#include "textstore/parse_record.h"
#include "textstore/record_file.h"
#include "textstore/sorted_search.h"

namespace {

using storage_test::TestLayout;

// A scratch folder that is the current directory for the whole run.
void EnterScratchFolder() {
  static bool entered = false;
  if (entered) return;
  std::string path;
  if (!platform::MakePrivateDirectory(platform::TemporaryDirectory() + "/zb_sorted_search_fuzz_",
                                      &path)) {
    std::abort();
  }
  std::error_code error;
  std::filesystem::current_path(path, error);
  if (error) std::abort();
  entered = true;
}

struct ScanResult {
  bool wellFormed = false;  // every line a record, ending in CR LF, keys ascending
  bool found = false;
  std::vector<std::string> first;
  std::size_t after = 0;  // the offset just after the first match
};

// The file read line by line from its data start, as the scan reads it.
ScanResult Scan(TestLayout& l, const std::string& file, std::size_t dataStart, const char* value) {
  ScanResult result;
  if (file.size() > dataStart && (file.size() < 2 || file.compare(file.size() - 2, 2, "\r\n") != 0)) {
    return result;
  }
  std::string previous;
  bool havePrevious = false;
  for (std::size_t at = dataStart; at < file.size();) {
    std::size_t end = file.find('\n', at) + 1;
    std::string line = file.substr(at, end - at);
    try {
      ParseRecord(l.Layout(), line.data(), line.data() + line.size(), "f.txt");
    } catch (const FatalError&) {
      return result;
    }
    if (havePrevious && CompareKey(l.Layout(), previous.c_str(), 0) > 0) return result;
    previous = l.Layout().fieldText[0];
    havePrevious = true;
    if (!result.found && CompareKey(l.Layout(), value, 0) == 0) {
      result.found = true;
      result.first = l.Current();
      result.after = end;
    }
    at = end;
  }
  result.wellFormed = true;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  EnterScratchFolder();
  static SubscriberTable subscriber;
  static InfoTable info;
  static TownTable town;
  static IndexTable index;
  static const Table* tables[] = {&subscriber, &info, &town, &index};
  const Table& table = *tables[data[0] % 4];
  TestLayout l(table);

  std::size_t keyEnd = 1;
  while (keyEnd < size && keyEnd < 65 && data[keyEnd] != 0) ++keyEnd;
  std::string value(reinterpret_cast<const char*>(data + 1), keyEnd - 1);
  std::size_t fileStart = keyEnd < size ? keyEnd + 1 : size;
  std::string file(reinterpret_cast<const char*>(data + fileStart), size - fileStart);

  FILE* out = std::fopen("f.txt", "wb");
  if (out == nullptr) std::abort();
  if (!file.empty() && std::fwrite(file.data(), 1, file.size(), out) != file.size()) std::abort();
  if (std::fclose(out) != 0) std::abort();

  RecordFile records;
  if (!records.Open("f.txt")) std::abort();
  bool found = false;
  bool failed = false;
  std::int64_t dataStart = 0;
  try {
    dataStart = records.SkipHeader(l.Layout());
    found = SortedSearch(records, l.Layout(), 0, value.c_str());
  } catch (const FatalError&) {
    failed = true;
  }
  std::vector<std::string> loaded = l.Current();
  std::int64_t position = records.Tell();

  ScanResult scan = Scan(l, file, static_cast<std::size_t>(dataStart), value.c_str());
  if (!scan.wellFormed) return 0;
  if (failed || found != scan.found) __builtin_trap();
  if (found && (loaded != scan.first || position != static_cast<std::int64_t>(scan.after))) {
    __builtin_trap();
  }
  return 0;
}
