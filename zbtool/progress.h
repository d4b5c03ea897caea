#ifndef ZOEKBAAK_ZBTOOL_PROGRESS_H_
#define ZOEKBAAK_ZBTOOL_PROGRESS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/fail.h"
#include "platform/interrupt.h"

// The progress line zbtool shows on standard error during long work, such as
//   writing subscriber.txt: 1234567 of 3000000 rows (41%), 250000/s, 0:07 left
// It is shown only when standard error is a terminal and --quiet was not
// given; it is redrawn in place (carriage return) a few times a second and
// wiped when the work is done, or when an error unwinds past it, so that the
// next message starts on a clean line.

// How far one piece of work has come. The share done comes from the rows when
// their total is known, otherwise from the bytes of input read when the
// input's size is known; a total of 0 means not known.
struct ProgressCounts {
  std::uint64_t rows = 0;
  std::uint64_t totalRows = 0;
  std::uint64_t bytes = 0;
  std::uint64_t totalBytes = 0;
};

// The share done in whole percent, at most 100; -1 when no total is known.
int PercentDone(const ProgressCounts& counts);

// Rows per second over elapsedMs milliseconds; 0 when no time has passed.
std::uint64_t RowsPerSecond(std::uint64_t rows, std::int64_t elapsedMs);

// Seconds still to go at the pace so far, rounded to the nearest second; -1
// when that cannot be told (no total known, nothing done yet, no time passed).
std::int64_t SecondsLeft(const ProgressCounts& counts, std::int64_t elapsedMs);

// A duration as M:SS, or H:MM:SS from an hour on.
std::string DurationText(std::int64_t seconds);

// The text of the line (without carriage return) for action ("writing") on
// the file name after elapsedMs: the rows done, "of N" when their total is
// known, the share done, the rate and the time left, each only when it can be
// told.
std::string ProgressLineText(const char* action, std::string_view name,
                             const ProgressCounts& counts, std::int64_t elapsedMs);

// When a line is due: the first not before kFirstDrawMs after the start (work
// done sooner shows nothing), then at most one each kRedrawMs. lastDrawMs is
// -1 while nothing has been drawn.
constexpr std::int64_t kFirstDrawMs = 500;
constexpr std::int64_t kRedrawMs = 250;
bool RedrawDue(std::int64_t startMs, std::int64_t lastDrawMs, std::int64_t nowMs);

// Whether progress lines may be shown at all in this process; --quiet clears
// it. Set before the work starts (Progress reads it when it is made).
void SetProgressLinesWanted(bool wanted);

// The progress line of one piece of work. Counting is always done; the clock
// is read only every kPollRows rows, and only when the line is shown. There is
// one line on the screen: a Progress made while another one holds it (the
// info table, written alongside the subscribers) shows nothing. A line that
// cannot be written is given up (the work does not depend on it).
// Raises "Interrupted" when SIGINT or SIGTERM arrived (after
// platform::CatchInterrupts): the way a long step ends early, unwinding
// through the owners that remove what was half-written.
inline void StopIfInterrupted() {
  if (platform::InterruptSignal() != 0) Fail(false, "Interrupted");
}

class Progress {
 public:
  using Clock = std::int64_t (*)();

  // Shows the line on standard error when that is a terminal and lines are
  // wanted. totalRows: the rows the work will take, 0 when not known.
  Progress(const char* action, std::string name, std::uint64_t totalRows = 0);
  // Always shows the line on out, timed by clock (for tests).
  Progress(const char* action, std::string name, std::uint64_t totalRows, Clock clock,
           std::FILE* out);
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void SetTotalRows(std::uint64_t totalRows) { counts_.totalRows = totalRows; }
  // The input's size, for the share done when the rows' total is not known.
  void SetTotalBytes(std::uint64_t totalBytes) { counts_.totalBytes = totalBytes; }

  // One more row done; stops the run there when it was interrupted.
  void Tick() {
    StopIfInterrupted();
    if ((++counts_.rows & (kPollRows - 1)) == 0 && shown_) Poll();
  }
  // One more row done, with bytesRead bytes of the input read by now.
  void Tick(std::uint64_t bytesRead) {
    counts_.bytes = bytesRead;
    Tick();
  }
  std::uint64_t Rows() const { return counts_.rows; }
  // Ends the line: wipes it when one was drawn and leaves the screen to the
  // next Progress. Ticks after it still count but show nothing.
  void Done();

  static constexpr std::uint64_t kPollRows = 1024;

 private:
  void TakeLine();
  void Poll();
  void Write(const std::string& text);

  const char* action_;
  std::string name_;
  ProgressCounts counts_;
  Clock clock_;
  std::FILE* out_;
  bool shown_;
  std::int64_t startMs_ = 0;
  std::int64_t lastDrawMs_ = -1;
  std::size_t drawnWidth_ = 0;
};

#endif  // ZOEKBAAK_ZBTOOL_PROGRESS_H_
