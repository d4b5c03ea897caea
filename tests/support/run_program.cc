/*
 * Runs shell commands for tests and manages their scratch files. RunProgram redirects both output
 * streams to fresh temporary files, then reads these back once the shell has ended. Capture files
 * and scratch directories get their names from one generator.
 */
#include "support/run_program.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/process.h"

namespace {

// A fresh name in the temporary directory; random so that parallel test
// processes do not collide.
std::filesystem::path UniqueTempPath(const char* stem) {
  static std::atomic<unsigned> counter{0};
  // Drawn once per process; the counter tells names within the process apart.
  static const unsigned long long salt = std::random_device{}();
  std::string name = std::string(stem) + "-" + std::to_string(salt) + "-" +
                     std::to_string(counter.fetch_add(1));
  return std::filesystem::temp_directory_path() / name;
}

}  // namespace

ScratchDir::ScratchDir() : path_(UniqueTempPath("zb-scratch").string()) {
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped one and reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

ProgramResult RunProgram(const std::string& commandLine, const std::string& workDir) {
  std::filesystem::path outPath = UniqueTempPath("zb-out");
  std::filesystem::path errPath = UniqueTempPath("zb-err");
  std::string shellText;
  // If cd fails, && skips the command and its redirections, so out and err come back empty.
  if (!workDir.empty()) shellText += "cd " + ShellQuote(workDir) + " && ";
  // The braces make the redirections cover a whole list such as a; b, and the newline ends
  // commandLine even after a trailing # comment.
  shellText += "{ " + commandLine + "\n} </dev/null >" + ShellQuote(outPath.string()) + " 2>" +
               ShellQuote(errPath.string());

  ProgramResult result;
  result.exitStatus = platform::RunCommand(shellText.c_str());
  result.out = ReadFileBytes(outPath.string());
  result.err = ReadFileBytes(errPath.string());
  std::error_code ignored;
  std::filesystem::remove(outPath, ignored);
  std::filesystem::remove(errPath, ignored);
  return result;
}
