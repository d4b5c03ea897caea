// zb_fault_run: the program entry with one injected fault, for the
// fault-injection loops of the test suite.
//
//     zb_fault_run alloc N [zoekbaak arguments ...]
//     zb_fault_run read N [zoekbaak arguments ...]
//
// "alloc N" makes the N-th allocation of the run fail, counting every
// CheckedAlloc, every operator new (the C++ library's and the handler
// library's, which binds to this program's exported operator new) and every
// allocation by SQLite (its allocator is routed through the seam before it
// starts). Allocations that go to malloc directly (stdio buffers, the dynamic
// loader, the handler's malloc of its path) are not counted.
// "read N" makes the N-th read through the platform layer fail with EIO.
// N = 0 injects nothing.
//
// The exit status is the program's (0 or 1), except that a run which
// completed although its fault was injected (an absorbed failure) exits with
// 3; a run whose fault never came (the run needed fewer than N) exits with
// the program's status, so the loops know when to stop.

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fail.h"
#include "cli/program.h"
#include "platform/fault_injection.h"

namespace {

constexpr int kAbsorbedStatus = 3;
constexpr int kUsageStatus = 2;

void* CountedMalloc(std::size_t size) {
  if (AllocationFaultDue()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// SQLite's allocator: each block carries its size in front, which xSize needs.
constexpr std::size_t kHeader = 8;

void* SqliteMalloc(int size) {
  auto* block = static_cast<unsigned char*>(CountedMalloc(static_cast<std::size_t>(size) + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void SqliteFree(void* p) {
  if (p != nullptr) std::free(static_cast<unsigned char*>(p) - kHeader);
}

int SqliteSize(void* p) {
  int size;
  std::memcpy(&size, static_cast<unsigned char*>(p) - kHeader, sizeof size);
  return size;
}

void* SqliteRealloc(void* p, int size) {
  if (AllocationFaultDue()) return nullptr;
  auto* block = static_cast<unsigned char*>(
      std::realloc(static_cast<unsigned char*>(p) - kHeader, static_cast<std::size_t>(size) + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

int SqliteRoundup(int size) { return (size + 7) & ~7; }
int SqliteInit(void*) { return SQLITE_OK; }
void SqliteShutdown(void*) {}

bool ParseCount(const char* text, std::size_t& count) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  count = static_cast<std::size_t>(value);
  return true;
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = CountedMalloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedMalloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedMalloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

int main(int argc, char** argv) {
  std::size_t count = 0;
  bool alloc = argc >= 3 && std::strcmp(argv[1], "alloc") == 0;
  bool read = argc >= 3 && std::strcmp(argv[1], "read") == 0;
  if (!(alloc || read) || !ParseCount(argv[2], count)) {
    std::fprintf(stderr, "usage: zb_fault_run alloc|read N [argument ...]\n");
    return kUsageStatus;
  }
  static const sqlite3_mem_methods kSqliteMemory = {
      SqliteMalloc, SqliteFree, SqliteRealloc, SqliteSize, SqliteRoundup,
      SqliteInit,   SqliteShutdown, nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kSqliteMemory) != SQLITE_OK) {
    std::fprintf(stderr, "zb_fault_run: SQLite's allocator cannot be replaced\n");
    return kUsageStatus;
  }

  if (alloc) FailAllocationAfter(count);
  if (read) platform::FailReadAfter(count, EIO);
  argv[2] = argv[0];
  int status = ProgramEntry(argc - 2, argv + 2);
  bool injected = count > 0 && !(alloc ? AllocationFaultPending() : platform::ReadFaultPending());
  FailAllocationAfter(0);
  platform::FailReadAfter(0, 0);
  return injected && status == 0 ? kAbsorbedStatus : status;
}
