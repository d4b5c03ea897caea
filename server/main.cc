// zoekbaak-server: the directory enquiry as a long-lived web service, a page
// and a JSON API (README, "Web service").
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/fail.h"
#include "output/output_stream.h"
#include "platform/long_options.h"
#include "platform/output_file.h"
#include "server/http_service.h"

namespace {

const char kUsage[] =
    "Usage: zoekbaak-server DIR|--handler SPEC [--listen ADDR:PORT] [--threads N]\n"
    "                       [--time-limit SECONDS] [--max-enquiries N]\n"
    "                       [--max-connections-per-address N] [--rate-limit N]\n"
    "                       [--request-deadline SECONDS]\n"
    "                       [--trusted-proxy ADDR]... [--cache-max-age SECONDS]\n"
    "                       [--cors-origin ORIGIN]...\n"
    "Serves the directory DIR (or the -I handler SPEC) as a search page (/) and a\n"
    "JSON API (/api/search), with /healthz and /metrics.\n"
    "  --listen ADDR:PORT     the address to listen on (default 127.0.0.1:8080;\n"
    "                         port 0: any free port); IPv6 as [::1]:8080\n"
    "  --threads N            worker threads (default: the processor count, or\n"
    "                         fewer when the open files allowed do not suffice)\n"
    "  --time-limit SECONDS   time limit of one enquiry (default 5)\n"
    "  --max-enquiries N      enquiries at once before 503 (default threads x 2)\n"
    "  --max-connections-per-address N\n"
    "                         connections at once from one address (default 64;\n"
    "                         0: no bound); more are closed at once\n"
    "  --request-deadline SECONDS  a connection's time to send its request\n"
    "                         whole, from its start or last answer (default 10)\n"
    "  --rate-limit N         requests a second from one client before 429\n"
    "                         (default: no limit)\n"
    "  --trusted-proxy ADDR   a proxy whose last X-Forwarded-For address is the\n"
    "                         client (may be given more than once)\n"
    "  --handler SPEC         read the directory through a handler, as -I SPEC\n"
    "  --cache-max-age SECONDS  how long clients may keep a search's answer\n"
    "                         (default 60)\n"
    "  --cors-origin ORIGIN   let pages of ORIGIN (https://host, or *) call the\n"
    "                         API; may be given more than once (default: none)\n"
    "  -h, --help             this text\n";

// The options, in the order of the enumerators below.
enum OptionIndex {
  // Each enumerator is used as an index, both into kOptions and into the values array in main, so
  // its position counts and not just its name.
  kListen,
  kThreads,
  kTimeLimit,
  kMaxEnquiries,
  kMaxConnectionsPerAddress,
  kRateLimit,
  kRequestDeadline,
  kTrustedProxy,
  kHandler,
  kCacheMaxAge,
  kCorsOrigin,
  kHelpOption,
  // Must stay last: as the enumerators count from 0, it equals their number and sizes the values
  // array.
  kOptionCount
};
// The flag tells whether the option takes a value; only help does without. A new row belongs at
// the same position as its enumerator.
const platform::LongOption kOptions[] = {
    {"listen", true},       {"threads", true},       {"time-limit", true},
    {"max-enquiries", true}, {"max-connections-per-address", true},
    {"rate-limit", true},   {"request-deadline", true}, {"trusted-proxy", true},
    {"handler", true},
    {"cache-max-age", true}, {"cors-origin", true},  {"help", false},
};
// Catches a row or enumerator added on one side only. It does not see two rows swapped: that
// compiles, and hands one option's value to the other's case.
static_assert(sizeof kOptions / sizeof kOptions[0] == kOptionCount);

// A whole number from least to most, or the usage error naming option.
std::int64_t Number(const std::string& text, const char* option, std::int64_t least,
                    std::int64_t most) {
  std::int64_t value = 0;
  const char* end = ReadDecimal(text.c_str(), &value);
  // The whole text must be consumed: for "12x" end points at the x, and the value is refused. An
  // empty text is tested apart, since there end would already stand at the terminator.
  if (text.empty() || *end != '\0' || value < least || value > most) {
    Fail(false, "zoekbaak-server: ongeldige waarde %s voor --%s", text.c_str(), option);
  }
  // Within least and most by now, so the callers' casts to 32 bits lose nothing as long as the
  // bounds they pass fit.
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenStandardDescriptors();
  try {
    ServiceOptions options;
    // options keeps bare pointers into these strings and into folder, so they live in the same
    // scope as options and last until Serve returns.
    std::string values[kOptionCount];
    std::string folder;
    bool haveFolder = false;
    std::vector<platform::CommandWord> words = platform::SplitCommandLine(
        argc - 1, argv + 1, kOptions, sizeof kOptions / sizeof kOptions[0]);
    // The words are taken in the order given by SplitCommandLine, and the first one that asks for
    // help or is wrong decides the outcome. Whether DIR and --handler go together can only be
    // judged after the loop.
    for (const platform::CommandWord& w : words) {
      switch (w.kind) {
        case platform::CommandWord::kHelp:
          OutputStream::StandardOutput().PutText(kUsage);
          OutputStream::StandardOutput().Close();
          return 0;
        case platform::CommandWord::kOption:
          // The copy must precede the inner switch, which takes c_str() from it. An option given
          // again overwrites its string and takes the pointer afresh, so the last value holds.
          values[w.index] = w.value;
          switch (w.index) {
            case kListen: options.listen = values[kListen].c_str(); break;
            case kThreads:
              // 0 is refused because it stands for the processor count in ServiceOptions; that
              // choice is made by leaving the option out.
              options.threads = static_cast<std::uint32_t>(Number(w.value, "threads", 1, 1024));
              break;
            case kTimeLimit:
              options.timeLimitSeconds =
                  static_cast<std::int32_t>(Number(w.value, "time-limit", 1, 3600));
              break;
            case kMaxEnquiries:
              // 0 is a value of its own here, while the default -1 (threads x 2) cannot be typed,
              // being under the least.
              options.maxEnquiries = Number(w.value, "max-enquiries", 0, 1000000);
              break;
            case kMaxConnectionsPerAddress:
              options.maxConnectionsPerAddress = static_cast<std::uint32_t>(
                  Number(w.value, "max-connections-per-address", 0, 1000000));
              break;
            case kRateLimit:
              // Starts at 1, unlike the bound on connections: no limit is had by omitting the
              // option, which leaves rateLimit at 0.
              options.rateLimit = static_cast<std::uint32_t>(Number(w.value, "rate-limit", 1, 1000000));
              break;
            case kRequestDeadline:
              options.requestDeadlineSeconds =
                  static_cast<std::int32_t>(Number(w.value, "request-deadline", 1, 3600));
              break;
            case kTrustedProxy: {
              platform::NetworkAddress proxy;
              if (!platform::ParseNetworkAddress(w.value.data(), w.value.size(), &proxy)) {
                Fail(false, "zoekbaak-server: ongeldig adres %s voor --trusted-proxy", w.value.c_str());
              }
              // Repeats add up here, as for --cors-origin, where the single-valued options keep
              // the last.
              options.trustedProxies.push_back(proxy);
              break;
            }
            case kHandler: options.handlerSpec = values[kHandler].c_str(); break;
            case kCacheMaxAge:
              options.cacheMaxAgeSeconds =
                  static_cast<std::int32_t>(Number(w.value, "cache-max-age", 0, 31536000));
              break;
            case kCorsOrigin:
              // Only an empty origin is refused here; other text is passed on as typed.
              if (w.value.empty()) Fail(false, "zoekbaak-server: ongeldige waarde voor --cors-origin");
              options.corsOrigins.push_back(w.value);
              break;
            // Reached by kHelpOption, the one enumerator without a case above. An option added to
            // the table but not to this switch would also land here, print the usage and exit with
            // 0.
            default:
              OutputStream::StandardOutput().PutText(kUsage);
              OutputStream::StandardOutput().Close();
              return 0;
          }
          break;
        case platform::CommandWord::kOperand:
          // A flag instead of folder.empty(), so that an empty operand counts as a DIR given and a
          // second one is still refused.
          if (haveFolder) Fail(false, "zoekbaak-server: één DIR, niet ook %s", w.value.c_str());
          folder = w.value;
          haveFolder = true;
          break;
        case platform::CommandWord::kUnknown:
          // This case and the three after it have no break: they rely on Fail raising and not
          // returning. The first two quote the word as typed, as no single option was found; the
          // last two name the option through its index.
          Fail(false, "zoekbaak-server: onbekende optie %s (zie --help)", w.text.c_str());
        case platform::CommandWord::kAmbiguous:
          Fail(false, "zoekbaak-server: optie %s is dubbelzinnig (zie --help)", w.text.c_str());
        case platform::CommandWord::kMissingValue:
          Fail(false, "zoekbaak-server: optie --%s heeft een waarde nodig", kOptions[w.index].name);
        case platform::CommandWord::kUnwantedValue:
          Fail(false, "zoekbaak-server: optie --%s heeft geen waarde", kOptions[w.index].name);
      }
    }
    // The two sides are equal when neither or both were given, and both are errors: without DIR
    // and handler it compares false with false, with both true with true.
    if (haveFolder == (options.handlerSpec != nullptr)) {
      Fail(false, "zoekbaak-server: geef DIR of --handler SPEC (zie --help)");
    }
    // Taken after the loop, when folder no longer changes. With a handler, options.folder stays
    // null.
    if (haveFolder) options.folder = folder.c_str();
    return Serve(options);
  } catch (const FatalError& error) {
    // Usage errors and the failures raised by Serve both end here, with the message on one line
    // and exit status 1.
    OutputStream& err = OutputStream::StandardError();
    err.WriteQuietly(error.Text(), std::char_traits<char>::length(error.Text()));
    err.WriteQuietly("\n", 1);
    err.CloseQuietly();
    return 1;
  }
}
