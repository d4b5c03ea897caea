#ifndef ZOEKBAAK_TESTS_SUPPORT_RUN_PROGRAM_H_
#define ZOEKBAAK_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <string>

// What a finished command left behind. exitStatus is the command's exit
// status (0..255), or -1 when it did not exit normally (killed by a signal,
// or the shell could not be started).
struct ProgramResult {
  int exitStatus = -1;
  std::string out;  // everything written to standard output, byte for byte
  std::string err;  // everything written to standard error, byte for byte
};

// Runs commandLine through the shell (std::system) in workDir (the current
// directory when empty), with standard input from /dev/null, and captures both
// output streams through temporary files that are removed afterwards. The
// command line is shell text: quote arguments with ShellQuote.
ProgramResult RunProgram(const std::string& commandLine, const std::string& workDir = "");

// text as one single-quoted shell word, safe for any bytes except NUL.
std::string ShellQuote(const std::string& text);

// The whole content of a file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Writes bytes to path, replacing the file. Returns false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif  // ZOEKBAAK_TESTS_SUPPORT_RUN_PROGRAM_H_
