#include "server/http_service.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/fail.h"
#include "output/output_stream.h"
#include "platform/service.h"
#include "platform/worker_threads.h"
#include "server/metrics.h"
#include "server/page.h"
#include "server/search_request.h"
#include "server/service_enquiry.h"
#include "server/worker_directory.h"

namespace {

// The most listings of one answer (the API's default too), and the page's
// default.
constexpr std::uint32_t kApiLimit = 100;
constexpr std::uint32_t kPageLimit = 20;
// How long a stop waits for the requests in flight.
constexpr int kStopWaitSeconds = 30;

struct Service {
  WorkerDirectories* directories;
  Metrics metrics;
  EnquiryLimits limits;
  std::int64_t maxEnquiries;
  std::atomic<std::int64_t> admitted{0};  // enquiries admitted and not done
};

// One request, from its first line to its end.
struct RequestState {
  std::string uri;  // as sent: path and query
  std::chrono::steady_clock::time_point start;
  std::size_t path = 0;
  int status = 0;
  bool headersSeen = false;  // the first call, with the headers only, is over
};

struct Answer {
  int status = 200;
  const char* contentType = "text/plain; charset=utf-8";
  std::string body;
  bool retryAfter = false;
  bool allowGet = false;
};

Answer Text(int status, const std::string& text) {
  Answer a;
  a.status = status;
  a.body = text;
  if (a.body.empty() || a.body.back() != '\n') a.body += '\n';
  return a;
}

// Admits an enquiry while fewer than the bound run or wait; else the answer
// is 503 with Retry-After.
class Admission {
 public:
  explicit Admission(Service& s) : s_(s) {
    admitted_ = s_.admitted.fetch_add(1) < s_.maxEnquiries;
  }
  ~Admission() { s_.admitted.fetch_sub(1); }
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  bool Admitted() const { return admitted_; }

 private:
  Service& s_;
  bool admitted_;
};

Answer Busy() {
  Answer a = Text(503, "Te veel vragen tegelijk; probeer het zo weer.");
  a.retryAfter = true;
  return a;
}

Answer ApiSearch(Service& s, const std::string& query) {
  SearchRequest request;
  try {
    if (query.size() > kMaxQueryLength) Fail(false, "De zoekvraag is te lang");
    request = ReadSearchRequest(DecodeQuery(query), kApiLimit, kApiLimit);
  } catch (const FatalError& error) {
    return Text(400, TextAsUtf8(error.Text()));
  }
  Admission admission(s);
  if (!admission.Admitted()) return Busy();
  EnquiryAnswer e =
      RunServiceEnquiry(request, AnswerForm::kJson, s.limits, *s.directories, s.metrics);
  if (e.status != 200) {
    Answer a = Text(e.status, e.message);
    a.retryAfter = e.status == 503;
    return a;
  }
  Answer a;
  a.contentType = "application/json; charset=utf-8";
  a.body = std::move(e.document);
  return a;
}

Answer PageSearch(Service& s, const std::string& query) {
  Answer a;
  a.contentType = "text/html; charset=utf-8";
  PageContent content;
  content.form.limit = kPageLimit;
  try {
    if (query.size() > kMaxQueryLength) Fail(false, "De zoekvraag is te lang");
    content.form = ReadSearchRequest(DecodeQuery(query), kPageLimit, kApiLimit);
  } catch (const FatalError& error) {
    content.error = TextAsUtf8(error.Text());
    a.status = 400;
    a.body = RenderPage(content);
    return a;
  }
  if (!content.form.anySearch) {
    a.body = RenderPage(content);
    return a;
  }
  Admission admission(s);
  if (!admission.Admitted()) {
    content.error = "Te veel vragen tegelijk; probeer het zo weer.";
    a.status = 503;
    a.retryAfter = true;
    a.body = RenderPage(content);
    return a;
  }
  content.answered = content.form;
  EnquiryAnswer e =
      RunServiceEnquiry(content.form, AnswerForm::kPage, s.limits, *s.directories, s.metrics);
  // -n compares the whole name, case included: an exact name that finds
  // nothing is looked for again as the start of a name, case aside.
  if (e.status == 200 && e.written == 0 && content.form.exactName && content.form.offset == 0) {
    SearchRequest prefix = AsNamePrefix(content.form);
    EnquiryAnswer retry =
        RunServiceEnquiry(prefix, AnswerForm::kPage, s.limits, *s.directories, s.metrics);
    if (retry.status == 200 && retry.written > 0) {
      const std::string& name = content.form.name.empty() ? content.form.q : content.form.name;
      content.notice = "Geen vermeldingen met precies de naam \"" + name +
                       "\"; dit zijn de namen die ermee beginnen:";
      content.answered = prefix;
      e = std::move(retry);
    }
  }
  if (e.status != 200) {
    content.error = e.message;
    a.status = e.status;
    a.retryAfter = e.status == 503;
  }
  content.answer = &e;
  a.body = RenderPage(content);
  return a;
}

Answer Route(Service& s, const char* method, const std::string& uri, std::size_t* pathIndex) {
  std::size_t question = uri.find('?');
  std::string path = uri.substr(0, question);
  std::string query = question == std::string::npos ? "" : uri.substr(question + 1);
  *pathIndex = Metrics::PathIndex(path.c_str());
  bool known = path == "/" || path == "/api/search" || path == "/healthz" || path == "/metrics";
  if (!known) return Text(404, "Niet gevonden");
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    Answer a = Text(405, "Alleen GET en HEAD");
    a.allowGet = true;
    return a;
  }
  s.directories->CheckForNewDirectory();
  if (path == "/api/search") return ApiSearch(s, query);
  if (path == "/") return PageSearch(s, query);
  if (path == "/healthz") {
    std::string message;
    return DirectoryOpens(*s.directories, &message) ? Text(200, "ok")
                                                     : Text(503, TextAsUtf8(message.c_str()));
  }
  Answer a = Text(200, s.metrics.Text(s.directories->Generation()));
  a.contentType = "text/plain; version=0.0.4; charset=utf-8";
  return a;
}

void* LogUri(void* cls, const char* uri, MHD_Connection*) {
  Service& s = *static_cast<Service*>(cls);
  s.metrics.InFlight().fetch_add(1);
  auto* state = new RequestState;
  state->uri = uri != nullptr ? uri : "";
  state->start = std::chrono::steady_clock::now();
  return state;
}

void Completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  Service& s = *static_cast<Service*>(cls);
  auto* state = static_cast<RequestState*>(*context);
  if (state == nullptr) return;
  delete state;
  *context = nullptr;
  s.metrics.InFlight().fetch_sub(1);
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method,
                  const char*, const char*, std::size_t* uploadSize, void** context) {
  Service& s = *static_cast<Service*>(cls);
  auto* state = static_cast<RequestState*>(*context);
  if (state == nullptr || state->status != 0) {
    // A body after the answer is queued is read and dropped.
    *uploadSize = 0;
    return MHD_YES;
  }
  // The answer comes at the second call, once a body (which no path takes)
  // has been read: one queued at the first closes the connection.
  if (!state->headersSeen) {
    state->headersSeen = true;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  Answer a;
  try {
    a = Route(s, method, state->uri, &state->path);
  } catch (const FatalError& error) {
    a = Text(500, TextAsUtf8(error.Text()));  // out of memory, say: this request only
  } catch (const std::exception&) {
    a = Text(500, "Interne fout");
  }
  *uploadSize = 0;
  state->status = a.status;
  // Counted before the answer leaves, so that a client who reads it and then
  // asks /metrics finds it counted.
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state->start).count();
  s.metrics.CountRequest(state->path, state->status, seconds);
  MHD_Response* response =
      MHD_create_response_from_buffer(a.body.size(), a.body.data(), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", a.contentType);
  MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Cache-Control", "no-store");
  if (a.retryAfter) MHD_add_response_header(response, "Retry-After", "1");
  if (a.allowGet) MHD_add_response_header(response, "Allow", "GET, HEAD");
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(a.status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

int Serve(const ServiceOptions& options) {
  platform::BlockStopSignals();
  WorkerDirectories directories(options.folder, options.handlerSpec);
  Service s;
  s.directories = &directories;
  s.limits.timeLimitSeconds = options.timeLimitSeconds;
  unsigned threads = options.threads != 0 ? options.threads
                                          : platform::WorkerThreads::ProcessorCount();
  s.maxEnquiries = options.maxEnquiries >= 0 ? options.maxEnquiries : 2 * std::int64_t{threads};

  char bound[256];
  int socket = platform::OpenListeningSocket(options.listen, bound, sizeof bound);
  if (socket < 0) Fail(false, "%s", bound);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC, 0, nullptr, nullptr, &Access, &s,
      MHD_OPTION_LISTEN_SOCKET, socket, MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_URI_LOG_CALLBACK, &LogUri, &s, MHD_OPTION_NOTIFY_COMPLETED, &Completed, &s,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(64 * 1024),
      MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
  if (daemon == nullptr) {
    platform::CloseSocket(socket);
    Fail(false, "De webdienst kan niet starten op %s", bound);
  }
  OutputStream& out = OutputStream::StandardOutput();
  out.PutText("listening on ");
  out.PutText(bound);
  out.Put('\n');
  out.Flush();

  platform::WaitForStopSignal();
  // No new connections; the requests in flight are answered, then the
  // workers end.
  int listening = MHD_quiesce_daemon(daemon);
  for (int waited = 0; s.metrics.InFlight().load() > 0 && waited < kStopWaitSeconds * 100;
       ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  MHD_stop_daemon(daemon);
  if (listening >= 0) platform::CloseSocket(listening);
  out.Close();
  return 0;
}
