#ifndef ZOEKBAAK_ZBTOOL_EXTERNAL_SORT_H_
#define ZOEKBAAK_ZBTOOL_EXTERNAL_SORT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Sorts entries of (key, sequence number, payload) by key as unsigned bytes
// (a key that is a prefix of another first), then by sequence number, within a
// fixed memory budget: entries are gathered in memory until the budget is
// used, each full batch is sorted and written to a run file in tempDir, and
// the runs are merged at the end. The run files are removed by Finish() once
// merged and, after an error, by the destructor.
//
// Use: Add() every entry, then Finish(), then Next() until it returns false.
class ExternalSorter {
 public:
  // REQUIRES: tempDir exists. memoryBudget is in bytes (at least 64 KiB is
  // used whatever is asked). name is used in the run files' names.
  ExternalSorter(std::string tempDir, std::string name, std::size_t memoryBudget);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // REQUIRES: key shorter than 64 KiB; Finish() not yet called.
  void Add(std::string_view key, std::uint64_t sequence, std::string_view payload);
  void Finish();
  // Moves to the next entry in order; false when all have been delivered.
  bool Next();
  std::string_view Key() const { return key_; }
  std::uint64_t Sequence() const { return sequence_; }
  std::string_view Payload() const { return payload_; }

  std::uint64_t EntryCount() const { return entryCount_; }
  std::size_t RunCount() const { return runPaths_.size(); }

 private:
  struct Entry {
    std::uint64_t prefix;  // first 8 key bytes, big-endian, zero padded
    std::uint64_t sequence;
    std::uint32_t offset;  // in arena_
    std::uint32_t payloadLength;
    std::uint16_t keyLength;
  };
  struct Run;

  bool Less(const Entry& a, const Entry& b) const;
  void SortBatch();
  // Makes room for one more entry of size bytes, growing or spilling.
  void MakeRoom(std::size_t size);
  void SpillBatch();
  void ReleaseBatch();
  void RemoveRuns();

  std::string tempDir_;
  std::string name_;
  std::size_t arenaCapacity_;  // the budget's limits
  std::size_t entryCapacity_;
  std::size_t arenaAllocated_ = 0;  // what is allocated now (grows to the limits)
  std::size_t entriesAllocated_ = 0;
  char* arena_ = nullptr;
  Entry* entries_ = nullptr;
  std::size_t arenaFill_ = 0;
  std::size_t entryFill_ = 0;
  std::uint64_t entryCount_ = 0;
  bool finished_ = false;

  std::vector<std::string> runPaths_;
  std::vector<std::unique_ptr<Run>> runs_;  // open while merging
  std::vector<std::size_t> heap_;  // indexes into runs_, smallest on top
  std::size_t memoryCursor_ = 0;  // next entry when nothing was spilled
  bool merging_ = false;
  bool mergeStarted_ = false;

  std::string_view key_;
  std::uint64_t sequence_ = 0;
  std::string_view payload_;
};

#endif  // ZOEKBAAK_ZBTOOL_EXTERNAL_SORT_H_
