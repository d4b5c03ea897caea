#ifndef ZOEKBAAK_ZBTOOL_TEST_SUPPORT_H_
#define ZOEKBAAK_ZBTOOL_TEST_SUPPORT_H_

// Helpers for the directory tool's tests, on top of the shared ones (scratch
// folders, whole-file reads and writes, running a command).

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace zbtest {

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

// An empty stream for a test's report, removed when closed. Not
// std::tmpfile(): the Windows C library names its files \t1, \t2, ... in the
// drive's root, counted per process, so test programs run side by side take
// each other's names and one of them gets no file.
inline std::FILE* TemporaryStream() {
#ifdef _WIN32
  std::random_device random;
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zb-report-" + std::to_string(random()) + "-" + std::to_string(random()));
  // "D": the file is deleted when the stream is closed.
  return std::fopen(path.string().c_str(), "w+bD");
#else
  return std::tmpfile();
#endif
}

inline std::string Zbtool() { return std::string(ZB_BINARY_DIR) + "/zbtool"; }

const char* const kDirectoryFiles[] = {"subscriber.txt", "info.txt",     "street.txt",
                                       "town.txt",       "subphone.idx", "infphone.idx",
                                       "strnum.idx",     "strname.idx",  "subname.idx"};

// A small source directory: records out of order, with and without header
// lines, LF and CR LF line ends, numbers with leading zeros and plus signs,
// two streets of the same name and two subscribers sharing a number.
inline void WriteSmallSource(const std::string& dir) {
  WriteFileBytes(dir + "/town.txt", "TownId\tTown\n20\tUtrecht\n010\tAmsterdam\n");
  WriteFileBytes(dir + "/street.txt", "5\t20\tKerkstraat\r\n3\t10\tDam\n1\t20\tDam\n");
  WriteFileBytes(dir + "/subscriber.txt",
                 "7\t0201234567\t3\t10\t3\t12\tA\t1012AB\tJansen\tJ.\t\t\tt\t\t\n"
                 "+2\t0301111111\t3\t20\t5\t0\t\t3511AA\tBerg\tA.B.\tvan den\t\tt\t\t\r\n"
                 "0005\t0201234567\t3\t10\t3\t12\tA\t1012AB\tM\xFC" "ller\tK.\t\t\tt\t\t\n");
  WriteFileBytes(dir + "/info.txt",
                 "7\t2\t0612345678\t2\tmobiele telefoon\n"
                 "7\t1\t0201234568\t3\tfax\n"
                 "2\t1\t\t0\tna 18.00 uur\n");
}

}  // namespace zbtest

#endif  // ZOEKBAAK_ZBTOOL_TEST_SUPPORT_H_
