#include "server/service_enquiry.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/fail.h"
#include "base/utf8.h"
#include "cli/command_line.h"
#include "output/output_stream.h"
#include "search/directory.h"
#include "search/name_pattern.h"
#include "search/name_search.h"
#include "search/run_search.h"
#include "search/run_settings.h"
#include "server/metrics.h"
#include "server/worker_directory.h"
#include "table/schemas.h"

namespace {

// A writable argument vector: ParseCommandLine rewrites some texts in place,
// and the settings point into it. The texts lie in one buffer, each with its
// zero byte; Vector() is asked for once they are all added.
class ArgumentVector {
 public:
  ArgumentVector() {
    texts_.reserve(256);
    starts_.reserve(16);
  }
  // Adds the argument prefix + text.
  void Add(std::string_view prefix, std::string_view text = {}) {
    starts_.push_back(texts_.size());
    texts_.append(prefix);
    texts_.append(text);
    texts_.push_back('\0');
  }
  char** Vector() {
    pointers_.clear();
    for (std::size_t start : starts_) pointers_.push_back(texts_.data() + start);
    pointers_.push_back(nullptr);
    return pointers_.data();
  }
  int Count() const { return static_cast<int>(starts_.size()); }

 private:
  std::string texts_;
  std::vector<std::size_t> starts_;
  std::vector<char*> pointers_;
};

// What the enquiry would refuse only once it runs: a -s or -w text longer
// than its field, a -d expression that does not compile. Checked here, by
// the same rules, so that they are the request's fault (400), not the
// directory's.
void CheckBeforeTheDirectory(const RunSettings& settings) {
  TownTable town{TableSource{}};
  StreetTable street{TableSource{}};
  if (settings.townPrefix != nullptr) {
    town.CheckFilterValue(settings.townPrefix, town_field::kTown, FilterKind::kFoldedPrefix);
  }
  if (settings.streetPrefix != nullptr) {
    street.CheckFilterValue(settings.streetPrefix, street_field::kStreet,
                            FilterKind::kFoldedPrefix);
  }
  if (settings.namePattern != nullptr) {
    char pattern[256];
    NameSearch name;
    ReadPatternArgument(settings.namePattern, pattern, &name);
    NamePattern compiled(pattern);
  }
}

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

EnquiryAnswer RunServiceEnquiry(const SearchRequest& request, OutputFormat format,
                                const EnquiryLimits& limits, WorkerDirectories& directories,
                                Metrics& metrics) {
  EnquiryAnswer answer;
  // A failed run is followed by one more on a new Directory.
  constexpr int kAttempts = 2;
  std::unique_ptr<OutputStream> listing, diagnostics;
  Running running(metrics);
  for (int attempt = 1;; ++attempt) {
    // Read afresh each time: the parser rewrites some texts in place.
    ArgumentVector args;
    args.Add("zoekbaak-server");
    args.Add(format == OutputFormat::kJson ? "-,j" : "-,,");
    args.Add("-autf-8");
    args.Add("-e", std::to_string(limits.timeLimitSeconds));
    args.Add("-", std::to_string(request.limit));
    for (const std::string& a : request.arguments) args.Add(a);
    listing = std::make_unique<OutputStream>();
    listing->CollectInMemory("het antwoord");
    diagnostics = std::make_unique<OutputStream>();
    diagnostics->CollectInMemory("de meldingen");
    RunSettings settings;
    settings.argumentsAreLatin1 = true;
    settings.listingStream = listing.get();
    settings.diagnosticsStream = diagnostics.get();
    try {
      ParseCommandLine(settings, args.Count(), args.Vector());
      CheckBeforeTheDirectory(settings);
    } catch (const FatalError& error) {
      // The parser quotes the arguments, which are ISO-8859-1.
      answer.status = 400;
      answer.message = Latin1ToUtf8(error.Text());
      return answer;
    }
    // One more hit than the page tells whether the answer goes on.
    settings.listingOffset = request.offset;
    settings.listingPage = request.limit;
    settings.maxHits = request.offset + request.limit + 1;
    try {
      Directory& directory = directories.ThreadDirectory();
      Enquiry enquiry(directory, settings);
      enquiry.List();
      // The tables are closed: a handler's transaction ends here, and the
      // worker's next enquiry sees the rows as they are then.
      directory.EndEnquiry();
      enquiry.End();
      const AnswerEnd& end = enquiry.Outcome();
      answer.written = end.hits > request.offset ? end.hits - request.offset : 0;
      if (answer.written > request.limit) answer.written = request.limit;
      answer.cutByTime = end.timeRanOut;
      answer.more = end.hitLimitReached || end.timeRanOut;
      break;
    } catch (const FatalError& error) {
      // The next use opens the directory again (a handler reconnects).
      directories.Drop();
      if (attempt < kAttempts) continue;
      answer.status = 500;
      // Directory texts are ISO-8859-1; a path in the message may be UTF-8
      // already, and is then left as it is.
      answer.message = TextAsUtf8(error.Text());
      return answer;
    }
  }
  if (answer.cutByTime) {
    metrics.CountCutByTime();
    if (answer.written == 0) {
      answer.status = 503;
      std::size_t size = 0;
      const char* text = diagnostics->Collected(&size);
      answer.message.assign(text, size);
      while (!answer.message.empty() && answer.message.back() == '\n') answer.message.pop_back();
      return answer;
    }
  }
  std::size_t size = 0;
  const char* bytes = listing->Collected(&size);
  answer.listing.assign(bytes, size);
  return answer;
}

SearchRequest AsNamePrefix(const SearchRequest& request) {
  SearchRequest prefix = request;
  prefix.exactName = false;
  prefix.match = "begins";
  // -b takes no initials: the surname alone.
  prefix.initials.clear();
  for (std::string& a : prefix.arguments) {
    if (a.compare(0, 2, "-n") == 0) {
      a[1] = 'b';
      std::size_t blank = request.initials.empty() ? std::string::npos : a.rfind(' ');
      if (blank != std::string::npos) a.resize(blank);
    }
  }
  return prefix;
}

bool DirectoryOpens(WorkerDirectories& directories, std::string* message) {
  try {
    SubscriberTable subscriber(directories.ThreadDirectory().Source());
    subscriber.Open("r");
    subscriber.Close();
    return true;
  } catch (const FatalError& error) {
    directories.Drop();
    *message = error.Text();
    return false;
  }
}
