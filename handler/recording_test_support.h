#ifndef ZOEKBAAK_HANDLER_RECORDING_TEST_SUPPORT_H_
#define ZOEKBAAK_HANDLER_RECORDING_TEST_SUPPORT_H_

// Helpers for tests that drive the recording handler (ZBrecording.so): a
// scratch directory, script files and the log read back as lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace handler_testing {

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& stem) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "zb_" + stem;
    if (test != nullptr) name += std::string("_") + test->test_suite_name() + "_" + test->name();
    // Only letters, digits and '_': the path goes into -I texts, where ','
    // and ';' separate parts.
    for (char& c : name) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!plain) c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The -I text for the recording handler with its log and script in dir.
inline std::string RecordingSpec(const ScratchDir& dir, const std::string& script) {
  WriteFile(dir.File("script.txt"), script);
  return "recording," + dir.File("log.txt") + "," + dir.File("script.txt");
}

}  // namespace handler_testing

#endif  // ZOEKBAAK_HANDLER_RECORDING_TEST_SUPPORT_H_
