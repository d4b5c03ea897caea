#include "base/fail.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system_error.h"

namespace {

// Raises through Fail and returns the reported text; "<returned>" if nothing
// was raised (Fail is noreturn, so that would be a broken build of it).
template <typename... Args>
std::string FailText(bool withSystemText, const char* format, Args... args) {
  try {
    Fail(withSystemText, format, args...);
  } catch (const FatalError& error) {
    return error.Text();
  }
  return "<returned>";
}

// Formats with a runtime format, as the system's own fixed texts are.
std::string FailTextOf(bool withSystemText, const std::string& message) {
  return FailText(withSystemText, "%s", message.c_str());
}

TEST(Fail, FormatsTheMessage) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {FailText(false, "Ongeldige optie %s", "-x"), "Ongeldige optie -x"},
      {FailText(false, "de `%c%c' optie heeft een argument nodig", '/', 'n'),
       "de `/n' optie heeft een argument nodig"},
      {FailText(false, "Field %s too long, found %d max length %u (%s)", "Surname", 41, 40u,
                "subscriber.txt"),
       "Field Surname too long, found 41 max length 40 (subscriber.txt)"},
      // Data is an argument, never a format: its percent signs stay as they are.
      {FailText(false, "Ongeldige optie %s", "-%s%n%d"), "Ongeldige optie -%s%n%d"},
      {FailText(false, "Foute tijd ingegeven"), "Foute tijd ingegeven"},
      {FailText(false, "100%% zeker"), "100% zeker"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.text, c.expected);
}

// An error keeps its text while another is raised and caught.
TEST(Fail, ErrorKeepsItsOwnText) {
  std::string inner;
  std::string outer;
  try {
    Fail(false, "eerste");
  } catch (const FatalError& error) {
    inner = FailText(false, "tweede");
    outer = error.Text();
  }
  EXPECT_EQ(inner, "tweede");
  EXPECT_EQ(outer, "eerste");
}

// The steps two threads take in turn: one waits until the other has come
// to a step, so that what they do interleaves the same way every run.
class Steps {
 public:
  void WaitFor(int wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return step_ >= wanted; });
  }
  void AdvanceTo(int next) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      step_ = next;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int step_ = 0;
};

// Two threads raising at once: thread A raises and holds its error while
// thread B raises and reads its own; then A reads its text. Each reads what
// it raised.
TEST(Fail, ErrorsOfTwoThreadsKeepTheirOwnText) {
  Steps steps;  // 1: A holds its error; 2: B has read its error
  std::string textA;
  std::string textB;
  std::thread a([&] {
    try {
      Fail(false, "Ongeldige optie %s", "-x");
    } catch (const FatalError& error) {
      steps.AdvanceTo(1);
      steps.WaitFor(2);
      textA = error.Text();
    }
  });
  std::thread b([&] {
    steps.WaitFor(1);
    try {
      Fail(false, "Unable to open %s: ", "town.txt");
    } catch (const FatalError& error) {
      textB = error.Text();
    }
    steps.AdvanceTo(2);
  });
  a.join();
  b.join();
  EXPECT_EQ(textA, "Ongeldige optie -x");
  EXPECT_EQ(textB, "Unable to open town.txt: ");
}

// What the test report below was handed, one text and "|" each time.
std::mutex reportedMutex;
std::string reported;

void RecordReport(const char* text) {
  std::lock_guard<std::mutex> lock(reportedMutex);
  reported += text;
  reported += "|";
}

// An error that cannot be raised goes to the report of the thread that
// raised it: thread A sets one and its own such error reaches it; then thread
// B, with none set, has one too, which must not reach A's.
TEST(Fail, UnraisableErrorGoesToItsOwnThreadsReport) {
  reported.clear();
  Steps steps;  // 1: A's report is set and used; 2: B has raised
  std::string raisedA;
  std::string raisedB;
  std::thread a([&] {
    SetUnraisableReport(RecordReport);
    RefuseRaiseReserveOnce();
    raisedA = FailText(false, "een %d", 1);
    steps.AdvanceTo(1);
    steps.WaitFor(2);
    SetUnraisableReport(nullptr);
  });
  std::thread b([&] {
    steps.WaitFor(1);
    RefuseRaiseReserveOnce();
    raisedB = FailText(false, "twee %d", 2);
    steps.AdvanceTo(2);
  });
  a.join();
  b.join();
  // A report that returns leaves the error to be raised after all.
  EXPECT_EQ(raisedA, "een 1");
  EXPECT_EQ(raisedB, "twee 2");
  EXPECT_EQ(reported, "een 1|");
}

TEST(Fail, LongMessagesAreCutAt1024) {
  struct Case {
    std::size_t length;
    std::size_t reported;
  };
  const Case kCases[] = {{1023, 1023}, {1024, 1024}, {1025, 1024}, {100000, 1024}};
  for (const Case& c : kCases) {
    std::string message(c.length, 'x');
    message[0] = 'A';
    std::string text;
    std::size_t held = 0;
    try {
      Fail(false, "%s", message.c_str());
    } catch (const FatalError& error) {
      text = error.Text();
      held = std::strlen(error.Text());
    }
    EXPECT_EQ(text, message.substr(0, c.reported)) << "length " << c.length;
    EXPECT_EQ(held, c.reported) << "length " << c.length;
  }
}

TEST(Fail, AppendsTheSystemText) {
  errno = ENOENT;
  EXPECT_EQ(FailText(true, "Kan %s niet openen: ", "/no/such/dir/x.txt"),
            "Kan /no/such/dir/x.txt niet openen: No such file or directory");
  errno = EACCES;
  EXPECT_EQ(FailText(true, "Unable to open %s: ", "town.txt"),
            "Unable to open town.txt: Permission denied");
  // Without the flag the system error is ignored.
  errno = ENOENT;
  EXPECT_EQ(FailText(false, "Unexpected EOF on %s", "town.txt"), "Unexpected EOF on town.txt");
}

TEST(Fail, UnknownErrorCodeStillDescribed) {
  errno = 123456;
  std::string text = FailText(true, "Unable to open %s: ", "x");
  EXPECT_EQ(text.rfind("Unable to open x: ", 0), 0u) << text;
  EXPECT_NE(text.find("123456"), std::string::npos) << text;
}

// The system text is appended only when it fits completely in the 1025 bytes
// (terminator included); a message already cut gets none.
TEST(Fail, SystemTextOnlyWhenItFits) {
  const std::string systemText = "boom";  // stands in for the loader's text
  struct Case {
    std::size_t formattedLength;
    bool appended;
  };
  const Case kCases[] = {
      {1020, true},    // 1020 + 4 = 1024 characters: fits exactly
      {1021, false},   // one too many
      {1024, false},
      {5000, false},   // cut first, then nothing fits
  };
  for (const Case& c : kCases) {
    std::string formatted(c.formattedLength, 'm');
    platform::NoteLoaderError(systemText.c_str());
    std::string text = FailTextOf(true, formatted);
    std::string expected = formatted.substr(0, 1024);
    if (c.appended) expected += systemText;
    EXPECT_EQ(text, expected) << "formatted length " << c.formattedLength;
  }
  errno = ENOENT;
  std::string cut = FailTextOf(true, std::string(2000, 'k') + ": ");
  EXPECT_EQ(cut, std::string(1024, 'k'));
}

// One trailing CR LF of the whole message goes, and only with system text.
TEST(Fail, TrailingLineEndTrimmedOnlyWithSystemText) {
  struct Case {
    bool withSystemText;
    const char* formatted;
    const char* systemText;  // nullptr: errno-based text is not used
    std::string expected;
  };
  const Case kCases[] = {
      {true, "Unable to load IO library ZBx.DLL: ", "not found\r\n",
       "Unable to load IO library ZBx.DLL: not found"},
      {true, "a: ", "two\r\n\r\n", "a: two\r\n"},  // only one pair
      {true, "a: ", "cr only\r", "a: cr only\r"},
      {true, "a: ", "lf only\n", "a: lf only\n"},
      {true, "a: ", "\r\n", "a: "},
      {true, "formatted\r\n", "", "formatted"},  // no system text, still trimmed
      {false, "formatted\r\n", nullptr, "formatted\r\n"},
      {true, "\r\n", "", ""},
  };
  for (const Case& c : kCases) {
    if (c.systemText != nullptr) platform::NoteLoaderError(c.systemText);
    std::string text = FailText(c.withSystemText, "%s", c.formatted);
    EXPECT_EQ(text, c.expected) << "formatted \"" << c.formatted << "\"";
  }
}

// A pending loader text is used once; the next system text is errno's again.
TEST(Fail, LoaderTextIsUsedOnce) {
  platform::NoteLoaderError("cannot open shared object file");
  EXPECT_EQ(FailText(true, "Unable to load IO library %s: ", "ZBsql.DLL"),
            "Unable to load IO library ZBsql.DLL: cannot open shared object file");
  errno = ENOENT;
  EXPECT_EQ(FailText(true, "Unable to open %s: ", "a.txt"),
            "Unable to open a.txt: No such file or directory");
}

class CheckedAllocTest : public ::testing::Test {
 protected:
  void TearDown() override { FailAllocationAfter(0); }
};

TEST_F(CheckedAllocTest, GivesUsableBlocks) {
  for (std::uint32_t size : {1u, 7u, 200u, 4096u, 1u << 20}) {
    char* block = static_cast<char*>(CheckedAlloc(size));
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, 'z', size);  // the sanitizers check the whole size is ours
    EXPECT_EQ(block[size - 1], 'z');
    FreeBlock(block);
  }
  FreeBlock(nullptr);  // allowed, does nothing
}

TEST_F(CheckedAllocTest, OutOfMemoryMessage) {
  struct Case {
    std::uint32_t size;
    const char* expected;
  };
  const Case kCases[] = {
      {200, "Out of memory: failed to allocate 200 bytes"},
      {1, "Out of memory: failed to allocate 1 bytes"},
      {4294967295u, "Out of memory: failed to allocate 4294967295 bytes"},
  };
  for (const Case& c : kCases) {
    FailAllocationAfter(1);
    std::string text = "<no failure>";
    try {
      void* block = CheckedAlloc(c.size);
      FreeBlock(block);
    } catch (const FatalError& error) {
      text = error.Text();
    }
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(CheckedAllocTest, FailsTheCountedAllocationOnce) {
  FailAllocationAfter(3);
  void* first = CheckedAlloc(10);
  void* second = CheckedAlloc(20);
  std::string text = "<no failure>";
  try {
    CheckedAlloc(30);
  } catch (const FatalError& error) {
    text = error.Text();
  }
  EXPECT_EQ(text, "Out of memory: failed to allocate 30 bytes");
  void* fourth = CheckedAlloc(40);  // the seam fired once and is off again
  EXPECT_NE(fourth, nullptr);
  FreeBlock(first);
  FreeBlock(second);
  FreeBlock(fourth);
}

TEST_F(CheckedAllocTest, SizeZeroNeverFails) {
  FailAllocationAfter(1);
  void* block = nullptr;
  EXPECT_NO_THROW(block = CheckedAlloc(0));
  FreeBlock(block);
  EXPECT_NO_THROW(FreeBlock(CheckedAlloc(0)));
}

}  // namespace
