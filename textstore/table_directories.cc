#include "textstore/table_directories.h"

#include "platform/executable_path.h"
#include "platform/environment.h"

namespace {

struct Held {
  platform::Directory besideExecutable;
  platform::Directory current;
  unsigned holds = 0;
};

Held& Folders() {
  static Held held;
  return held;
}

const char* NamedFolder() {
  static const char* const named = [] {
    const char* value = platform::EnvironmentValue("ZOEKBAAK_DIR");
    return value != nullptr && value[0] != '\0' ? value : nullptr;
  }();
  return named;
}

}  // namespace

const char* SecondTableFolder() {
  const char* named = NamedFolder();
  return named != nullptr ? named : ".";
}

bool TableFolderFromEnvironment() { return NamedFolder() != nullptr; }

TableDirectories::TableDirectories() {
  Held& held = Folders();
  if (held.holds++ > 0) return;
  char path[platform::kPathCapacity];
  if (platform::PathBesideExecutable(".", path, sizeof path)) held.besideExecutable.Open(path);
  held.current.Open(SecondTableFolder());
}

TableDirectories::~TableDirectories() {
  Held& held = Folders();
  if (--held.holds > 0) return;
  held.besideExecutable.Close();
  held.current.Close();
}

bool TableDirectories::Open(platform::File& file, const char* fileName) const {
  const Held& held = Folders();
  if (held.besideExecutable.IsOpen() && file.OpenIn(held.besideExecutable, fileName)) return true;
  if (held.current.IsOpen()) return file.OpenIn(held.current, fileName);
  // A current folder that could not be opened is still tried by name; a
  // named one that could not be opened gives its own error.
  if (TableFolderFromEnvironment()) return false;
  return file.Open(fileName);
}
