// Enquiries on many threads at once, as a service runs them: on one shared
// directory of text files, on directories of each thread's own, and through
// the SQLite handler (a connection per thread) where the test gives one.
// Every enquiry must give what the same enquiry gave alone, and a fatal
// error must end only its own enquiry. The serial answers of the cases that
// tests/e2e has are checked against its expected files first.

#ifndef ZOEKBAAK_SEARCH_CONCURRENT_ENQUIRIES_TEST_SUPPORT_H_
#define ZOEKBAAK_SEARCH_CONCURRENT_ENQUIRIES_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/fail.h"
#include "output/format_sink.h"
#include "search/directory.h"
#include "search/run_search.h"
#include "cli/run_settings.h"
#include "support/run_program.h"

namespace concurrent_testing {

inline const std::string kFixture = std::string(ZB_SOURCE_DIR) + "/tests/fixtures/basic";
inline const std::string kExpected = std::string(ZB_SOURCE_DIR) + "/tests/e2e/expected/";

// Where an enquiry reads: the fixture, the fixture without town.txt, or the
// fixture loaded into SQLite (when given).
enum class Store { kText, kTextWithoutTown, kSqlite };

struct Case {
  const char* e2eName;  // the tests/e2e case on basic with the same answer, or nullptr
  void (*set)(RunSettings&);
};

inline const Case kCases[] = {
    {"plain_all", [](RunSettings&) {}},
    {"plain_all_info", [](RunSettings& s) { s.query.SetExtraLines(true); }},
    {"name_info", [](RunSettings& s) { s.query.SetName("Jansen"); s.query.SetExtraLines(true); }},
    {"phone_shared", [](RunSettings& s) { s.query.SetPhone("0201234567"); }},
    {"phone_both_info", [](RunSettings& s) { s.query.SetPhone("0612345678"); s.query.SetExtraLines(true); }},
    {"limit_second_pass",
     [](RunSettings& s) { s.query.SetPhone("0201234567"); s.query.SetExtraLines(true); s.enquiry.maxHits = 3; }},
    {"prefix_name", [](RunSettings& s) { s.query.SetNamePrefix("jan"); }},
    {"street_prefix", [](RunSettings& s) { s.query.SetStreet("kerk"); }},
    {"global_remarks", [](RunSettings& s) { s.query.SetText("spreekuur"); }},
    {"global_name", [](RunSettings& s) { s.query.SetText("kroon"); }},
    {"combined_phone",
     [](RunSettings& s) {
       s.query.SetNamePrefix("ja");
       s.query.SetPhone("0201234567");
       s.query.SetExtraLines(true);
       s.query.SetStreet("kerk");
     }},
    {"csv_all_info", [](RunSettings& s) { s.enquiry.format = OutputFormat::kCsv; s.query.SetExtraLines(true); }},
    {"xml_all", [](RunSettings& s) { s.enquiry.format = OutputFormat::kXml; s.enquiry.charset = Charset::kIso88591; }},
    {"expire_not_reached", [](RunSettings& s) { s.enquiry.timeLimitSeconds = 100; s.query.SetNamePrefix("jan"); }},
    {"sound_plural", [](RunSettings& s) { s.query.SetSoundName("Janssens"); }},
    {"postcode_range", [](RunSettings& s) { s.query.SetPostcode("1011-1012"); }},
    {"street_too_long",
     [](RunSettings& s) { s.query.SetStreet("KerkstraatKerkstraatKerkstraatKerkstraatx"); }},
    // Compared with the serial run only: -d is not in every build, and the
    // expected files hold no case for the rest.
    {nullptr, [](RunSettings& s) { s.query.SetNamePattern("a{2,1}"); }},
    {nullptr, [](RunSettings& s) { s.query.SetNamePattern("^J[ao]n.*n$"); s.query.SetExtraLines(true); }},
    {nullptr, [](RunSettings& s) { s.query.SetName("Jansen"); s.query.SetText("a"); s.enquiry.maxHits = 2; }},
};
constexpr std::size_t kCaseCount = std::size(kCases);

// What one enquiry gave.
struct Outcome {
  std::string out;    // the -o file, "" when it was never opened
  std::string err;    // the -O file, then the error's text and a line end
  bool operator==(const Outcome&) const = default;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one enquiry on directory with its files under folder, named by
// serial; true in *failed when a FatalError ended it.
inline Outcome RunOne(Directory& directory, const Case& c, const std::string& folder,
               unsigned long serial, bool* failed = nullptr) {
  const std::string outPath = folder + "/" + std::to_string(serial) + ".out";
  const std::string errPath = folder + "/" + std::to_string(serial) + ".err";
  std::string error;
  {
    RunSettings settings;
    c.set(settings);
    settings.outputFileName = outPath.c_str();
    settings.diagnosticsFileName = errPath.c_str();
    try {
      FormatSink sink(settings.enquiry.format, settings.enquiry.charset,
                      [&settings]() -> OutputStream& { return settings.Output(); });
      Enquiry enquiry(directory, settings.query, settings.enquiry, sink);
      enquiry.List();
      enquiry.End();
      enquiry.RaiseIfExpressionGaveUp();
      settings.outputFile.Close();
      settings.diagnosticsFile.Close();
    } catch (const FatalError& e) {
      error = std::string(e.Text()) + "\n";
    }
  }
  if (failed != nullptr) *failed = !error.empty();
  Outcome outcome{ReadAll(outPath), ReadAll(errPath) + error};
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return outcome;
}

// The fixture without town.txt, in dir.
inline std::string FixtureWithoutTown(const ScratchDir& dir) {
  const std::string folder = dir.File("no-town");
  std::filesystem::create_directory(folder);
  for (const auto& entry : std::filesystem::directory_iterator(kFixture)) {
    if (entry.path().filename() != "town.txt") {
      std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    }
  }
  return folder;
}

// Runs the cases alone, then on kThreads threads at once, and checks that
// each thread got the answers of the serial run; sqliteSpec ("sqlite,DB")
// adds the SQLite handler as a third store, "" leaves it out.
inline void CheckConcurrentEnquiries(const ScratchDir& dir, const std::string& sqliteSpec) {
  const std::string withoutTown = FixtureWithoutTown(dir);
  const std::string serialFolder = dir.File("serial");
  std::filesystem::create_directory(serialFolder);

  // The answers alone, on one thread: from the text files, checked against
  // the end-to-end suite's expected files where it has the case, and the
  // same through SQLite; then the fixture without town.txt.
  std::vector<Outcome> expected(kCaseCount);
  std::vector<Outcome> expectedWithoutTown(kCaseCount);
  {
    Directory text(TextFolder{kFixture.c_str()});
    Directory noTown(TextFolder{withoutTown.c_str()});
    for (std::size_t i = 0; i < kCaseCount; ++i) {
      const Case& c = kCases[i];
      SCOPED_TRACE(c.e2eName != nullptr ? c.e2eName : "case " + std::to_string(i));
      expected[i] = RunOne(text, c, serialFolder, i);
      if (c.e2eName != nullptr) {
        EXPECT_EQ(expected[i].out, ReadAll(kExpected + c.e2eName + ".out"));
        EXPECT_EQ(expected[i].err, ReadAll(kExpected + c.e2eName + ".err"));
      }
      if (!sqliteSpec.empty()) {
        Directory sqlite(sqliteSpec.c_str());
        EXPECT_EQ(RunOne(sqlite, c, serialFolder, i), expected[i]);
      }
      expectedWithoutTown[i] = RunOne(noTown, c, serialFolder, i);
    }
  }
  // A handler library that does not load: the loader's text is the thread's.
  auto loadError = [] {
    try {
      Directory directory("nosuch");
    } catch (const FatalError& e) {
      return std::string(e.Text());
    }
    return std::string();
  };
  const std::string expectedLoadError = loadError();
  EXPECT_EQ(expectedLoadError.rfind("Unable to load IO library ZBnosuch", 0), 0u)
      << expectedLoadError;
  EXPECT_NE(expectedLoadError.find("nosuch", 30), std::string::npos) << expectedLoadError;

  // Every case that lists anything needs the towns; without them it ends
  // with the missing file, before it writes a byte.
  EXPECT_EQ(expectedWithoutTown[0].err, "Unable to open town.txt: No such file or directory\n");
  EXPECT_EQ(expectedWithoutTown[0].out, "");

  // Now all at once: threads with an even number share one directory of
  // each kind of text files, the others open their own; every thread has
  // its own SQLite connection, and after an enquiry that failed through it
  // makes a new one, as a service's worker does.
  constexpr int kThreads = 8;
  constexpr unsigned kEnquiriesPerThread = 90;
  Directory sharedText(TextFolder{kFixture.c_str()});
  Directory sharedWithoutTown(TextFolder{withoutTown.c_str()});
  std::atomic<unsigned> wrong{0};
  std::atomic<unsigned> failures{0};
  std::atomic<unsigned> handlerEnquiries{0};
  std::vector<std::string> firstWrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string folder = dir.File("thread" + std::to_string(t));
      std::filesystem::create_directory(folder);
      std::unique_ptr<Directory> ownText, ownWithoutTown;
      if (t % 2 != 0) {
        ownText = std::make_unique<Directory>(TextFolder{kFixture.c_str()});
        ownWithoutTown = std::make_unique<Directory>(TextFolder{withoutTown.c_str()});
      }
      Directory& text = ownText ? *ownText : sharedText;
      Directory& noTown = ownWithoutTown ? *ownWithoutTown : sharedWithoutTown;
      std::unique_ptr<Directory> sqlite;
      if (!sqliteSpec.empty()) sqlite = std::make_unique<Directory>(sqliteSpec.c_str());
      for (unsigned n = 0; n < kEnquiriesPerThread; ++n) {
        const std::size_t i = (n * 7 + static_cast<unsigned>(t) * 3) % kCaseCount;
        const Case& c = kCases[i];
        const Store store = static_cast<Store>((n + static_cast<unsigned>(t)) % 3);
        bool failed = false;
        Outcome got;
        const Outcome* want = &expected[i];
        if (store == Store::kText) {
          got = RunOne(text, c, folder, n, &failed);
        } else if (store == Store::kTextWithoutTown) {
          got = RunOne(noTown, c, folder, n, &failed);
          want = &expectedWithoutTown[i];
        } else if (sqlite) {
          got = RunOne(*sqlite, c, folder, n, &failed);
          ++handlerEnquiries;
          if (failed) sqlite = std::make_unique<Directory>(sqliteSpec.c_str());
        } else {
          continue;
        }
        if (failed) ++failures;
        if (n % 10 == 0 && loadError() != expectedLoadError && wrong++ == 0) {
          firstWrong[t] = "the load error: " + loadError();
        }
        if (!(got == *want) && wrong++ == 0) {
          firstWrong[t] = "case " + std::to_string(i) + " store " +
                          std::to_string(static_cast<int>(store)) + ": got\n" + got.out + got.err +
                          "wanted\n" + want->out + want->err;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0u);
  for (const std::string& report : firstWrong) EXPECT_EQ(report, "");
  // The mix held failing enquiries and ones through the handler.
  EXPECT_GT(failures.load(), 0u);
  if (!sqliteSpec.empty()) {
    EXPECT_GT(handlerEnquiries.load(), 0u);
  }
}

}  // namespace concurrent_testing

#endif  // ZOEKBAAK_SEARCH_CONCURRENT_ENQUIRIES_TEST_SUPPORT_H_
