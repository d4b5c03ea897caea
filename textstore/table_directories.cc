#include "textstore/table_directories.h"

#include "platform/executable_path.h"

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

}  // namespace

TableDirectories::TableDirectories() {
  Held& held = Folders();
  if (held.holds++ > 0) return;
  char path[platform::kPathCapacity];
  if (platform::PathBesideExecutable(".", path, sizeof path)) held.besideExecutable.Open(path);
  held.current.Open(".");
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
  // A current folder that could not be opened is still tried by name.
  if (held.current.IsOpen()) return file.OpenIn(held.current, fileName);
  return file.Open(fileName);
}
