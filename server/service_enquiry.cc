#include "server/service_enquiry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fail.h"
#include "base/utf8.h"
#include "output/format_sink.h"
#include "output/json_writer.h"
#include "output/listing_sink.h"
#include "output/listing_values.h"
#include "output/output_stream.h"
#include "search/directory.h"
#include "search/enquiry_settings.h"
#include "search/run_search.h"
#include "server/metrics.h"
#include "server/worker_directory.h"
#include "table/schemas.h"

namespace {

// Latin-1 text in UTF-8, appended to out, control bytes as "?" as every
// listing shows them.
void AppendShown(std::string& out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (IsControlByte(b)) {
      out += '?';
      continue;
    }
    char pair[2];
    out.append(pair, Latin1ByteToUtf8(b, pair));
  }
}

std::string Shown(const char* text) {
  std::string out;
  AppendShown(out, text);
  return out;
}

// The page's sink: each listing kept as the page shows it.
class PageSink final : public ListingSink {
 public:
  explicit PageSink(std::vector<PageListing>& listings) : listings_(listings) {
    listings_.clear();
  }
  void Begin() override {}
  void Listing(ListingValues& v, InfoLines& lines, bool showInfo) override {
    PageListing& l = listings_.emplace_back();
    l.subscriberId = v.subscriberId;
    char initialsAndPrefix[kInitialsAndPrefixSize];
    char number[kHouseNumberSize];
    const char* fields[10] = {v.typeCode, v.areaCode, v.localNumber,
                              InitialsAndPrefix(initialsAndPrefix, v), v.surname, v.company,
                              v.street, HouseNumberText(number, v), v.postalcode, v.town};
    for (int i = 0; i < 10; ++i) AppendShown(l.fields[i], fields[i]);
    if (!showInfo) return;
    while (lines.Next()) {
      PageListing::ExtraLine& extra = l.extraLines.emplace_back();
      char type[kTypeCodeSize];
      extra.type = Shown(lines.TypeCode(type));
      char phone[kPhoneSize];
      // A line without a number has empty number parts, as in the export.
      if (lines.Phone(phone)[0] != '\0') {
        char areaCode[kAreaCodeSize];
        char localNumber[kLocalNumberSize];
        extra.areaCode = Shown(lines.AreaCode(areaCode));
        extra.localNumber = Shown(lines.LocalNumber(localNumber));
      }
      char remarks[kRemarksSize];
      extra.remarks = Shown(lines.Remarks(remarks));
    }
  }
  void End(const AnswerEnd&) override {}

 private:
  std::vector<PageListing>& listings_;
};

// The API's sink: the JSON document of -,j with each number's type as a
// word and its E.164 form, and after "truncated" the total (counted up to
// kApiCountBound) and the next page's address.
class ApiSink final : public ListingSink {
 public:
  ApiSink(OutputStream& out, const SearchRequest& request) : out_(out), request_(request) {}
  ~ApiSink() override { out_.SetUtf8Output(false); }
  ApiSink(const ApiSink&) = delete;
  ApiSink& operator=(const ApiSink&) = delete;

  void Begin() override {
    out_.SetUtf8Output(true);
    WriteJsonHead(out_);
  }
  void Listing(ListingValues& v, InfoLines& lines, bool showInfo) override {
    WriteJsonListing(out_, v, lines, showInfo, true);
    out_.Put('\n');
  }
  void End(const AnswerEnd& end) override {
    out_.PutText(end.CutShort() ? "], \"truncated\": true" : "], \"truncated\": false");
    const bool exact = !end.countBounded && !end.timeRanOut && !end.expressionGaveUp;
    out_.PutText(", \"total\": {\"value\": ");
    out_.PutUnsigned(end.countBounded ? kApiCountBound : end.listed);
    out_.PutText(exact ? ", \"relation\": \"eq\"}" : ", \"relation\": \"gte\"}");
    out_.PutText(", \"next\": ");
    const std::string next = NextPage(end);
    if (next.empty()) {
      out_.PutText("null");
    } else {
      PutJsonString(out_, next.c_str());
    }
    out_.PutText("}\n");
  }

 private:
  // The next page's address, while listings follow within the window;
  // empty otherwise.
  std::string NextPage(const AnswerEnd& end) const {
    if (!end.morePastPage) return "";
    const std::uint32_t offset = request_.offset + request_.limit;
    if (offset >= kApiPagingWindow) return "";
    SearchRequest next = request_;
    next.limit = std::min(request_.limit, kApiPagingWindow - offset);
    return "/api/search?" + QueryWithOffset(next, offset);
  }

  OutputStream& out_;
  const SearchRequest& request_;
};

}  // namespace

std::string Latin1ToUtf8(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    char pair[2];
    out.append(pair, Latin1ByteToUtf8(static_cast<unsigned char>(*p), pair));
  }
  return out;
}

std::string TextAsUtf8(const char* text) {
  const std::size_t size = std::strlen(text);
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return LooksLikeUtf8(text, size) ? std::string(text) : Latin1ToUtf8(text);
    }
  }
  return text;
}

namespace {

// Counts an enquiry as running for as long as it lives.
class Running {
 public:
  explicit Running(Metrics& metrics) : metrics_(metrics) {
    metrics_.Concurrent().fetch_add(1, std::memory_order_relaxed);
  }
  ~Running() { metrics_.Concurrent().fetch_sub(1, std::memory_order_relaxed); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Metrics& metrics_;
};

}  // namespace

EnquiryAnswer RunServiceEnquiry(const SearchRequest& request, AnswerForm form,
                                const EnquiryLimits& limits, WorkerDirectories& directories,
                                Metrics& metrics) {
  EnquiryAnswer answer;
  EnquirySettings settings;
  settings.format = OutputFormat::kJson;
  settings.charset = Charset::kUtf8;
  settings.offset = request.offset;
  settings.pageSize = request.limit;
  settings.timeLimitSeconds = limits.timeLimitSeconds;
  settings.countUpTo = form == AnswerForm::kPage ? kPageCountBound : kApiCountBound;
  // A failed run is followed by one more on a new Directory.
  constexpr int kAttempts = 2;
  Running running(metrics);
  AnswerEnd end;
  bool expressionGaveUp = false;
  for (int attempt = 1;; ++attempt) {
    OutputStream document;
    document.CollectInMemory("het antwoord");
    ApiSink json(document, request);
    PageSink page(answer.listings);
    FormatSink cards(OutputFormat::kVcard, Charset::kUtf8, document);
    ListingSink& sink = form == AnswerForm::kJson  ? static_cast<ListingSink&>(json)
                        : form == AnswerForm::kCard ? static_cast<ListingSink&>(cards)
                                                    : page;
    try {
      WorkerDirectories::Use use = directories.ThreadDirectory();
      Directory& directory = *use;
      Enquiry enquiry(directory, request.query, settings, sink);
      enquiry.List();
      // The tables are closed: a handler's transaction ends here, and the
      // worker's next enquiry sees the rows as they are then.
      directory.EndEnquiry();
      end = enquiry.End();
      expressionGaveUp = end.expressionGaveUp;
      if (expressionGaveUp) {
        // The client's expression, not the directory: answered as the
        // command line does, with what was listed before it.
        try {
          enquiry.RaiseIfExpressionGaveUp();
        } catch (const FatalError& error) {
          answer.cutByExpression = TextAsUtf8(error.Text());
        }
      }
      std::size_t size = 0;
      const char* bytes = document.Collected(&size);
      answer.document.assign(bytes, size);
      break;
    } catch (const FatalError& error) {
      // The next use opens the directory again (a handler reconnects).
      directories.Drop();
      if (attempt < kAttempts) continue;
      answer.status = 500;
      // Directory texts are ISO-8859-1; a path in the message may be UTF-8
      // already, and is then left as it is. A client is told no more than
      // that: connection texts stay in the log.
      answer.logMessage = TextAsUtf8(error.Text());
      answer.message = kDirectoryUnavailable;
      return answer;
    }
  }
  answer.written = end.written;
  answer.total = end.countBounded ? kPageCountBound : end.listed;
  answer.totalExact = !end.countBounded && !end.timeRanOut && !expressionGaveUp;
  answer.cutByTime = end.timeRanOut;
  answer.more = end.morePastPage || end.timeRanOut || expressionGaveUp;
  if (expressionGaveUp && answer.written == 0) {
    answer.status = 400;
    answer.message = answer.cutByExpression;
    return answer;
  }
  if (answer.cutByTime) {
    metrics.CountCutByTime();
    if (answer.written == 0) {
      answer.status = 503;
      answer.message = TimeRanOutMessage(limits.timeLimitSeconds);
      return answer;
    }
  }
  return answer;
}

SearchRequest AsNamePrefix(const SearchRequest& request) {
  SearchRequest prefix = request;
  prefix.exactName = false;
  prefix.match = "begins";
  // A prefix takes no initials: the surname alone.
  prefix.initials.clear();
  prefix.query.ExactNameAsPrefix();
  return prefix;
}

bool DirectoryOpens(WorkerDirectories& directories, std::string* message) {
  try {
    WorkerDirectories::Use use = directories.ThreadDirectory();
    SubscriberTable subscriber(use->Source());
    subscriber.Open("r");
    subscriber.Close();
    return true;
  } catch (const FatalError& error) {
    directories.Drop();
    *message = error.Text();
    return false;
  }
}
