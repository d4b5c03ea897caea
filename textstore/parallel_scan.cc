#include "textstore/parallel_scan.h"

#include <cstring>

#include "base/fail.h"
#include "textstore/parse_record.h"
#include "textstore/record_file.h"

ParallelScan::ParallelScan(RecordFile& file, const RecordLayout& layout,
                           const ScanFilter* filters, std::uint32_t filterCount,
                           std::size_t windowSize)
    : file_(file),
      layout_(layout),
      filterCount_(filterCount),
      windowSize_(windowSize) {
  for (std::uint32_t i = 0; i < filterCount_; ++i) {
    filters_[i] = filters[i];
    std::uint32_t field = filters_[i].field;
    filtered_ |= field < 64 ? std::uint64_t{1} << field : 0;
  }
}

ParallelScan::~ParallelScan() {
  // The threads may still be walking a window: they finish before it goes.
  workers_.Wait();
  for (Window& w : windows_) FreeBlock(w.bytes);
}

bool ParallelScan::Start(std::uint32_t threads) {
  if (threads > kMaxPieces) threads = kMaxPieces;
  pieceTarget_ = workers_.Start(threads, ScanPieceOnThread, this);
  if (pieceTarget_ == 0) return false;
  for (Window& w : windows_) w.bytes = static_cast<char*>(CheckedAlloc(windowSize_));

  // The first window goes to the threads at once; the current one is an
  // empty stand-in, so that the first Next() advances to it.
  current_ = 1;
  Window& standIn = windows_[1];
  standIn.state = WindowState::Lines;
  standIn.pieceCount = 0;
  standIn.nextPiece = 0;
  ReadWindow(windows_[0], nullptr);
  if (windows_[0].state == WindowState::Lines) {
    workers_.Dispatch();
    scanning_ = true;
  }
  return true;
}

void ParallelScan::ReadWindow(Window& w, const Window* previous) {
  w.pieceCount = 0;
  w.nextPiece = 0;
  w.wholeEnd = 0;
  w.length = 0;
  std::size_t carry = 0;
  std::int64_t readAt;
  if (previous == nullptr) {
    w.base = file_.Tell();
    readAt = w.base;
  } else {
    if (previous->state != WindowState::Lines || previous->atEndOfFile) {
      w.state = WindowState::End;
      return;
    }
    // The line that the previous window cut short starts this one.
    carry = previous->length - previous->wholeEnd;
    std::memcpy(w.bytes, previous->bytes + previous->wholeEnd, carry);
    w.base = previous->base + static_cast<std::int64_t>(previous->wholeEnd);
    readAt = previous->base + static_cast<std::int64_t>(previous->length);
  }
  std::size_t wanted = windowSize_ - carry;
  std::int64_t n = file_.ReadDirect(w.bytes + carry, wanted, readAt);
  if (n < 0) {
    w.state = WindowState::ReadFailed;
    w.errorCode = RecordFile::ReadErrorCode();
    return;
  }
  w.length = carry + static_cast<std::size_t>(n);
  w.atEndOfFile = static_cast<std::size_t>(n) < wanted;
  std::size_t end = w.length;
  while (end > 0 && w.bytes[end - 1] != '\n') --end;
  w.wholeEnd = end;
  if (end == 0) {
    // No whole line: the end of the file (where a last line without LF
    // ends the scan, as it does a sequential one), or a line too long.
    w.state = w.length == windowSize_ ? WindowState::TooLong : WindowState::End;
    return;
  }
  w.state = WindowState::Lines;

  // One piece per thread, each beginning at the first line start at or
  // after its share's nominal start.
  std::size_t begin = 0;
  for (std::uint32_t i = 0; i < pieceTarget_; ++i) {
    std::size_t next = end;
    if (i + 1 < pieceTarget_) {
      std::size_t nominal = end / pieceTarget_ * (i + 1);
      if (nominal <= begin) nominal = begin + 1;
      if (nominal >= end) {
        next = end;
      } else {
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
  const char* limit = w.bytes + w.wholeEnd;
  const char* fileName = file_.Name();
  const ScanFilter* filters = filters_;
  const std::uint32_t filterCount = filterCount_;
  const std::uint64_t filtered = filtered_;
  std::size_t p = piece.resume;
  while (p < piece.end) {
    bool passes = true;
    // The same test as the sequential scan's, on the texts in place.
    auto testField = [&](std::uint32_t j, const char* begin, std::size_t length) {
      if (!passes || (j < 64 && ((filtered >> j) & 1) == 0)) return;
      for (std::uint32_t i = 0; i < filterCount; ++i) {
        if (filters[i].field == j && !FieldTextEquals(filters[i].value, begin, length)) {
          passes = false;
        }
      }
    };
    std::size_t n =
        WalkRecord<RecordText::Line, false>(layout_, w.bytes + p, limit, fileName, testField);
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

void ParallelScan::ScanPieceOnThread(void* context, std::uint32_t index) {
  ParallelScan* scan = static_cast<ParallelScan*>(context);
  Window& w = scan->windows_[1 - scan->current_];
  if (index < w.pieceCount) scan->ScanPiece(w, w.pieces[index]);
}

void ParallelScan::Advance() {
  Window& used = windows_[current_];
  Window& next = windows_[1 - current_];
  // The window after next goes into the used one's buffer while the threads
  // are still at next; next's last bytes (its cut line) are only read.
  ReadWindow(used, &next);
  if (scanning_) workers_.Wait();
  scanning_ = false;
  current_ = 1 - current_;
  if (used.state == WindowState::Lines) {
    workers_.Dispatch();
    scanning_ = true;
  }
}

ParallelScan::Step ParallelScan::Next(const char** text, const char** limit,
                                      std::int64_t* offset) {
  for (;;) {
    Window& w = windows_[current_];
    switch (w.state) {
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
    Advance();
  }
}
