/*
 * Checks executable paths, path joins, folder handles, folder locks, mount points and error texts
 * against the real system. The executable tests rely on ZB_BINARY_DIR and on the binary being
 * called zoekbaak_tests, so they must follow a change of either. Tests that need folders make a
 * root under the temporary directory, with a random number in its name to keep runs apart, and
 * remove it as their last step. The error tests first set errno or note a loader text, then take
 * the error and compare its description.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/folders.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "platform/system_error.h"

namespace {

TEST(ExecutablePath, NamesTheRunningBinary) {
  char buffer[4096];
  ASSERT_TRUE(platform::ExecutablePath(buffer, sizeof buffer));
  std::string path = buffer;
  EXPECT_EQ(path.front(), platform::kPathSeparator);
  EXPECT_EQ(std::filesystem::path(path).filename(), "zoekbaak_tests");
  // equivalent compares the files themselves, so a build folder reached through a symbolic link
  // still passes.
  EXPECT_TRUE(std::filesystem::equivalent(path, ZB_BINARY_DIR "/zoekbaak_tests"));
}

TEST(ExecutablePath, TooSmallBufferGivesNoPath) {
  char full[4096];
  ASSERT_TRUE(platform::ExecutablePath(full, sizeof full));
  std::size_t length = std::strlen(full);
  char exact[4096];
  // strlen leaves out the closing zero, so length + 1 is the smallest size that fits and length is
  // one byte short.
  EXPECT_TRUE(platform::ExecutablePath(exact, length + 1));
  EXPECT_STREQ(exact, full);
  char small[4096];
  EXPECT_FALSE(platform::ExecutablePath(small, length));  // no room for the zero
  EXPECT_FALSE(platform::ExecutablePath(small, 0));
}

TEST(PathBesideExecutable, JoinsTheExecutablesFolderWithTheName) {
  char path[platform::kPathCapacity];
  ASSERT_TRUE(platform::PathBesideExecutable("town.txt", path, sizeof path));
  // Unlike equivalent, this compares the spelling of the paths, so ZB_BINARY_DIR must be written
  // the way the executable's folder is reported.
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(ZB_BINARY_DIR) / "town.txt");
  std::size_t length = std::strlen(path);
  EXPECT_TRUE(platform::PathBesideExecutable("town.txt", path, length + 1));
  EXPECT_FALSE(platform::PathBesideExecutable("town.txt", path, length));  // no room for the zero
  // A name longer than the old 260-byte joins still gets its path.
  std::string longName(300, 'n');
  // 300 characters exceed the usual Linux limit of 255 bytes for one name, so the join has to
  // succeed without such a file existing.
  ASSERT_TRUE(platform::PathBesideExecutable(longName.c_str(), path, sizeof path));
  EXPECT_EQ(std::filesystem::path(path).filename(), longName);
}

TEST(JoinPath, OneSeparatorBetweenTheFolderAndTheName) {
  struct Case {
    const char* directory;
    const char* fileName;
    const char* path;  // nullptr: the buffer join refuses (the string join gives the name)
  };
  // The cases cover a folder without a closing separator, one that has it, the root, a name with a
  // folder of its own, and an empty folder, where the two joins differ.
  const Case kCases[] = {
      {"/srv/gids", "town.txt", "/srv/gids/town.txt"},
      {"/srv/gids/", "town.txt", "/srv/gids/town.txt"},
      {"/", "town.txt", "/town.txt"},
      {"gids", "sub/town.txt", "gids/sub/town.txt"},
      {"", "town.txt", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    char buffer[platform::kPathCapacity];
    const bool joined = platform::JoinPath(c.directory, c.fileName, buffer, sizeof buffer);
    EXPECT_EQ(joined, c.path != nullptr);
    if (c.path != nullptr) {
      EXPECT_STREQ(buffer, c.path);
    }
    EXPECT_EQ(platform::JoinPath(std::string(c.directory), std::string(c.fileName)),
              c.path != nullptr ? c.path : c.fileName);
  }
  // 9 characters of folder, 1 separator, 8 of name and the zero make 19, so a size of 18 must be
  // refused.
  char small[19];  // "/srv/gids/town.txt" and its zero need 19 bytes
  EXPECT_TRUE(platform::JoinPath("/srv/gids", "town.txt", small, sizeof small));
  EXPECT_FALSE(platform::JoinPath("/srv/gids", "town.txt", small, sizeof small - 1));
}

// A file opened in a Directory comes from the folder that was opened, even
// after that folder has been swapped for another by renames.
TEST(Directory, FilesComeFromTheFolderOpenedEvenAfterItIsRenamedAway) {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("zb_directory_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(root / "data");
  std::filesystem::create_directories(root / "data.new");
  std::ofstream(root / "data" / "f.txt") << "old";
  std::ofstream(root / "data.new" / "f.txt") << "new";
  {
    platform::Directory folder;
    ASSERT_TRUE(folder.Open((root / "data").c_str()));
    // The old folder has to leave the name first: a rename onto a folder that still holds files
    // fails.
    std::filesystem::rename(root / "data", root / "data.old");
    std::filesystem::rename(root / "data.new", root / "data");
    platform::File file;
    ASSERT_TRUE(file.OpenIn(folder, "f.txt"));
    char bytes[8] = {};
    // Eight bytes are asked for but the file holds three, so the read ends short. The zeros
    // already in the buffer then terminate the text for the comparison below.
    EXPECT_EQ(file.ReadAt(bytes, sizeof bytes, 0), 3);
    EXPECT_STREQ(bytes, "old");
    platform::File missing;
    EXPECT_FALSE(missing.OpenIn(folder, "absent.txt"));
    EXPECT_EQ(errno, ENOENT);
  }
  platform::Directory none;
  EXPECT_FALSE(none.Open((root / "nowhere").c_str()));
  std::filesystem::remove_all(root);
}

// A folder lock excludes every other holder, this process's other locks
// included (each lock is its own open folder), until it is released; it
// stays with the folder it was taken on when that is renamed away.
TEST(FolderLock, ExcludesOtherHoldersUntilReleased) {
  using Outcome = platform::FolderLock::Outcome;
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("zb_lock_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(root / "a");
  const std::string a = (root / "a").string();
  platform::FolderLock first;
  platform::FolderLock second;
  EXPECT_EQ(first.TryLock(a), Outcome::kLocked);
  EXPECT_TRUE(first.IsAt(a));
  EXPECT_EQ(second.TryLock(a), Outcome::kHeldElsewhere);
  // The path is right, but a refused TryLock stores no descriptor, so second has nothing to
  // compare.
  EXPECT_FALSE(second.IsAt(a));
  first.Release();
  EXPECT_EQ(second.TryLock(a), Outcome::kLocked);
  // A rename keeps the device and inode, so the lock moves along to b, while the new folder a has
  // another inode.
  std::filesystem::rename(root / "a", root / "b");
  std::filesystem::create_directories(root / "a");
  EXPECT_FALSE(second.IsAt(a));  // another folder under the name now
  EXPECT_TRUE(second.IsAt((root / "b").string()));
  // The refusal leaves first without a lock, so it may call TryLock again on the next line.
  EXPECT_EQ(first.TryLock((root / "b").string()), Outcome::kHeldElsewhere);
  EXPECT_EQ(first.TryLock((root / "absent").string()), Outcome::kUnavailable);
  std::filesystem::remove_all(root);
}

TEST(IsMountPoint, TellsFileSystemRootsFromOtherFolders) {
  // The root is recognised by having the same inode as its parent, /proc by a device that differs
  // from its parent's.
  EXPECT_TRUE(platform::IsMountPoint("/"));
  EXPECT_TRUE(platform::IsMountPoint("/proc"));  // procfs, on every Linux machine
  // A symbolic link to a process's folder: stat follows it, and both that folder and its parent
  // lie on procfs.
  EXPECT_FALSE(platform::IsMountPoint("/proc/self"));
  EXPECT_FALSE(platform::IsMountPoint("/nonexistent/zb"));
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("zb_mount_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(root);
  // A fresh subfolder is used because the temporary directory may itself be a mount.
  EXPECT_FALSE(platform::IsMountPoint(root.string()));
  std::filesystem::remove_all(root);
}

TEST(SystemError, DescribesErrnoCodes) {
  struct Case {
    int code;
    const char* text;
  };
  // These are the C library's English texts, so the test expects messages that are not translated.
  const Case kCases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EISDIR, "Is a directory"},
      {ENAMETOOLONG, "File name too long"},
  };
  for (const Case& c : kCases) {
    errno = c.code;
    platform::LastError error = platform::TakeLastError();
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.loaderText, nullptr);
    EXPECT_STREQ(platform::DescribeError(error), c.text);
  }
  // No errno has this value. Only the number is looked for, as the words around it may differ
  // between C libraries.
  platform::LastError unknown{98765, nullptr};
  std::string text = platform::DescribeError(unknown);
  EXPECT_NE(text.find("98765"), std::string::npos) << text;
}

TEST(SystemError, LoaderTextTakesPrecedenceOnce) {
  platform::NoteLoaderError("libZBx.so: cannot open shared object file");
  // Set once for both takes: the loader text hides it the first time, and it must still be there
  // for the second.
  errno = ENOENT;
  platform::LastError first = platform::TakeLastError();
  EXPECT_STREQ(platform::DescribeError(first), "libZBx.so: cannot open shared object file");
  platform::LastError second = platform::TakeLastError();
  EXPECT_STREQ(platform::DescribeError(second), "No such file or directory");

  // dlerror may return null, so a null text must still count as a loader error and not fall back
  // to errno.
  platform::NoteLoaderError(nullptr);
  EXPECT_STREQ(platform::DescribeError(platform::TakeLastError()),
               "unknown dynamic loader error");

  // A loader text longer than its buffer is kept cut, terminated.
  std::string huge(5000, 'L');
  platform::NoteLoaderError(huge.c_str());
  std::string kept = platform::DescribeError(platform::TakeLastError());
  // The buffer's size is not fixed here: from 1 to 4999 characters pass, as long as they are the
  // start of the text.
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), huge.size());
  EXPECT_EQ(kept, huge.substr(0, kept.size()));
}

}  // namespace
