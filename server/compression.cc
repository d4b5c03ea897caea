#include "server/compression.h"

#include <zlib.h>

#include <cstring>

bool GzipCompress(std::string_view body, std::string* compressed) {
  z_stream stream{};
  // 15 window bits, and 16 for gzip's header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t made = out.size() - stream.avail_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  out.resize(made);
  *compressed = std::move(out);
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The coding at text[from, to) (blanks trimmed) and whether its q is 0.
bool Accepts(std::string_view item, bool* named) {
  std::size_t semicolon = item.find(';');
  std::string_view coding = item.substr(0, semicolon);
  while (!coding.empty() && IsBlank(coding.front())) coding.remove_prefix(1);
  while (!coding.empty() && IsBlank(coding.back())) coding.remove_suffix(1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto is = [&](std::string_view name) {
    if (coding.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (lower(coding[i]) != name[i]) return false;
    }
    return true;
  };
  *named = is("gzip") || is("*");
  if (!*named || semicolon == std::string_view::npos) return *named;
  // "q=0", "q=0.0", "q=0.000": refused; any other weight accepts.
  std::string_view parameters = item.substr(semicolon + 1);
  std::size_t q = parameters.find("q=");
  if (q == std::string_view::npos) return true;
  std::string_view weight = parameters.substr(q + 2);
  std::size_t end = 0;
  while (end < weight.size() && (weight[end] == '0' || weight[end] == '.')) ++end;
  return end < weight.size() && weight[end] >= '1' && weight[end] <= '9';
}

}  // namespace

bool AcceptsGzip(const char* acceptEncoding) {
  if (acceptEncoding == nullptr) return false;
  std::string_view text(acceptEncoding);
  bool gzipSeen = false, accepted = false, starAccepted = false;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    bool named = false;
    const bool yes = Accepts(item, &named);
    if (!named) continue;
    std::string_view trimmed = item.substr(0, item.find(';'));
    while (!trimmed.empty() && IsBlank(trimmed.front())) trimmed.remove_prefix(1);
    if (trimmed.rfind("*", 0) == 0) {
      starAccepted = yes;
    } else {
      gzipSeen = true;
      accepted = yes;
    }
  }
  // An explicit gzip weight counts before "*".
  return gzipSeen ? accepted : starAccepted;
}
