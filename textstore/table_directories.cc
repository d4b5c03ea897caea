#include "textstore/table_directories.h"

#include <cstring>
#include <new>

#include "base/fail.h"
#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/system_error.h"
#include "textstore/block_cache.h"
#include "textstore/sorted_search.h"

namespace {

// A set but empty ZOEKBAAK_DIR counts as unset, so callers need only test for nullptr.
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

TableFolders::TableFolders() {
  char path[platform::kPathCapacity];
  if (platform::PathBesideExecutable(".", path, sizeof path)) besideExecutable_.Open(path);
  // Neither failed open is reported here; Open checks IsOpen on each folder before using it.
  folder_.Open(SecondTableFolder());
}

TableFolders::TableFolders(const char* path, const char (*names)[kNameSize], std::size_t count)
    : oneFolder_(true) {
  if (!folder_.Open(path)) Fail(true, "Kan %s niet openen: ", path);
  for (std::size_t i = 0; i < count && heldCount_ < kMaxHeldFiles; ++i) {
    if (std::memchr(names[i], '\0', kNameSize) == nullptr) continue;
    Held& held = held_[heldCount_++];
    std::memcpy(held.name, names[i], kNameSize);
    if (held.file.OpenIn(folder_, held.name)) continue;
    held.errorCode = platform::LastErrorCode();
    // Out of descriptors (or memory), the file is there but not held: the
    // directory would answer without it (an index passed over, a scan for
    // as long as the object lives), so it is not made at all, and whoever
    // makes it tries again later.
    if (platform::IsShortOfResources(held.errorCode)) {
      Fail(true, "Kan %s/%s niet openen: ", path, held.name);
    }
  }
}

TableFolders::~TableFolders() {
  for (std::size_t i = 0; i < heldCount_; ++i) {
    KeptReads& kept = held_[i].kept;
    // The objects were placed in CheckedAlloc blocks, so each needs its destructor run first and
    // its block given back after.
    if (kept.cache != nullptr) {
      kept.cache->~BlockCache();
      FreeBlock(kept.cache);
    }
    if (kept.memo != nullptr) {
      kept.memo->~SortedSearchMemo();
      FreeBlock(kept.memo);
    }
  }
}

TableFolders::KeptReads* TableFolders::Kept(const char* fileName) const {
  if (!keepsCaches_) return nullptr;
  for (std::size_t i = 0; i < heldCount_; ++i) {
    const Held& held = held_[i];
    if (std::strcmp(held.name, fileName) != 0 || !held.file.IsOpen()) continue;
    KeptReads& kept = held.kept;
    // Each part is stored as soon as it exists, so that a failing
    // allocation leaves what the destructor frees.
    if (kept.cache == nullptr) kept.cache = new (CheckedAlloc(sizeof(BlockCache))) BlockCache;
    if (kept.memo == nullptr) {
      kept.memo = new (CheckedAlloc(sizeof(SortedSearchMemo))) SortedSearchMemo;
    }
    return &kept;
  }
  return nullptr;
}

bool TableFolders::Open(platform::File& file, const char* fileName) const {
  if (oneFolder_) {
    for (std::size_t i = 0; i < heldCount_; ++i) {
      const Held& held = held_[i];
      if (std::strcmp(held.name, fileName) != 0) continue;
      if (!held.file.IsOpen()) {
        // Puts back the code from construction, so the caller's message gives the reason this file
        // failed then.
        platform::SetLastErrorCode(held.errorCode);
        return false;
      }
      file.Share(held.file);
      return true;
    }
    return file.OpenIn(folder_, fileName);
  }
  if (besideExecutable_.IsOpen() && file.OpenIn(besideExecutable_, fileName)) return true;
  if (folder_.IsOpen()) return file.OpenIn(folder_, fileName);
  // A current folder that could not be opened is still tried by name; a
  // named one that could not be opened gives its own error.
  if (TableFolderFromEnvironment()) return false;
  return file.Open(fileName);
}

bool TableFolders::NamesTwoFolders() const { return !oneFolder_ && TableFolderFromEnvironment(); }
