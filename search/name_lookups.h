#ifndef ZOEKBAAK_SEARCH_NAME_LOOKUPS_H_
#define ZOEKBAAK_SEARCH_NAME_LOOKUPS_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "output/listing_values.h"

class SharedNameLookups;
class StreetTable;
class TownTable;

// The street and town names of a run's listings: a street by TownId and
// StreetId, a town by TownId. The tables do not change during a run, so an
// answer, found or not found, is remembered and given again without a read.
// A lookup that raises an error (a read error, a malformed record) remembers
// nothing, so the same lookup later reads again and raises it again.
//
// Memory is bounded: each kind's table of answers and block of names start
// small at its first lookup and double as they fill, up to limits taken from
// its text file then (room for every record of a file of that size, within
// SlotCountFor's limits, and names as long as the file, at most
// kMaxNameBytes), so a run that looks up few names holds little. When either
// is full at its limit, every answer is forgotten and the memo fills again.
class NameLookups {
 public:
  static constexpr std::uint32_t kMinSlots = 1024;
  static constexpr std::uint32_t kMaxSlots = 131072;
  static constexpr std::size_t kMaxNameBytes = 2 * 1024 * 1024;

  NameLookups(StreetTable& street, TownTable& town) : street_(street), town_(town) {}
  // Lookups answered by shared (which several threads' lookups may use at
  // once) instead of tables and memos of their own.
  explicit NameLookups(SharedNameLookups& shared);
  ~NameLookups();
  NameLookups(const NameLookups&) = delete;
  NameLookups& operator=(const NameLookups&) = delete;

  // The name of the street with these ids into destination, the empty text
  // when the street table has none. A lookup not remembered filters the
  // street table on TownId, then StreetId, and takes its first record.
  void Street(std::int32_t townId, std::int32_t streetId, char (&destination)[kStreetSize]);
  // The name of the town with townId, the empty text when there is none.
  void Town(std::int32_t townId, char (&destination)[kTownSize]);

  // The most slots of the table of answers for a text file of fileSize bytes: a
  // power of two in [kMinSlots, kMaxSlots], which the records of such a file
  // (at 16 bytes or more each) fill to at most three quarters.
  static std::uint32_t SlotCountFor(std::int64_t fileSize);

 private:
  class Memo;

  StreetTable& street_;
  TownTable& town_;
  Memo* streets_ = nullptr;  // made at the first lookup of each kind
  Memo* towns_ = nullptr;
  SharedNameLookups* shared_ = nullptr;
};

// The same answers as NameLookups, for several threads at once: one memo of
// each kind, read without a lock, and the tables, read under a lock by the
// thread that finds no answer remembered. Each memo's table of answers is
// allocated whole at construction (SlotCountFor the file's size then) and
// never grows or forgets: once it is three quarters full, or the names reach
// their limit, further answers are looked up again each time. A lookup that
// raises an error remembers nothing, as for NameLookups.
//
// REQUIRES: street and town open, used by nothing else while this exists.
class SharedNameLookups {
 public:
  SharedNameLookups(StreetTable& street, TownTable& town);
  ~SharedNameLookups();
  SharedNameLookups(const SharedNameLookups&) = delete;
  SharedNameLookups& operator=(const SharedNameLookups&) = delete;

  void Street(std::int32_t townId, std::int32_t streetId, char (&destination)[kStreetSize]);
  void Town(std::int32_t townId, char (&destination)[kTownSize]);

 private:
  friend class NameLookups;
  class Memo;

  StreetTable& street_;
  TownTable& town_;
  std::mutex lock_;  // the tables, and the memos' additions
  Memo* streets_ = nullptr;
  Memo* towns_ = nullptr;
};

#endif  // ZOEKBAAK_SEARCH_NAME_LOOKUPS_H_
