/*
 * Makes a gzip stream of a whole body in memory with zlib, and decides from an Accept-Encoding
 * value whether gzip may be sent. The two public functions share no state.
 */
#include "server/compression.h"

#include <zlib.h>

#include <string_view>

// The result is assigned only on success; after a false return, compressed is as it was.
bool GzipCompress(std::string_view body, std::string* compressed) {
  z_stream stream{};
  // 15 window bits, and 16 for gzip's header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // deflateBound gives the most that one Z_FINISH call can need, so no loop over output buffers is
  // required.
  std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // avail_out has counted down to the unused room: 100 bytes with 40 left means 60 made.
  const std::size_t made = out.size() - stream.avail_out;
  // Ended before the result is tested, so that both returns release zlib's state.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  out.resize(made);
  *compressed = std::move(out);
  return true;
}

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only text is folded, and only A to Z; lower must already be in lower case.
bool SameCaseAside(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether the parameters of a coding ("q=0.5") leave it accepted: any weight
// but 0 ("q=0", "q=0.0", "q=0.000") does.
bool WeightAccepts(std::string_view parameters) {
  const std::size_t q = parameters.find("q=");
  if (q == std::string_view::npos) return true;
  std::string_view weight = parameters.substr(q + 2);
  // Skips zeros and points, then wants a digit from 1 to 9: "0.05" stops at the 5 and accepts,
  // "0.000" runs to the end and refuses.
  std::size_t end = 0;
  while (end < weight.size() && (weight[end] == '0' || weight[end] == '.')) ++end;
  return end < weight.size() && weight[end] >= '1' && weight[end] <= '9';
}

}  // namespace

bool AcceptsGzip(const char* acceptEncoding) {
  if (acceptEncoding == nullptr) return false;
  std::string_view text(acceptEncoding);
  // An explicit gzip weight counts before "*".
  int gzip = -1, star = -1;  // -1: not named; else whether accepted
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    const std::string_view coding = Trimmed(item.substr(0, semicolon));
    const bool accepted =
        semicolon == std::string_view::npos || WeightAccepts(item.substr(semicolon + 1));
    if (SameCaseAside(coding, "gzip")) gzip = accepted;
    if (coding == "*") star = accepted;
  }
  // "gzip;q=0, *" gives gzip 0 and is refused despite the star; "br, *" leaves gzip at -1, so the
  // star accepts. An empty text names neither and is refused.
  return gzip >= 0 ? gzip == 1 : star == 1;
}
