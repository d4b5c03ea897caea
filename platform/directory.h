#ifndef ZOEKBAAK_PLATFORM_DIRECTORY_H_
#define ZOEKBAAK_PLATFORM_DIRECTORY_H_

namespace platform {

// An open directory, held by its descriptor so that files can be opened
// relative to it: a directory renamed or replaced after it was opened is
// still the one whose files are found. The destructor closes it.
class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory at path. False when it cannot be opened (errno kept).
  // REQUIRES: not open.
  bool Open(const char* path);
  // Closes it; harmless when it is not open.
  void Close();
  bool IsOpen() const { return descriptor_ >= 0; }

 private:
  friend class File;
  int descriptor_ = -1;
};

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_DIRECTORY_H_
