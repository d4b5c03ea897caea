#include "textstore/parallel_scan.h"

#include <cstring>

#include "base/fail.h"
#include "textstore/parse_record.h"
#include "textstore/record_file.h"

ParallelScan::ParallelScan(RecordFile& file, const RecordLayout& layout,
                           const ScanFilter* filters, std::uint32_t filterCount,
                           const RecordPrefilter* prefilter, std::size_t windowSize)
    : file_(file),
      layout_(layout),
      filterCount_(filterCount),
      prefilter_(prefilter),
      windowSize_(windowSize) {
  for (std::uint32_t i = 0; i < filterCount_; ++i) filters_[i] = filters[i];
  filtered_ = FilteredFieldBits(filters_, filterCount_);
}

ParallelScan::~ParallelScan() {
  // The threads may still be at a window: they finish before it goes.
  workers_.Finish();
  for (Window& w : windows_) FreeBlock(w.bytes);
}

bool ParallelScan::Start(std::uint32_t threads) {
  threads = workers_.Start(threads, RunTask, this);
  if (threads == 0) return false;
  pieceTarget_ = threads * kPiecesPerThread;
  if (pieceTarget_ > kMaxPieces) pieceTarget_ = kMaxPieces;
  readParts_ = threads < kMaxPieces ? threads : kMaxPieces;
  for (Window& w : windows_) w.bytes = static_cast<char*>(CheckedAlloc(windowSize_));

  // The first window is read at once; Advance then hands it to the threads
  // for checking while they read the second.
  PrepareRead(windows_[0], nullptr);
  reading_ = 0;
  scanTasks_ = 0;
  workers_.Begin(readParts_);
  Advance();
  return true;
}

bool ParallelScan::PrepareRead(Window& w, const Window* previous) {
  w.pieceCount = 0;
  w.nextPiece = 0;
  w.wholeEnd = 0;
  w.length = 0;
  w.carry = 0;
  w.atEndOfFile = false;
  w.readFailed = false;
  if (previous == nullptr) {
    w.base = file_.Tell();
  } else {
    if (previous->state != WindowState::Lines || previous->atEndOfFile || previous->readFailed) {
      w.state = WindowState::End;
      return false;
    }
    // The line that the previous window cut short starts this one.
    w.carry = previous->length - previous->wholeEnd;
    std::memcpy(w.bytes, previous->bytes + previous->wholeEnd, w.carry);
    w.base = previous->base + static_cast<std::int64_t>(previous->wholeEnd);
  }
  w.state = WindowState::Reading;
  return true;
}

namespace {

// Part index of count parts of [carry, size): its start.
std::size_t PartStart(std::size_t carry, std::size_t size, std::uint32_t index,
                      std::uint32_t count) {
  return carry + (size - carry) * index / count;
}

}  // namespace

void ParallelScan::ReadPart(Window& w, std::uint32_t index) {
  std::size_t from = PartStart(w.carry, windowSize_, index, readParts_);
  std::size_t to = PartStart(w.carry, windowSize_, index + 1, readParts_);
  std::int64_t n = file_.ReadDirect(w.bytes + from, to - from,
                                    w.base + static_cast<std::int64_t>(from));
  w.partRead[index] = n;
  if (n < 0) w.partError[index] = RecordFile::ReadErrorCode();
}

void ParallelScan::FinishRead(Window& w) {
  // The bytes read are those up to the first part that failed or came
  // short (the end of the file).
  w.length = w.carry;
  for (std::uint32_t i = 0; i < readParts_; ++i) {
    std::size_t size = PartStart(w.carry, windowSize_, i + 1, readParts_) -
                       PartStart(w.carry, windowSize_, i, readParts_);
    if (w.partRead[i] < 0) {
      w.readFailed = true;
      w.errorCode = w.partError[i];
      break;
    }
    w.length += static_cast<std::size_t>(w.partRead[i]);
    if (static_cast<std::size_t>(w.partRead[i]) < size) {
      w.atEndOfFile = true;
      break;
    }
  }
  std::size_t end = w.length;
  while (end > 0 && w.bytes[end - 1] != '\n') --end;
  w.wholeEnd = end;
  if (end == 0) {
    // No whole line: a read error, the end of the file (where a last line
    // without LF ends the scan, as it does a sequential one), or a line too
    // long for a window.
    if (w.readFailed) {
      w.state = WindowState::ReadFailed;
    } else {
      w.state = w.length == windowSize_ ? WindowState::TooLong : WindowState::End;
    }
    return;
  }
  w.state = WindowState::Lines;

  // pieceTarget_ pieces, each beginning at the first line start at or after
  // its share's nominal start.
  std::size_t begin = 0;
  for (std::uint32_t i = 0; i < pieceTarget_; ++i) {
    std::size_t next = end;
    if (i + 1 < pieceTarget_) {
      std::size_t nominal = end / pieceTarget_ * (i + 1);
      if (nominal <= begin) nominal = begin + 1;
      if (nominal < end) {
        const char* lf =
            static_cast<const char*>(std::memchr(w.bytes + nominal - 1, '\n', end - nominal + 1));
        next = static_cast<std::size_t>(lf - w.bytes) + 1;  // found: bytes[end - 1] is an LF
      }
    }
    Piece& piece = w.pieces[w.pieceCount++];
    piece.begin = begin;
    piece.end = next;
    piece.resume = begin;
    piece.count = 0;
    piece.taken = 0;
    begin = next;
    if (begin == end) break;
  }
}

void ParallelScan::ScanPiece(const Window& w, Piece& piece) const {
  const char* limit = w.bytes + piece.end;
  const char* fileName = file_.Name();
  std::size_t p = piece.resume;
  while (p < piece.end) {
    bool passes;
    std::size_t n = WalkAndTestRecordAndPrefilter<false>(
        layout_, w.bytes + p, limit, fileName, filters_, filterCount_, filtered_, prefilter_,
        &passes);
    if (n == 0) {
      // Broken: the caller's walk raises its error; nothing after it counts.
      piece.candidates[piece.count++] = static_cast<std::uint32_t>(p);
      piece.resume = piece.end;
      return;
    }
    if (passes) {
      piece.candidates[piece.count++] = static_cast<std::uint32_t>(p);
      if (piece.count == kMaxCandidates) {
        piece.resume = p + n;
        return;
      }
    }
    p += n;
  }
  piece.resume = piece.end;
}

void ParallelScan::RunTask(void* context, std::uint32_t task) {
  ParallelScan* scan = static_cast<ParallelScan*>(context);
  if (task < scan->scanTasks_) {
    Window& w = scan->windows_[scan->scanning_];
    scan->ScanPiece(w, w.pieces[task]);
  } else {
    scan->ReadPart(scan->windows_[scan->reading_], task - scan->scanTasks_);
  }
}

void ParallelScan::Advance() {
  workers_.Finish();
  // The window checked in the round becomes current; the one read in it is
  // checked next, and the one after it read into the buffer now free.
  current_ = scanning_;
  int justRead = reading_;
  scanning_ = -1;
  reading_ = -1;
  if (justRead < 0) return;
  Window& checkNext = windows_[justRead];
  FinishRead(checkNext);
  int free = 0;
  while (free == current_ || free == justRead) ++free;
  scanning_ = justRead;
  if (PrepareRead(windows_[free], &checkNext)) reading_ = free;
  scanTasks_ = checkNext.state == WindowState::Lines ? checkNext.pieceCount : 0;
  std::uint32_t tasks = scanTasks_ + (reading_ >= 0 ? readParts_ : 0);
  if (tasks > 0) workers_.Begin(tasks);
}

ParallelScan::Step ParallelScan::Next(const char** text, const char** limit,
                                      std::int64_t* offset) {
  for (;;) {
    if (current_ < 0) {
      if (scanning_ < 0) return Step::End;
      Advance();
      continue;
    }
    Window& w = windows_[current_];
    switch (w.state) {
      case WindowState::Reading:
      case WindowState::End:
        return Step::End;
      case WindowState::TooLong:
        *offset = w.base;
        return Step::Sequential;
      case WindowState::ReadFailed:
        file_.FailRead(w.errorCode);
      case WindowState::Lines:
        break;
    }
    while (w.nextPiece < w.pieceCount) {
      Piece& piece = w.pieces[w.nextPiece];
      if (piece.taken < piece.count) {
        std::uint32_t at = piece.candidates[piece.taken++];
        *text = w.bytes + at;
        *limit = w.bytes + w.wholeEnd;
        *offset = w.base + at;
        return Step::Candidate;
      }
      if (piece.resume < piece.end) {
        // The piece had more hits than room: the rest is walked here.
        piece.count = 0;
        piece.taken = 0;
        ScanPiece(w, piece);
        continue;
      }
      ++w.nextPiece;
    }
    if (w.readFailed) file_.FailRead(w.errorCode);
    Advance();
  }
}
