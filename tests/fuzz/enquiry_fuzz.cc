// A whole enquiry on a directory whose files are mutated: the input is split
// at each kFileSeparator into the eight table and index files of a scratch
// directory (missing parts are empty files), and the program entry runs on it
// with a name search, a number search with the info pass, the full scan, and
// the searches that read the towns, the streets' name index and the remarks
// before their pass, each in every output format. Every run must end with status 0 or 1 (one
// error line), never crash, read outside a buffer or hang.
//
// The listings go to /dev/null; run with -close_fd_mask=2 to keep the error
// lines off the terminal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program.h"

namespace {

// Between two files; the seeds are the fixture files joined with it.
constexpr std::string_view kFileSeparator = "\n=====\n";

const char* const kFiles[] = {"subscriber.txt", "info.txt",     "street.txt", "town.txt",
                              "subphone.idx",   "infphone.idx", "strnum.idx", "strname.idx"};

const std::vector<std::vector<std::string>> kSearches = {
    {"-n", "Jansen", "-i"},
    {"-t", "0201234567", "-i"},
    {"-i"},
    {"-s", "Ke", "-i"},
    {"-w", "am", "-g", "a", "-d", "n", "-b", "J"},
};
const char* const kFormats[] = {nullptr, "-,", "-,,", "-,h", "-,X", "-,j", "-,v"};

void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) std::abort();
}

int Run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ProgramEntry(static_cast<int>(words.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                  ("zb-fuzz-enquiry-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* name : kFiles) {
    std::size_t end = rest.find(kFileSeparator);
    WriteFile(name, rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kFileSeparator.size());
  }
  for (const std::vector<std::string>& search : kSearches) {
    for (const char* format : kFormats) {
      std::vector<std::string> words = {"zoekbaak"};
      if (format != nullptr) words.push_back(format);
      words.insert(words.end(), search.begin(), search.end());
      int status = Run(words);
      if (status != 0 && status != 1) std::abort();
    }
  }
  std::fflush(stdout);
  return 0;
}
