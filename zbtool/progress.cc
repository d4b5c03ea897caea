/*
 * Turns row and byte counts into a one-line status text and keeps that line drawn in place on a
 * stream. Tick() calls Poll() every kPollRows rows while the line is shown; Poll() asks
 * RedrawDue(), builds the text with ProgressLineText() and hands it to Write(). Two process-wide
 * variables steer this: whether lines are wanted, and which Progress holds the screen. The holder
 * keeps it until its Done(), which the destructor also calls.
 */
#include "zbtool/progress.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/console.h"

namespace {

bool linesWanted = true;
// The Progress whose line is on the screen, if any.
const Progress* lineHolder = nullptr;

// The done and total of whichever measure gives the share done.
bool ShareMeasure(const ProgressCounts& counts, std::uint64_t* done, std::uint64_t* total) {
  // Rows take precedence, so 50 of 100 rows with 900 of 1000 bytes counts as 50%. With neither
  // total known, the outputs are left untouched.
  if (counts.totalRows > 0) {
    *done = counts.rows;
    *total = counts.totalRows;
    return true;
  }
  if (counts.totalBytes > 0) {
    *done = counts.bytes;
    *total = counts.totalBytes;
    return true;
  }
  return false;
}

}  // namespace

int PercentDone(const ProgressCounts& counts) {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  if (!ShareMeasure(counts, &done, &total)) return -1;
  if (done >= total) return 100;
  // The division truncates, so 999 of 1000 gives 99 and 100 is kept for finished work.
  return static_cast<int>(done * 100 / total);
}

std::uint64_t RowsPerSecond(std::uint64_t rows, std::int64_t elapsedMs) {
  if (elapsedMs <= 0) return 0;
  // Multiplying first keeps the precision: 2048 rows in 500 ms give 4096. Less than one row a
  // second gives 0.
  return rows * 1000 / static_cast<std::uint64_t>(elapsedMs);
}

std::int64_t SecondsLeft(const ProgressCounts& counts, std::int64_t elapsedMs) {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  if (!ShareMeasure(counts, &done, &total) || done == 0 || elapsedMs <= 0) return -1;
  // This must come before the subtraction below, which would wrap around in unsigned arithmetic
  // once done exceeds total.
  if (done >= total) return 0;
  // The rest goes at the pace of what is done: elapsed * rest / done.
  double leftMs = static_cast<double>(elapsedMs) * static_cast<double>(total - done) /
                  static_cast<double>(done);
  // For 1 of 3 rows after 1250 ms, 2500 ms are left, which rounds to 3 seconds.
  return static_cast<std::int64_t>(std::llround(leftMs / 1000.0));
}

std::string DurationText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  long long hours = seconds / 3600;
  // For 3661 seconds this is 61 % 60 = 1, giving 1:01:01.
  long long minutes = seconds / 60 % 60;
  long long rest = seconds % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
  }
  return text;
}

std::string ProgressLineText(const char* action, std::string_view name,
                             const ProgressCounts& counts, std::int64_t elapsedMs) {
  std::string text = action;
  text += ' ';
  text += name;
  text += ": ";
  text += std::to_string(counts.rows);
  if (counts.totalRows > 0) {
    text += " of ";
    text += std::to_string(counts.totalRows);
  }
  // The noun follows the last number printed: "0 of 1 row", but "0 rows" without a total.
  text += (counts.totalRows > 0 ? counts.totalRows : counts.rows) == 1 ? " row" : " rows";
  int percent = PercentDone(counts);
  if (percent >= 0) {
    text += " (";
    text += std::to_string(percent);
    text += "%)";
  }
  std::uint64_t rate = RowsPerSecond(counts.rows, elapsedMs);
  if (rate > 0) {
    text += ", ";
    text += std::to_string(rate);
    text += "/s";
  }
  std::int64_t left = SecondsLeft(counts, elapsedMs);
  // Zero is shown as "0:00 left"; -1 leaves the part out.
  if (left >= 0) {
    text += ", ";
    text += DurationText(left);
    text += " left";
  }
  return text;
}

bool RedrawDue(std::int64_t startMs, std::int64_t lastDrawMs, std::int64_t nowMs) {
  if (lastDrawMs < 0) return nowMs - startMs >= kFirstDrawMs;
  return nowMs - lastDrawMs >= kRedrawMs;
}

void SetProgressLinesWanted(bool wanted) { linesWanted = wanted; }

Progress::Progress(const char* action, std::string name, std::uint64_t totalRows)
    : action_(action),
      name_(std::move(name)),
      clock_(platform::MonotonicMilliseconds),
      out_(stderr),
      shown_(linesWanted && platform::StandardErrorIsTerminal()) {
  counts_.totalRows = totalRows;
  TakeLine();
}

// Skips the terminal and --quiet checks, yet TakeLine() can still turn the line off when another
// Progress holds it.
Progress::Progress(const char* action, std::string name, std::uint64_t totalRows, Clock clock,
                   std::FILE* out)
    : action_(action), name_(std::move(name)), clock_(clock), out_(out), shown_(true) {
  counts_.totalRows = totalRows;
  TakeLine();
}

void Progress::TakeLine() {
  if (!shown_) return;
  if (lineHolder != nullptr) {
    // Refusal is final: this Progress stays silent even if the holder finishes first.
    shown_ = false;
    return;
  }
  lineHolder = this;
  startMs_ = clock_();
}

void Progress::Done() {
  // A Progress that was refused the line must not release it for the one that holds it.
  if (lineHolder == this) lineHolder = nullptr;
  if (shown_ && drawnWidth_ > 0) {
    std::string wipe(1, '\r');
    wipe.append(drawnWidth_, ' ');
    wipe += '\r';
    Write(wipe);
  }
  // Makes a second call, such as the destructor's after an explicit Done(), write nothing.
  shown_ = false;
}

void Progress::Poll() {
  std::int64_t now = clock_();
  if (!RedrawDue(startMs_, lastDrawMs_, now)) return;
  lastDrawMs_ = now;
  std::string line(1, '\r');
  line += ProgressLineText(action_, name_, counts_, now - startMs_);
  // The leading carriage return takes no column.
  std::size_t width = line.size() - 1;
  // A shorter line covers what is left of the longer one before it.
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  // Keeps the widest line so far, so that Done() wipes all of it: after widths 52 and 44 it stays
  // 52.
  drawnWidth_ = std::max(drawnWidth_, width);
  Write(line);
}

void Progress::Write(const std::string& text) {
  // The line only informs: one that cannot be written (a terminal gone) is
  // given up, and the work goes on.
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
    // Stops further polling from Tick() and the wipe in Done(), though the screen stays held until
    // Done().
    shown_ = false;
  }
}
