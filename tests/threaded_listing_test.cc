// The listings of a full scan made on threads against the same enquiry made
// on one thread (the model): the output, the messages and the exit status
// are the same bytes, on a generated directory in every format and on small
// directories with a broken record, in chunks so small that every few
// records make one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "output/format_sink.h"
#include "output/output_stream.h"
#include "search/directory.h"
#include "search/enquiry_settings.h"
#include "search/query.h"
#include "search/run_search.h"
#include "search/threaded_listing.h"
#include "support/run_program.h"

namespace {

struct Answer {
  int status;
  std::string out;
  std::string diag;
};

// Runs the program entry in dir with args, the listing going to outFile
// (a file of scratch unless given) and the diagnostics to a file of scratch.
Answer RunIn(const std::string& dir, const ScratchDir& scratch, std::vector<std::string> args,
             const std::string& outFile = "") {
  const std::string out = outFile.empty() ? scratch.File("out.txt") : outFile;
  const std::string diag = scratch.File("diag.txt");
  std::filesystem::remove(scratch.File("out.txt"));
  std::filesystem::remove(diag);
  std::vector<std::string> texts = {"zoekbaak"};
  texts.insert(texts.end(), args.begin(), args.end());
  texts.insert(texts.end(), {"-o", out, "-O", diag});
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Answer answer;
  answer.status = ProgramEntry(static_cast<int>(texts.size()), argv.data());
  std::filesystem::current_path(previous);
  answer.out = outFile.empty() ? ReadFileBytes(out) : "";
  answer.diag = ReadFileBytes(diag);
  return answer;
}

std::string Label(const std::vector<std::string>& args) {
  std::string label;
  for (const std::string& a : args) label += "[" + a + "]";
  return label;
}

// The enquiry on one thread and on threads, compared.
void ExpectSameOnThreads(const std::string& dir, const std::vector<std::string>& args,
                         std::size_t chunkBytes, const std::string& outFile = "") {
  ScratchDir scratch;
  SetListingThreadsForTesting(1);
  const Answer one = RunIn(dir, scratch, args, outFile);
  SetListingThreadsForTesting(4, chunkBytes);
  const Answer threaded = RunIn(dir, scratch, args, outFile);
  SetListingThreadsForTesting(0);
  EXPECT_EQ(threaded.status, one.status) << Label(args);
  EXPECT_TRUE(threaded.out == one.out)
      << Label(args) << ": " << threaded.out.size() << " bytes on threads, " << one.out.size()
      << " on one";
  EXPECT_EQ(threaded.diag, one.diag) << Label(args);
}

class ThreadedListingGenerated : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    ProgramResult made = RunProgram(ShellQuote(ZB_BINARY_DIR "/zbtool") +
                                    " generate --quiet --subscribers 200000 --seed 3 " +
                                    ShellQuote(scratch_->File("dir")));
    ASSERT_EQ(made.exitStatus, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static std::string Dir() { return scratch_->File("dir"); }
  static ScratchDir* scratch_;
};

ScratchDir* ThreadedListingGenerated::scratch_ = nullptr;

TEST_F(ThreadedListingGenerated, EveryFormatGivesTheSameBytes) {
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {"-i", "-a", "utf-8"},
      {"-a", "cp850", "-12345"},
      {"-,"},
      {"-,", "-i"},
      {"-,", "-a", "ascii", "-1"},
      {"-,,", "-i", "-a", "iso"},
      {"-,,", "-54321"},
      {"-,h", "-i", "-a", "cp437"},
      {"-,h", "-3001"},
      {"-,X"},
      {"-,X", "-i", "-a", "utf-8", "-100000"},
      {"-,j", "-i", "-20"},
      {"-,v", "-i"},
      {"-,", "-r", "m", "-i"},
      {"-,,", "-p", "1", "-a", "utf-8"},
  };
  for (const std::vector<std::string>& args : kCases) {
    ExpectSameOnThreads(Dir(), args, 0);
  }
}

// The enquiry's output with settings, collected in memory; threads as
// SetListingThreadsForTesting gives them (4, or 1 for none).
std::string Listed(Directory& directory, const Query& query, const EnquirySettings& settings,
                   std::uint32_t threads, AnswerEnd* end) {
  SetListingThreadsForTesting(threads);
  OutputStream out;
  out.CollectInMemory("test");
  std::string text;
  {
    FormatSink sink(settings.format, settings.charset, out);
    Enquiry enquiry(directory, query, settings, sink);
    enquiry.List();
    *end = enquiry.End();
  }
  SetListingThreadsForTesting(0);
  std::size_t size = 0;
  const char* bytes = out.Collected(&size);
  return std::string(bytes, size);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

// A page (offset and size) is the same slice of the whole answer on threads
// as on one thread: in the formats of a line a listing, the lines of the
// whole answer from the offset on; in the others the same bytes as on one
// thread. Past the page the search stops and says more follow.
TEST_F(ThreadedListingGenerated, APageIsTheSameSliceOnThreads) {
  Directory directory(TextFolder{Dir().c_str()});
  Query everyone;
  Query postcode;
  postcode.SetPostcode("1");
  struct Page {
    std::uint32_t offset, size, maxHits;
  };
  const Page kPages[] = {{20, 5, 0}, {0, 7, 0}, {150000, 100, 0}, {1234, 3000, 0},
                         {10, 5, 12}, {199990, 50, 0}};
  const OutputFormat kFormats[] = {OutputFormat::kPlain, OutputFormat::kCsv,
                                   OutputFormat::kCsvExtended, OutputFormat::kHtml,
                                   OutputFormat::kXml};
  for (const Query* query : {&everyone, &postcode}) {
    for (OutputFormat format : kFormats) {
      EnquirySettings whole;
      whole.format = format;
      whole.charset = format == OutputFormat::kXml ? Charset::kIso88591 : Charset::kUtf8;
      AnswerEnd wholeEnd;
      const std::vector<std::string> all = Lines(Listed(directory, *query, whole, 1, &wholeEnd));
      for (const Page& p : kPages) {
        EnquirySettings paged = whole;
        paged.offset = p.offset;
        paged.pageSize = p.size;
        paged.maxHits = p.maxHits;
        const std::string label = std::to_string(static_cast<int>(format)) + " offset " +
                                  std::to_string(p.offset) + " size " + std::to_string(p.size);
        AnswerEnd oneEnd, threadedEnd;
        const std::string one = Listed(directory, *query, paged, 1, &oneEnd);
        const std::string threaded = Listed(directory, *query, paged, 4, &threadedEnd);
        EXPECT_TRUE(threaded == one) << label << ": " << threaded.size() << " bytes on threads, "
                                     << one.size() << " on one";
        EXPECT_EQ(threadedEnd.written, oneEnd.written) << label;
        EXPECT_EQ(threadedEnd.morePastPage, oneEnd.morePastPage) << label;
        // What the page may hold: the listings after the offset, up to the
        // page and the hit limit.
        const std::uint32_t listings = wholeEnd.hits;
        std::uint32_t bound = p.maxHits != 0 && p.maxHits < listings ? p.maxHits : listings;
        const std::uint32_t expected =
            bound > p.offset ? std::min(bound - p.offset, p.size) : 0;
        EXPECT_EQ(threadedEnd.written, expected) << label;
        EXPECT_EQ(threadedEnd.morePastPage, p.maxHits == 0 && listings > p.offset + p.size)
            << label;
        if (format == OutputFormat::kPlain || format == OutputFormat::kCsv ||
            format == OutputFormat::kCsvExtended) {
          std::string slice;
          for (std::uint32_t i = p.offset; i < p.offset + expected; ++i) slice += all[i];
          EXPECT_TRUE(threaded == slice) << label;
        }
      }
    }
  }
}

TEST_F(ThreadedListingGenerated, AFullDeviceEndsTheRunAsOnOneThread) {
  ExpectSameOnThreads(Dir(), {"-,"}, 0, "/dev/full");
  ExpectSameOnThreads(Dir(), {"-i", "-a", "utf-8"}, 0, "/dev/full");
}

// The basic fixture copied to a scratch folder, one table's line replaced.
class ThreadedListingBroken : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry :
         std::filesystem::directory_iterator(ZB_SOURCE_DIR "/tests/fixtures/basic")) {
      std::filesystem::copy_file(entry.path(), dir_.File(entry.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // Replaces line (0: the header) of the table file by text (with its line
  // end, or none).
  void ReplaceLine(const std::string& file, std::size_t line, const std::string& text) {
    const std::string bytes = ReadFileBytes(dir_.File(file));
    std::size_t begin = 0;
    for (std::size_t i = 0; i < line; ++i) begin = bytes.find('\n', begin) + 1;
    std::size_t end = bytes.find('\n', begin) + 1;
    ASSERT_TRUE(WriteFileBytes(dir_.File(file), bytes.substr(0, begin) + text + bytes.substr(end)));
  }
  ScratchDir dir_;
};

TEST_F(ThreadedListingBroken, AnErrorComesAtTheSameListing) {
  struct Case {
    const char* label;
    const char* file;
    std::size_t line;
    const char* text;
    int status;  // of the one-thread run with -i
  };
  // Each broken in place (the index files' offsets stay right).
  const Case kCases[] = {
      {"a TownId that is no number", "subscriber.txt", 5,
       "5\t0201111111\t3\tx\t1\t7\t\t1012AB\tBakker\tC.\t\t\tt\t\t\r\n", 1},
      {"too few fields", "subscriber.txt", 6, "6\t0202222222\t3\r\n", 1},
      {"a field too long", "subscriber.txt", 4,
       "4\t0612345678\t2\t8\t9\t\t\t1011ZZZZZZZZZZZZZZZZ\tX\tH.\t\t\tm\t\t\r\n", 1},
      {"a last line cut short", "subscriber.txt", 8, "8\t0209999999\t3\t1", 0},
      {"an info record with text for AreaCodeLen", "info.txt", 2,
       "1\t2\t0612345678\tx\tmobiele telefoon\r\n", 1},
      {"a street record with a field too many", "street.txt", 2, "2\t1\tKerkst\taat\r\n", 1},
  };
  const std::vector<std::vector<std::string>> kEnquiries = {
      {}, {"-i"}, {"-,X", "-i"}, {"-,", "-3"}, {"-,,", "-i", "-5"}, {"-,h", "-a", "utf-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    SetUp();  // a fresh copy for each case
    ReplaceLine(c.file, c.line, c.text);
    {
      // The fixture is broken as meant: the one-thread run ends so.
      ScratchDir scratch;
      SetListingThreadsForTesting(1);
      EXPECT_EQ(RunIn(dir_.Path(), scratch, {"-i"}).status, c.status);
      SetListingThreadsForTesting(0);
    }
    for (const std::vector<std::string>& args : kEnquiries) {
      for (std::size_t chunkBytes : {64u, 200u, 100000u}) {
        ExpectSameOnThreads(dir_.Path(), args, chunkBytes);
      }
    }
  }
}

TEST_F(ThreadedListingBroken, OnTheWholeFixtureEveryHitLimitStopsAtTheSameListing) {
  for (int limit = 1; limit <= 10; ++limit) {
    for (std::size_t chunkBytes : {64u, 150u}) {
      ExpectSameOnThreads(dir_.Path(), {"-i", "-" + std::to_string(limit)}, chunkBytes);
      ExpectSameOnThreads(dir_.Path(), {"-,X", "-" + std::to_string(limit)}, chunkBytes);
    }
  }
}

// Output mostly of letters that take two bytes in UTF-8, in chunks whose
// output is larger than the room made for it at first: the conversion grows
// its buffer in the middle of a chunk, the bytes made before kept.
TEST_F(ThreadedListingBroken, OutputOfTwoByteLettersGivesTheSameBytes) {
  std::string bytes = ReadFileBytes(dir_.File("subscriber.txt"));
  const std::string surname(60, '\xC9');
  const std::string company(50, '\xE9');
  for (int id = 100; id < 1600; ++id) {
    bytes += std::to_string(id) + "\t0201234567\t3\t1\t1\t12\ta\t1012AB\t" + surname +
             "\t\xC0.\t\t" + company + "\tt\t\t\r\n";
  }
  ASSERT_TRUE(WriteFileBytes(dir_.File("subscriber.txt"), bytes));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-a", "utf-8"}, {"-,", "-a", "utf-8"},
                                             {"-,X", "-a", "utf-8", "-1000"}}) {
    for (std::size_t chunkBytes : {5000u, 100000u}) {
      ExpectSameOnThreads(dir_.Path(), args, chunkBytes);
    }
  }
}

}  // namespace
