#include "textstore/parallel_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "base/fail.h"
#include "platform/fault_injection.h"
#include "table/storage_test_support.h"
#include "textstore/parse_record.h"
#include "textstore/record_file.h"

namespace {

using storage_test::FatalMessage;
using storage_test::ScratchDirectory;

// A small table: three short fields, so that random bytes break records in
// every way the walk knows (too long, too few or many fields, no CR).
class SmallLayout {
 public:
  SmallLayout() {
    for (std::uint32_t i = 0; i < 3; ++i) pointers_[i] = buffers_[i];
    layout_ = RecordLayout{3, kFields, pointers_};
  }
  const RecordLayout& Layout() const { return layout_; }

 private:
  static constexpr FieldLayout kFields[3] = {{"A", 3, false}, {"B", 2, false}, {"C", 4, false}};
  char buffers_[3][8] = {};
  char* pointers_[3];
  RecordLayout layout_;
};

// What a scan delivered: the offsets of the records that passed, then how
// it ended ("end" or the error's message).
struct Outcome {
  std::vector<std::int64_t> hits;
  std::string ending;
};

// A condition across fields: the first and the last field begin alike
// (both empty counts).
class SameFirstByte : public RecordPrefilter {
 public:
  bool MayPass(const FieldSpan* fields) const override {
    const FieldSpan& a = fields[0];
    const FieldSpan& c = fields[2];
    if (a.size == 0 || c.size == 0) return a.size == c.size;
    return a.begin[0] == c.begin[0];
  }
};

// filter may be nullptr: no filter.
bool Passes(const RecordLayout& layout, const char* text, const char* limit,
            const ScanFilter* filter, const RecordPrefilter* prefilter, std::size_t* length) {
  bool passes = true;
  FieldSpan fields[3];
  *length = WalkRecord(layout, text, limit, "f.txt",
                       [&](std::uint32_t j, const char* begin, std::size_t n) {
                         fields[j] = FieldSpan{begin, n};
                         if (filter != nullptr && j == filter->field &&
                             !FieldFilterPasses(filter->kind, filter->value, filter->upper, begin,
                                                n)) {
                           passes = false;
                         }
                       });
  return passes && (prefilter == nullptr || prefilter->MayPass(fields));
}

// The sequential scan from the file's position on: the model.
void ScanSequentially(RecordFile& file, const RecordLayout& layout, const ScanFilter* filter,
                      const RecordPrefilter* prefilter, Outcome* outcome) {
  const char* text;
  const char* limit;
  for (;;) {
    std::int64_t at = file.Tell();
    if (!file.PeekLines(&text, &limit)) return;
    std::size_t n;
    if (Passes(layout, text, limit, filter, prefilter, &n)) outcome->hits.push_back(at);
    file.Consume(n);
  }
}

Outcome Sequential(const ScanFilter* filter, const RecordPrefilter* prefilter = nullptr) {
  SmallLayout layout;
  Outcome outcome;
  RecordFile file;
  if (!file.Open("f.txt")) return {{}, "no file"};
  outcome.ending = FatalMessage([&] {
    ScanSequentially(file, layout.Layout(), filter, prefilter, &outcome);
    Fail(false, "end");
  });
  return outcome;
}

// The threaded scan, driven as the table drives it; filter may be nullptr.
Outcome Threaded(const ScanFilter* filter, std::size_t windowSize, std::uint32_t threads,
                 const RecordPrefilter* prefilter = nullptr) {
  SmallLayout layout;
  Outcome outcome;
  RecordFile file;
  if (!file.Open("f.txt")) return {{}, "no file"};
  outcome.ending = FatalMessage([&] {
    ParallelScan scan(file, layout.Layout(), filter, filter != nullptr ? 1 : 0, prefilter,
                      windowSize);
    EXPECT_TRUE(scan.Start(threads));
    for (;;) {
      const char* text;
      const char* limit;
      std::int64_t offset;
      ParallelScan::Step step = scan.Next(&text, &limit, &offset);
      if (step == ParallelScan::Step::End) break;
      if (step == ParallelScan::Step::Sequential) {
        file.Seek(offset);
        ScanSequentially(file, layout.Layout(), filter, prefilter, &outcome);
        break;
      }
      std::size_t n;
      // The threads have asked the prefilter; the caller tests the filters.
      if (Passes(layout.Layout(), text, limit, filter, nullptr, &n)) outcome.hits.push_back(offset);
    }
    Fail(false, "end");
  });
  return outcome;
}

// Random records, most of them well formed; with brokenPercent above 0 now
// and then a broken one or a line longer than the windows; maybe a last
// line without LF.
std::string RandomFile(std::mt19937& random, std::size_t records, int brokenPercent) {
  static const char kFieldBytes[] = "ab";
  std::string text;
  for (std::size_t i = 0; i < records; ++i) {
    int kind = static_cast<int>(random() % 100);
    if (kind < brokenPercent) {
      static const char kNoise[] = "ab\t\r\n\0x";
      std::size_t n = 1 + random() % 14;
      for (std::size_t k = 0; k < n; ++k) text += kNoise[random() % (sizeof kNoise - 1)];
      text += '\n';
      continue;
    }
    if (brokenPercent > 0 && kind == 99) {
      text += std::string(300 + random() % 5000, 'a') + "\r\n";  // too long for a field
      continue;
    }
    const std::size_t lengths[3] = {random() % 4, random() % 3, random() % 5};
    for (std::size_t f = 0; f < 3; ++f) {
      if (f > 0) text += '\t';
      for (std::size_t k = 0; k < lengths[f]; ++k) text += kFieldBytes[random() % 2];
    }
    text += "\r\n";
  }
  if (random() % 3 == 0) text += "a\tb";  // a last line without LF
  return text;
}

TEST(ParallelScan, FindsWhatTheSequentialScanFindsAndEndsAsItEnds) {
  std::mt19937 random(20261222);
  const ScanFilter kFilters[] = {{1, "a"},
                                 {1, ""},
                                 {0, "ab"},
                                 {2, "zz"},
                                 {0, "a", FilterKind::kPrefix},
                                 {2, "AB", FilterKind::kFoldedPrefix},
                                 {2, "ab", FilterKind::kRange, "b"},
                                 {1, "b", FilterKind::kOneOf}};
  struct Config {
    std::size_t window;
    std::uint32_t threads;
  };
  const Config kConfigs[] = {{64, 2}, {100, 3}, {1000, 7}, {4096, 1}, {4096, 5}};
  for (int round = 0; round < 24; ++round) {
    ScratchDirectory dir;
    int brokenPercent = round % 3 == 0 ? 0 : (round % 3 == 1 ? 1 : 10);
    dir.Write("f.txt", RandomFile(random, 50 + random() % 1500, brokenPercent));
    for (const ScanFilter& filter : kFilters) {
      Outcome expected = Sequential(&filter);
      for (const Config& c : kConfigs) {
        SCOPED_TRACE(testing::Message() << "round " << round << " filter " << filter.field << " kind "
                                        << static_cast<int>(filter.kind) << " "
                                        << filter.value << " window " << c.window << " threads "
                                        << c.threads);
        Outcome got = Threaded(&filter, c.window, c.threads);
        EXPECT_EQ(got.ending, expected.ending);
        ASSERT_EQ(got.hits, expected.hits);
        // With a condition across fields as well, on the threads.
        const SameFirstByte prefilter;
        Outcome expectedBoth = Sequential(&filter, &prefilter);
        Outcome gotBoth = Threaded(&filter, c.window, c.threads, &prefilter);
        EXPECT_EQ(gotBoth.ending, expectedBoth.ending);
        ASSERT_EQ(gotBoth.hits, expectedBoth.hits);
      }
    }
    // The condition across fields alone, without a filter (as -g's scan).
    const SameFirstByte prefilter;
    Outcome expectedAlone = Sequential(nullptr, &prefilter);
    for (const Config& c : kConfigs) {
      SCOPED_TRACE(testing::Message() << "round " << round << " prefilter alone, window "
                                      << c.window << " threads " << c.threads);
      Outcome gotAlone = Threaded(nullptr, c.window, c.threads, &prefilter);
      EXPECT_EQ(gotAlone.ending, expectedAlone.ending);
      ASSERT_EQ(gotAlone.hits, expectedAlone.hits);
    }
  }
}

// More hits than a piece keeps, an empty file, a file of one long line.
TEST(ParallelScan, EdgeFiles) {
  const std::string kMany = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "ab\ta\tabab\r\n";
    return text;
  }();
  const std::string kCases[] = {"", "\r\n", "a\ta\ta", kMany, std::string(10000, 'a') + "\r\n",
                                kMany + "a\ta\t\tb\r\n" + kMany};
  const ScanFilter filter{1, "a"};
  for (const std::string& bytes : kCases) {
    ScratchDirectory dir;
    dir.Write("f.txt", bytes);
    Outcome expected = Sequential(&filter);
    for (std::size_t window : {64, 4096, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << bytes.size() << " bytes, window " << window);
      Outcome got = Threaded(&filter, window, 4);
      EXPECT_EQ(got.ending, expected.ending);
      EXPECT_EQ(got.hits, expected.hits);
    }
  }
}

// A read that fails is reported once the scan reaches it, after the hits
// before it. A read past the end of the file (a thread's part beyond it)
// is one the sequential scan never makes: its failure goes unnoticed, and
// the scan completes.
TEST(ParallelScan, AFailedReadIsTheReadErrorAfterTheHitsBeforeIt) {
  ScratchDirectory dir;
  std::mt19937 random(7);
  dir.Write("f.txt", RandomFile(random, 3000, 0));
  const ScanFilter filter{1, "a"};
  Outcome whole = Sequential(&filter);
  ASSERT_EQ(whole.ending, "end");
  int failures = 0;
  for (std::size_t countdown = 1;; ++countdown) {
    SCOPED_TRACE(countdown);
    platform::FailReadAfter(countdown, EIO);
    Outcome got = Threaded(&filter, 1000, 3);
    bool pending = platform::ReadFaultPending();
    platform::FailReadAfter(0, 0);
    if (pending) {
      EXPECT_EQ(got.ending, "end");
      EXPECT_EQ(got.hits, whole.hits);
      break;
    }
    if (got.ending == "end") {
      EXPECT_EQ(got.hits, whole.hits);
      continue;
    }
    ++failures;
    ASSERT_EQ(got.ending, "Error reading from f.txt: Input/output error");
    ASSERT_LE(got.hits.size(), whole.hits.size());
    EXPECT_TRUE(std::equal(got.hits.begin(), got.hits.end(), whole.hits.begin()));
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
