#include "server/service_enquiry.h"

#include "base/fail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "search/run_search.h"
#include "server/metrics.h"
#include "server/search_request.h"
#include "server/worker_directory.h"

namespace {

// A clock for -e that stands still for its first standStill readings and
// then jumps a minute ahead: the time limit runs out at a known record.
int standStill = 0;
int readings = 0;
std::int64_t SteppedClock() { return ++readings <= standStill ? 0 : 60000; }

class ServiceEnquiryTest : public ::testing::Test {
 protected:
  static WorkerDirectories& Directories() {
    static WorkerDirectories directories(ZB_SOURCE_DIR "/tests/fixtures/basic", nullptr);
    return directories;
  }
  void TearDown() override { SetSearchClockForTesting(nullptr); }

  // The answer to query; a request refused as it is read answers 400 with
  // its message, as the service does.
  EnquiryAnswer Ask(const std::string& query, AnswerForm form = AnswerForm::kJson) {
    SearchRequest request;
    try {
      request = ReadSearchRequest(DecodeQuery(query), 100, 100);
    } catch (const FatalError& error) {
      EnquiryAnswer refused;
      refused.status = 400;
      refused.message = TextAsUtf8(error.Text());
      return refused;
    }
    EnquiryLimits limits;
    limits.timeLimitSeconds = 1;
    return RunServiceEnquiry(request, form, limits, Directories(), metrics_);
  }
  Metrics metrics_;
};

// A search the time limit stops before its first listing is 503 with the
// enquiry's own message; one it stops later keeps what was listed, as 200
// with truncated true. Both are counted as cut.
TEST_F(ServiceEnquiryTest, TheTimeLimitDecidesTheStatus) {
  const EnquiryAnswer whole = Ask("");
  ASSERT_EQ(whole.status, 200);
  ASSERT_GT(whole.written, 2u);
  EXPECT_FALSE(whole.more);

  SetSearchClockForTesting(SteppedClock);
  standStill = 1;  // the deadline is set; the first record's look is late
  readings = 0;
  EnquiryAnswer cut = Ask("");
  EXPECT_EQ(cut.status, 503);
  EXPECT_EQ(cut.message, "Zoeken afgebroken na 1 seconde");
  EXPECT_TRUE(cut.cutByTime);

  standStill = 3;
  readings = 0;
  EnquiryAnswer part = Ask("");
  EXPECT_EQ(part.status, 200);
  EXPECT_TRUE(part.cutByTime);
  EXPECT_TRUE(part.more);
  EXPECT_GT(part.written, 0u);
  EXPECT_LT(part.written, whole.written);
  EXPECT_NE(part.document.find("], \"truncated\": true, \"total\": {\"value\": " +
                               std::to_string(part.written) + ", \"relation\": \"gte\"}"),
            std::string::npos)
      << part.document;
  // What was listed is the start of the whole answer.
  std::size_t cutAt = part.document.find("\n]");
  ASSERT_NE(cutAt, std::string::npos);
  EXPECT_EQ(whole.document.compare(0, cutAt + 1, part.document, 0, cutAt + 1), 0) << part.document;
  SetSearchClockForTesting(nullptr);

  std::string text = metrics_.Text(1);
  EXPECT_NE(text.find("\nzoekbaak_enquiries_cut_by_time_total 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nzoekbaak_enquiries_in_progress 0\n"), std::string::npos) << text;
}

// The parser's errors are the request's (400); what the enquiry would
// refuse only once it runs is checked before, by the same rules; a
// directory that cannot be opened is the service's (500).
TEST_F(ServiceEnquiryTest, FaultsAreTheRequestsOrTheDirectorys) {
  struct Case {
    const char* query;
    int status;
    const char* message;
  };
  const Case kCases[] = {
      {"postcode=1016GVX", 400, "Ongeldige postcode 1016GVX"},
      {"types=q", 400, "Onbekend nummertype q in q (sfxpmgt)"},
      {"street=" "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", 400,
       "Filter waarde \"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS\" voor veld Street is te lang"},
      {"pattern=(*UCP)x", 400,
       "Reguliere expressie \"(*UCP)x\" vraagt om (*UCP), maar namen worden als bytes "
       "vergeleken (ISO-8859-1)"},
      {"name=Jansen", 200, ""},
  };
  for (const Case& c : kCases) {
    EnquiryAnswer a = Ask(c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_EQ(a.message, c.message) << c.query;
  }
  WorkerDirectories broken(nullptr, "nosuch");
  SearchRequest request = ReadSearchRequest(DecodeQuery("name=Jansen"), 100, 100);
  EnquiryAnswer a = RunServiceEnquiry(request, AnswerForm::kJson, EnquiryLimits{}, broken,
                                      metrics_);
  EXPECT_EQ(a.status, 500);
  // The client is told the directory cannot be read; the log gets why.
  EXPECT_EQ(a.message, kDirectoryUnavailable);
  EXPECT_EQ(a.logMessage.rfind("Unable to load IO library ZBnosuch.so", 0), 0u) << a.logMessage;
  // The next request of this thread on the other directories opens theirs.
  EXPECT_EQ(Ask("name=Jansen").status, 200);
}

}  // namespace
