#include "cli/run_settings.h"

#include <cstddef>
#include <utility>

#include "base/fail.h"
#include "platform/executable_path.h"
#include "platform/output_file.h"
#include "search/directory_files.h"
#include "textstore/table_directories.h"

namespace {

// Raises when file is one of the directory's own files, in either place
// where a run looks for it, so that an output file never replaces them.
void RefuseDirectoryFile(const platform::OutputFile& file, const char* fileName) {
  DirectoryFiles files = ListDirectoryFiles();
  for (std::size_t i = 0; i < files.count; ++i) {
    const char* name = files.names[i];
    char path[platform::kPathCapacity];
    char second[platform::kPathCapacity];
    if ((platform::PathBesideExecutable(name, path, sizeof path) && file.IsSameFileAs(path)) ||
        (platform::JoinPath(SecondTableFolder(), name, second, sizeof second) &&
         file.IsSameFileAs(second))) {
      Fail(false, "Kan %s niet openen: dit is het gidsbestand %s", fileName, name);
    }
  }
}

// The stream, with fileName opened (created or emptied) as its file the first
// time. The name is forgotten before the attempt, so the file is tried once:
// after a failure, and after the stream was closed at the end of the run,
// fallback takes its place, as without a file.
OutputStream& OpenedOnce(OutputStream& stream, const char*& fileName, OutputStream& fallback) {
  if (fileName != nullptr) {
    const char* name = fileName;
    fileName = nullptr;
    platform::OutputFile file;
    if (!file.Open(name)) Fail(true, "Kan %s niet openen: ", name);
    RefuseDirectoryFile(file, name);
    if (!file.Truncate()) Fail(true, "Kan %s niet openen: ", name);
    stream.Close();
    stream.Attach(std::move(file), name);
  }
  return stream.HasFile() ? stream : fallback;
}

}  // namespace

OutputStream& RunSettings::Output() {
  return OpenedOnce(outputFile, outputFileName, OutputStream::StandardOutput());
}

OutputStream& RunSettings::Diagnostics() {
  return OpenedOnce(diagnosticsFile, diagnosticsFileName, OutputStream::StandardError());
}
