#ifndef ZOEKBAAK_SEARCH_THREADED_LISTING_H_
#define ZOEKBAAK_SEARCH_THREADED_LISTING_H_

#include <cstddef>
#include <cstdint>

#include "table/table.h"

class FormatSink;
class ListingWindow;
class Query;
class SubscriberTable;

// What the listings of a threaded scan are made with.
struct ThreadedListingSetup {
  TableSource source;  // where each thread's own tables are read from
  const Query& query;
  // The format and set each thread writes in; its stream receives the chunks.
  FormatSink& sink;
  // Which listings are written, and where the search stops.
  ListingWindow& window;
  // Sets the search's filters on a subscriber table (the caller's, and each
  // thread's own, so that every one tests what the caller's tests).
  void (*setFilters)(SubscriberTable& table, const void* context);
  const void* context;
  // Asked before each listing is written (the time of -e); nullptr: none.
  ReadStop* stop;
};

// The listings of a full scan of subscriber.txt, made on several threads: the
// file is read here in chunks of whole lines, each chunk's records are parsed,
// tested against the filters and written as listings (the street, town and
// info lookups, the format and the character-set conversion included) by one
// thread with tables, lookups and an output buffer of its own, and the
// chunks' output is written to the sink's stream here in file order, a round
// of chunks while the threads make the next. Every listing made passes
// through the window, which decides as it does for the one-thread path
// whether it is written. What the stream receives is what the one-thread
// path writes, byte for byte: the hit limit and the page stop after the same listing, an
// error raised for a record (or a read error) is raised once every listing
// before it is written, the part of a listing written before its error
// included, and stop is asked before each listing.
//
// Does nothing and returns false when the threads do not apply: the read
// that subscriber's filters start is no full scan of the text file (a
// handler, a sorted search, an index), the file is smaller than a
// megabyte, the system has one processor, or no thread starts; the caller then lists
// the one-thread way. Otherwise returns true, the window holding the
// counts. Raises what writing to the stream raises, at once.
//
// Memory: per thread its subscriber and info tables and two chunks of 16 KiB
// with their output; the street and town tables and their names' memos once,
// shared by the threads (SharedNameLookups).
bool ListScanOnThreads(SubscriberTable& subscriber, const ThreadedListingSetup& setup);

// Test seam: with threads 1 the scan never runs on threads; with 2 or more
// it runs on that many even for a small file, in chunks of chunkBytes (at
// least 64) instead of 16 KiB, so that a small fixture makes many chunks;
// threads 0 restores the normal choice. Process-wide: set it only while no
// enquiry runs; normal runs never set it.
void SetListingThreadsForTesting(std::uint32_t threads, std::size_t chunkBytes = 0);

#endif  // ZOEKBAAK_SEARCH_THREADED_LISTING_H_
