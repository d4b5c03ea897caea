#ifndef ZOEKBAAK_ZBTOOL_TEST_SUPPORT_H_
#define ZOEKBAAK_ZBTOOL_TEST_SUPPORT_H_

// Helpers for the directory tool's tests: scratch folders, whole-file reads
// and writes, and running the built executables.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace zbtest {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("zbtool-test-" + std::to_string(platform::ProcessId()) + "-" + name + "-" +
              std::to_string(++counter)))
                .string();
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The lines of a text, each without its LF (a CR before it is kept).
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command line with standard output and error captured.
inline RunResult Run(const std::string& commandLine, const ScratchDir& scratch) {
  std::string out = scratch / "run.out";
  std::string err = scratch / "run.err";
  std::string status = scratch / "run.status";
  std::string shell = commandLine + " >" + out + " 2>" + err + "; echo $? >" + status;
  RunResult result;
  result.status = std::system(shell.c_str()) == 0 ? std::atoi(ReadFile(status).c_str()) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

inline std::string Zbtool() { return std::string(ZB_BINARY_DIR) + "/zbtool"; }

const char* const kDirectoryFiles[] = {"subscriber.txt", "info.txt",     "street.txt",
                                       "town.txt",       "subphone.idx", "infphone.idx",
                                       "strnum.idx",     "strname.idx"};

// A small source directory: records out of order, with and without header
// lines, LF and CR LF line ends, numbers with leading zeros and plus signs,
// two streets of the same name and two subscribers sharing a number.
inline void WriteSmallSource(const std::string& dir) {
  WriteFile(dir + "/town.txt", "TownId\tTown\n20\tUtrecht\n010\tAmsterdam\n");
  WriteFile(dir + "/street.txt", "5\t20\tKerkstraat\r\n3\t10\tDam\n1\t20\tDam\n");
  WriteFile(dir + "/subscriber.txt",
            "7\t0201234567\t3\t10\t3\t12\tA\t1012AB\tJansen\tJ.\t\t\tt\t\t\n"
            "+2\t0301111111\t3\t20\t5\t0\t\t3511AA\tBerg\tA.B.\tvan den\t\tt\t\t\r\n"
            "0005\t0201234567\t3\t10\t3\t12\tA\t1012AB\tM\xFC" "ller\tK.\t\t\tt\t\t\n");
  WriteFile(dir + "/info.txt",
            "7\t2\t0612345678\t2\tmobiele telefoon\n"
            "7\t1\t0201234568\t3\tfax\n"
            "2\t1\t\t0\tna 18.00 uur\n");
}

}  // namespace zbtest

#endif  // ZOEKBAAK_ZBTOOL_TEST_SUPPORT_H_
