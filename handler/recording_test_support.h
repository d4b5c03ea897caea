#ifndef ZOEKBAAK_HANDLER_RECORDING_TEST_SUPPORT_H_
#define ZOEKBAAK_HANDLER_RECORDING_TEST_SUPPORT_H_

// Helpers for tests that drive the recording handler (ZBrecording.so): script
// files and the log read back as lines.

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace handler_testing {

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The -I text for the recording handler with its log and script in dir.
inline std::string RecordingSpec(const ScratchDir& dir, const std::string& script) {
  WriteFileBytes(dir.File("script.txt"), script);
  return "recording," + dir.File("log.txt") + "," + dir.File("script.txt");
}

}  // namespace handler_testing

#endif  // ZOEKBAAK_HANDLER_RECORDING_TEST_SUPPORT_H_
