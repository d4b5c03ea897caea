// The Win32 side of the platform layer, where it differs from the POSIX one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/executable_path.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/output_file.h"
#include "platform/system_error.h"

namespace {

// A folder of its own for each test, removed with its contents at the end. Declare it before the
// files opened in it: locals are destroyed in reverse order, and on Windows an open file can block
// the removal.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("zb_win32_" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

TEST(Win32Paths, ExecutableAndJoinsAcceptBothSeparators) {
  char path[platform::kPathCapacity];
  ASSERT_TRUE(platform::ExecutablePath(path, sizeof path));
  EXPECT_EQ(std::filesystem::path(path).filename(), "zoekbaak_tests.exe");
  ASSERT_TRUE(platform::PathBesideExecutable("town.txt", path, sizeof path));
  // The first comparison is of spelling alone; equivalent() then asks the file system, for two
  // spellings of one folder.
  EXPECT_TRUE(std::filesystem::path(path).parent_path() ==
              std::filesystem::path(ZB_BINARY_DIR).make_preferred() ||
              std::filesystem::equivalent(std::filesystem::path(path).parent_path(), ZB_BINARY_DIR))
      << path;

  struct Case {
    const char* directory;
    const char* joined;
  };
  // A backslash is added only where the directory does not already end in a separator; separators
  // already there keep their form.
  const Case kCases[] = {
      {"C:\\data", "C:\\data\\town.txt"},
      {"C:\\data\\", "C:\\data\\town.txt"},
      {"C:/data/", "C:/data/town.txt"},  // a '/' at the end is a separator too
      {"data", "data\\town.txt"},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(platform::JoinPath(c.directory, "town.txt", path, sizeof path)) << c.directory;
    EXPECT_STREQ(path, c.joined);
  }
  // An empty directory is refused, not taken as the current one.
  EXPECT_FALSE(platform::JoinPath("", "town.txt", path, sizeof path));
}

TEST(Win32Files, ReadsArePositionedAndFoldersFailAtTheFirstRead) {
  ScratchFolder folder;
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened below.
  std::ofstream(folder.File("f.txt"), std::ios::binary) << "ab\r\ncd\n";
  platform::File file;
  ASSERT_TRUE(file.Open(folder.File("f.txt").c_str()));
  EXPECT_EQ(file.Size(), 7);
  char bytes[16] = {};
  // Three bytes from offset 4, just past "ab\r\n".
  EXPECT_EQ(file.ReadAt(bytes, 3, 4), 3);
  EXPECT_EQ(std::string(bytes, 3), "cd\n");
  EXPECT_EQ(file.ReadAt(bytes, 16, 0), 7);  // fewer only at the end
  EXPECT_EQ(std::string(bytes, 7), "ab\r\ncd\n");
  // At the end (7), past it (1000) and before the start (-1), a read gives 0 bytes, not the -1 of
  // an error.
  EXPECT_EQ(file.ReadAt(bytes, 4, 7), 0);
  EXPECT_EQ(file.ReadAt(bytes, 4, 1000), 0);
  EXPECT_EQ(file.ReadAt(bytes, 4, -1), 0);

  platform::File missing;
  EXPECT_FALSE(missing.Open(folder.File("absent.txt").c_str()));
  EXPECT_EQ(errno, ENOENT);

  std::filesystem::create_directory(folder.File("sub"));
  platform::File sub;
  // Opening a folder succeeds; the error comes only with the first read, as EISDIR.
  ASSERT_TRUE(sub.Open(folder.File("sub").c_str()));
  EXPECT_EQ(sub.ReadAt(bytes, 4, 0), -1);
  EXPECT_EQ(errno, EISDIR);
}

TEST(Win32Files, OutputIsWrittenInBinaryModeAndTruncatedOnRequest) {
  ScratchFolder folder;
  std::string path = folder.File("out.txt");
  // 26 bytes, more than the 5 written below: without Truncate() the last 21 would remain after
  // them.
  std::ofstream(path, std::ios::binary) << "old content that is longer";
  platform::OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  EXPECT_TRUE(out.IsSameFileAs(path.c_str()));
  // other.txt does not exist, which counts as a different file, not as an error.
  EXPECT_FALSE(out.IsSameFileAs(folder.File("other.txt").c_str()));
  ASSERT_TRUE(out.Truncate());
  ASSERT_TRUE(out.Write("a\nb\r\n", 5));
  ASSERT_TRUE(out.Close());
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "a\nb\r\n");  // no LF became CR LF
}

TEST(Win32Loader, FailuresCarryTheSystemsTextAndTheName) {
  platform::Library library;
  EXPECT_FALSE(library.Open("ZBabsent_win32.dll"));
  std::string text = platform::DescribeError(platform::TakeLastError());
  // rfind from position 0 can match only at the start, so this checks that the text begins with
  // the name. The next check wants something after that prefix, and the last one no line end from
  // the system's message.
  EXPECT_EQ(text.rfind("ZBabsent_win32.dll: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::strlen("ZBabsent_win32.dll: ")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_FALSE(platform::LibraryIsLoaded("ZBabsent_win32.dll"));
}

TEST(Win32SystemError, KnownAndUnknownCodes) {
  // With no loader text, DescribeError takes the C runtime's text for the code.
  platform::LastError missing{ENOENT, nullptr};
  EXPECT_STREQ(platform::DescribeError(missing), "No such file or directory");
  platform::LastError unknown{98765, nullptr};
  std::string text = platform::DescribeError(unknown);
  // The runtime's text for an unknown code lacks the number, so DescribeError has to add it.
  EXPECT_NE(text.find("98765"), std::string::npos) << text;
}

}  // namespace
