#include "search/threaded_listing.h"

#include <cstring>
#include <exception>
#include <new>

#include "base/fail.h"
#include "base/growth.h"
#include "base/utf8.h"
#include "output/charset.h"
#include "output/format_sink.h"
#include "output/output_format.h"
#include "output/output_stream.h"
#include "platform/worker_threads.h"
#include "search/listing_window.h"
#include "search/name_lookups.h"
#include "search/write_listing.h"
#include "table/schemas.h"

namespace {

// A chunk's bytes read in one call; a line longer than that grows its chunk.
constexpr std::size_t kChunkBytes = 16 * 1024;
// The input converted to UTF-8 between two checks of the output's room.
constexpr std::size_t kConvertStretch = 4096;
// A scan smaller than this is not worth the threads.
constexpr std::int64_t kMinimumScan = 1024 * 1024;
// Threads beyond this bring little: writing the output is the limit.
constexpr std::uint32_t kMaxThreads = 8;

std::uint32_t testThreads = 0;
std::size_t testChunkBytes = 0;

// The tables and name lookups of one task's place in a round: used by one
// thread at a time, round after round.
// The street and town names come from the pipeline's one SharedNameLookups,
// so that no thread holds a memo and the tables' cached files of its own.
struct Slot {
  Slot(TableSource source, SharedNameLookups& shared)
      : subscriber(source), infoLines(source), names(shared) {}
  SubscriberTable subscriber;
  InfoTable infoLines;
  NameLookups names;
};

// The street and town tables the threads' name lookups share, read under
// the lookups' lock.
struct NameTables {
  explicit NameTables(TableSource source) : town(source), street(source) {}
  TownTable town;
  StreetTable street;
};

// Whole lines of the file and the listings made of them.
struct Chunk {
  Chunk() { out.CollectInMemory("de uitvoer van een deel"); }
  ~Chunk() {
    FreeBlock(bytes);
    FreeBlock(ends);
    FreeBlock(converted);
  }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  char* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t lines = 0;   // the whole lines' bytes; a cut line follows to total
  std::size_t total = 0;
  OutputStream out;
  std::uint32_t listings = 0;
  // Where each listing's output ends, kept when the writer stops inside a
  // chunk (a hit limit, a time limit).
  std::size_t* ends = nullptr;
  std::uint32_t endsCapacity = 0;
  // With UTF-8 output: the output converted in one pass once the chunk is
  // listed (ends and errorAt then count its bytes), convertedSize of
  // convertedCapacity bytes.
  char* converted = nullptr;
  std::size_t convertedSize = 0;
  std::size_t convertedCapacity = 0;
  std::exception_ptr error;  // raised at the record after the listings
  std::size_t errorAt = 0;   // the output made before it
};

// Objects from CheckedAlloc, destroyed in reverse.
template <typename T, typename... Args>
T* MakeArray(std::uint32_t count, Args&... args) {
  T* items = static_cast<T*>(CheckedAlloc(sizeof(T) * count));
  std::uint32_t made = 0;
  try {
    for (; made < count; ++made) new (&items[made]) T(args...);
  } catch (...) {
    while (made > 0) items[--made].~T();
    FreeBlock(items);
    throw;
  }
  return items;
}

template <typename T>
void DestroyArray(T* items, std::uint32_t count) {
  if (items == nullptr) return;
  for (std::uint32_t i = count; i > 0; --i) items[i - 1].~T();
  FreeBlock(items);
}

class Pipeline {
 public:
  Pipeline(SubscriberTable& subscriber, const ThreadedListingSetup& setup, std::size_t chunkBytes)
      : subscriber_(subscriber), setup_(setup), chunkBytes_(chunkBytes),
        keepEnds_(setup.window.Bounded() || setup.stop != nullptr),
        utf8_(CharsetRowOf(setup.sink.CharsetOf()).utf8Stream) {}
  ~Pipeline() {
    // A round begun (an error unwinding) is finished before what it uses goes.
    workers_.Finish();
    for (Chunk*& chunks : batches_) {
      if (chunks == nullptr) continue;
      for (std::uint32_t i = count_; i > 0; --i) chunks[i - 1].~Chunk();
      FreeBlock(chunks);
    }
    DestroyArray(slots_, count_);
    DestroyArray(shared_, shared_ != nullptr ? 1 : 0);
    DestroyArray(nameTables_, nameTables_ != nullptr ? 1 : 0);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Starts the threads and makes their tables; false when none start.
  bool Start(std::uint32_t threads, std::int64_t offset);
  // Reads, lists and writes to the end (or the stop).
  void Run(OutputStream& out);

 private:
  struct Batch {
    Chunk* chunks;
    std::uint32_t count = 0;  // chunks read
    bool readFailed = false;  // after them
    int errorCode = 0;
  };

  static void RunTask(void* context, std::uint32_t task);
  void ListChunk(Slot& slot, Chunk& chunk);
  // The chunk's output from ISO-8859-1 to UTF-8, byte by byte as the run's
  // stream converts it, its listing ends and errorAt (its end) moved along.
  static void Convert(Chunk& chunk);
  // Reads the chunks of batch on from where the previous chunk stopped.
  void Fill(Batch& batch);
  // Writes chunk's listings; false when the limit or the stop ends the
  // search there. Raises the chunk's error after its listings.
  bool WriteChunk(Chunk& chunk, OutputStream& out);

  SubscriberTable& subscriber_;
  const ThreadedListingSetup& setup_;
  std::size_t chunkBytes_;
  bool keepEnds_;
  bool utf8_;  // the run's stream converts to UTF-8: so is each chunk's output
  std::uint32_t count_ = 0;  // tasks per round: slots, chunks per batch
  NameTables* nameTables_ = nullptr;
  SharedNameLookups* shared_ = nullptr;  // made once nameTables_ are open
  Slot* slots_ = nullptr;
  Chunk* batches_[2] = {nullptr, nullptr};
  Batch batch_[2];
  int listing_ = 0;  // the batch of the round running
  Chunk* previous_ = nullptr;  // the chunk read last, whose cut line comes next
  std::int64_t offset_ = 0;  // where the next read starts
  bool atEnd_ = false;
  platform::WorkerThreads workers_;
};

bool Pipeline::Start(std::uint32_t threads, std::int64_t offset) {
  offset_ = offset;
  std::uint32_t started = workers_.Start(threads, RunTask, this);
  if (started == 0) return false;
  // A task per thread: the caller writes and reads while they list, and
  // takes a task only when its thread has not begun it by then.
  const std::uint32_t count = started;
  TableSource source = setup_.source;
  nameTables_ = MakeArray<NameTables>(1, source);
  count_ = count;
  // Each chunk's output converted as the run's stream converts (the
  // listing stream's UTF-8 output, which the caller turned on for the run).
  // (The chunk's stream keeps ISO-8859-1; its whole output is converted
  // at once, see Convert.)
  for (Chunk*& chunks : batches_) {
    chunks = static_cast<Chunk*>(CheckedAlloc(sizeof(Chunk) * count));
    for (std::uint32_t i = 0; i < count; ++i) new (&chunks[i]) Chunk();
  }
  nameTables_->town.Open("r");
  nameTables_->street.Open("r");
  shared_ = MakeArray<SharedNameLookups>(1, nameTables_->street, nameTables_->town);
  slots_ = MakeArray<Slot>(count, source, *shared_);
  for (std::uint32_t i = 0; i < count; ++i) {
    Slot& slot = slots_[i];
    slot.subscriber.Open("r");
    slot.infoLines.Open("r");
    setup_.setFilters(slot.subscriber, setup_.context);
  }
  batch_[0].chunks = batches_[0];
  batch_[1].chunks = batches_[1];
  return true;
}

void Pipeline::RunTask(void* context, std::uint32_t task) {
  Pipeline* p = static_cast<Pipeline*>(context);
  p->ListChunk(p->slots_[task], p->batch_[p->listing_].chunks[task]);
}

void Pipeline::ListChunk(Slot& slot, Chunk& chunk) {
  chunk.out.ClearCollected();
  chunk.listings = 0;
  chunk.error = nullptr;
  // The chunk's listings in the run's format, in ISO-8859-1 (see Convert).
  FormatSink sink(setup_.sink.Row().format, setup_.sink.CharsetOf(), chunk.out);
  try {
    const char* text = chunk.bytes;
    const char* limit = chunk.bytes + chunk.lines;
    while (text < limit) {
      bool passes;
      text += slot.subscriber.LoadRecordText(text, limit, &passes);
      if (!passes) continue;
      WriteListing(slot.subscriber, nullptr, slot.infoLines, slot.names, setup_.query, sink);
      if (keepEnds_) {
        if (chunk.listings == chunk.endsCapacity) {
          std::uint32_t capacity = chunk.endsCapacity == 0 ? 256 : chunk.endsCapacity * 2;
          std::size_t* grown = static_cast<std::size_t*>(CheckedAlloc(capacity * sizeof(std::size_t)));
          if (chunk.listings > 0) std::memcpy(grown, chunk.ends, chunk.listings * sizeof(std::size_t));
          FreeBlock(chunk.ends);
          chunk.ends = grown;
          chunk.endsCapacity = capacity;
        }
        chunk.ends[chunk.listings] = chunk.out.CollectedSize();
      }
      ++chunk.listings;
    }
  } catch (...) {
    chunk.error = std::current_exception();
    chunk.errorAt = chunk.out.CollectedSize();
  }
  if (utf8_) {
    try {
      Convert(chunk);
    } catch (...) {
      // Out of memory for the converted bytes: the error comes first.
      chunk.error = std::current_exception();
      chunk.errorAt = 0;
      chunk.listings = 0;
      chunk.convertedSize = 0;
    }
  }
}

void Pipeline::Convert(Chunk& chunk) {
  std::size_t size;
  const char* in = chunk.out.Collected(&size);
  std::size_t o = 0;
  // Room for the output as it goes, a stretch of input at a time: room for
  // every byte of a stretch taking two is made before it (the bytes made so
  // far kept), so that the buffer is about the output's size, not twice the
  // input's.
  auto makeRoom = [&](std::size_t needed) {
    if (chunk.convertedCapacity >= needed) return;
    const std::size_t capacity = needed + needed / 8;
    char* grown = static_cast<char*>(CheckedAlloc(capacity));
    if (o > 0) std::memcpy(grown, chunk.converted, o);
    FreeBlock(chunk.converted);
    chunk.converted = grown;
    chunk.convertedCapacity = capacity;
  };
  makeRoom(size + size / 16 + 2 * kConvertStretch);
  std::uint32_t nextEnd = 0;
  const std::uint32_t endCount = chunk.ends != nullptr ? chunk.listings : 0;
  std::size_t i = 0;
  // Each listing's end is met on the way.
  auto moveBoundaries = [&] {
    while (nextEnd < endCount && chunk.ends[nextEnd] == i) chunk.ends[nextEnd++] = o;
  };
  while (i < size) {
    moveBoundaries();
    // The 7-bit bytes up to the next boundary go eight at a time.
    std::size_t stop = size;
    if (nextEnd < endCount) stop = chunk.ends[nextEnd];
    while (i < stop) {
      const std::size_t stretchEnd = stop - i > kConvertStretch ? i + kConvertStretch : stop;
      makeRoom(o + 2 * (stretchEnd - i));
      char* out = chunk.converted;
      while (i < stretchEnd) {
        if (stretchEnd - i >= 8) {
          std::uint64_t word;
          std::memcpy(&word, in + i, 8);
          if ((word & 0x8080808080808080u) == 0) {
            std::memcpy(out + o, &word, 8);
            i += 8;
            o += 8;
            continue;
          }
        }
        o += Latin1ByteToUtf8(static_cast<unsigned char>(in[i]), out + o);
        ++i;
      }
    }
  }
  moveBoundaries();
  // Nothing is written after an error: it comes after all the output.
  if (chunk.error) chunk.errorAt = o;
  chunk.convertedSize = o;
}

void Pipeline::Fill(Batch& batch) {
  batch.count = 0;
  batch.readFailed = false;
  while (batch.count < count_ && !atEnd_) {
    Chunk& chunk = batch.chunks[batch.count];
    // The line the chunk before cut short begins this one.
    std::size_t carry = previous_ != nullptr ? previous_->total - previous_->lines : 0;
    std::size_t needed = carry + chunkBytes_;
    if (chunk.capacity < needed) {
      FreeBlock(chunk.bytes);
      chunk.bytes = nullptr;
      chunk.capacity = 0;
      chunk.bytes = static_cast<char*>(CheckedAlloc(needed));
      chunk.capacity = needed;
    }
    if (carry > 0) std::memcpy(chunk.bytes, previous_->bytes + previous_->lines, carry);
    chunk.total = carry;
    chunk.lines = 0;
    std::size_t searched = carry;  // no LF before this
    for (;;) {
      std::size_t room = chunk.capacity - chunk.total;
      std::int64_t got = subscriber_.ReadFileBytes(chunk.bytes + chunk.total, room, offset_);
      if (got < 0) {
        batch.readFailed = true;
        batch.errorCode = Table::ReadErrorCode();
        atEnd_ = true;
        return;
      }
      offset_ += got;
      chunk.total += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < room) atEnd_ = true;
      std::size_t end = chunk.total;
      while (end > searched && chunk.bytes[end - 1] != '\n') --end;
      if (end > searched) {
        chunk.lines = end;
        break;
      }
      // No line ends in the chunk: at the end of the file its bytes form no
      // record; else the line is longer than the chunk, which grows.
      if (atEnd_) break;
      searched = chunk.total;
      std::size_t capacity = GrownCapacity(chunk.capacity, chunk.capacity + chunkBytes_);
      char* grown = static_cast<char*>(CheckedAlloc(capacity));
      std::memcpy(grown, chunk.bytes, chunk.total);
      FreeBlock(chunk.bytes);
      chunk.bytes = grown;
      chunk.capacity = capacity;
    }
    previous_ = &chunk;
    ++batch.count;
  }
}

bool Pipeline::WriteChunk(Chunk& chunk, OutputStream& out) {
  ListingWindow& window = setup_.window;
  std::size_t size;
  const char* data;
  if (utf8_) {
    data = chunk.converted;
    size = chunk.convertedSize;
  } else {
    data = chunk.out.Collected(&size);
  }
  if (!keepEnds_) {
    out.WriteConverted(data, chunk.error ? chunk.errorAt : size);
    for (std::uint32_t i = 0; i < chunk.listings; ++i) window.Admit();
    if (chunk.error) std::rethrow_exception(chunk.error);
    return true;
  }
  // The one-thread loop asks the window and the stop before each record.
  auto goesOn = [&] {
    return window.TakesMore() && (setup_.stop == nullptr || !setup_.stop->StopNow());
  };
  std::size_t from = 0;
  for (std::uint32_t i = 0; i < chunk.listings; ++i) {
    if (!goesOn()) return false;
    if (window.Admit()) out.WriteConverted(data + from, chunk.ends[i] - from);
    from = chunk.ends[i];
  }
  if (chunk.error) {
    if (!goesOn()) return false;
    // What a listing wrote before its error, when it is one the window
    // writes (a record that failed to parse wrote nothing).
    if (window.WouldAdmit()) out.WriteConverted(data + from, chunk.errorAt - from);
    std::rethrow_exception(chunk.error);
  }
  return goesOn();
}

void Pipeline::Run(OutputStream& out) {
  Fill(batch_[0]);
  int listing = 0;   // the batch the threads list in the round
  int written = -1;  // the batch listed in the round before, written in this one
  for (;;) {
    Batch& listed = batch_[listing];
    listing_ = listing;
    if (listed.count > 0) workers_.Begin(listed.count);
    if (written >= 0) {
      Batch& done = batch_[written];
      for (std::uint32_t i = 0; i < done.count; ++i) {
        if (!WriteChunk(done.chunks[i], out)) return;
      }
      if (done.readFailed) subscriber_.RaiseReadError(done.errorCode);
    }
    if (listed.count == 0 && !listed.readFailed) return;
    // The written batch's chunks take the next bytes (the cut line of the
    // last chunk listed is only read meanwhile).
    Batch& next = batch_[1 - listing];
    next.count = 0;
    next.readFailed = false;
    if (!atEnd_) Fill(next);
    workers_.Finish();
    written = listing;
    listing = 1 - listing;
  }
}

}  // namespace

bool ListScanOnThreads(SubscriberTable& subscriber, const ThreadedListingSetup& setup) {
  if (testThreads == 1) return false;
  std::uint32_t threads = testThreads;
  std::size_t chunkBytes = testChunkBytes != 0 ? testChunkBytes : kChunkBytes;
  if (threads == 0) {
    if (subscriber.FileSize() < kMinimumScan) return false;
    threads = platform::WorkerThreads::ProcessorCount();
    if (threads < 2) return false;
    if (threads > kMaxThreads) threads = kMaxThreads;
  }
  const std::int64_t offset = subscriber.BeginOwnScan();
  if (offset < 0) return false;
  void* block = CheckedAlloc(sizeof(Pipeline));
  Pipeline* pipeline = new (block) Pipeline(subscriber, setup, chunkBytes);
  struct Owner {
    Pipeline* p;
    ~Owner() {
      p->~Pipeline();
      FreeBlock(p);
    }
  } owner{pipeline};
  // threads list; the caller writes and reads meanwhile.
  if (!pipeline->Start(threads, offset)) {
    subscriber.ResetCursor();
    return false;
  }
  pipeline->Run(setup.sink.Stream());
  return true;
}

void SetListingThreadsForTesting(std::uint32_t threads, std::size_t chunkBytes) {
  testThreads = threads;
  testChunkBytes = chunkBytes == 0 ? 0 : (chunkBytes < 64 ? 64 : chunkBytes);
}
