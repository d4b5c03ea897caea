#include "server/request_discipline.h"

#include <cstring>

namespace {

// ASCII only, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsTokenByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A control byte other than a tab, or DEL: never in a field value.
bool HasControlByte(const std::string& text) {
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return true;
  }
  return false;
}

// A byte that the target never holds as sent: a control byte, a blank, DEL.
bool HasTargetOutsider(const std::string& text) {
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return true;
  }
  return false;
}

}  // namespace

Refusal RefusalOf(const RequestShape& request) {
  if (HasTargetOutsider(request.target)) return {400, "Een stuurteken of spatie in het doel van het verzoek"};
  // The fewest bytes a request of these pieces takes: "METHOD TARGET
  // VERSION", each header "Name:value", every line ended by a bare LF, and
  // the empty line; a well-formed request adds a CR to each line and
  // usually a blank after each colon.
  std::size_t fewest = request.method.size() + 1 + request.target.size() + 1 +
                       request.version.size() + 1 + 1;
  for (const RequestShape::Field& f : request.fields) fewest += f.name.size() + 1 + f.value.size() + 1;
  const std::size_t lines = request.fields.size() + 2;
  if (request.headerBytes > fewest + lines + request.fields.size()) {
    return {400, "Het verzoek bevat tekens die niet gelezen worden (een NUL, een gevouwen regel of "
                 "witruimte rond een waarde)"};
  }
  std::size_t contentLengths = 0;
  std::size_t hosts = 0;
  std::size_t transferEncodings = 0;
  const std::string* contentLength = nullptr;
  const std::string* transferEncoding = nullptr;
  for (const RequestShape::Field& f : request.fields) {
    if (!IsToken(f.name)) return {400, "Een ongeldige naam van een kopregel"};
    if (HasControlByte(f.value)) return {400, "Een stuurteken in een kopregel"};
    if (SameName(f.name, "Content-Length")) {
      ++contentLengths;
      contentLength = &f.value;
    } else if (SameName(f.name, "Host")) {
      ++hosts;
    } else if (SameName(f.name, "Transfer-Encoding")) {
      ++transferEncodings;
      transferEncoding = &f.value;
    }
  }
  if (contentLengths > 1) return {400, "Meer dan één Content-Length"};
  if (hosts > 1) return {400, "Meer dan één Host"};
  if (transferEncodings > 1) return {400, "Meer dan één Transfer-Encoding"};
  if (transferEncoding != nullptr) {
    if (contentLength != nullptr) return {400, "Transfer-Encoding naast Content-Length"};
    if (!SameName(*transferEncoding, "chunked")) return {400, "Transfer-Encoding anders dan chunked"};
  }
  if (contentLength != nullptr) {
    // The library refuses a value that is not a number; a long one is
    // over the bound whatever it says.
    const std::string& v = *contentLength;
    std::size_t digits = v.find_first_not_of('0');
    if (digits == std::string::npos) digits = v.size();
    if (v.size() - digits > 9) return {413, "De inhoud van het verzoek is groter dan 16 KiB"};
    std::size_t bytes = 0;
    for (std::size_t i = digits; i < v.size(); ++i) {
      if (v[i] < '0' || v[i] > '9') return {400, "Een ongeldige Content-Length"};
      bytes = bytes * 10 + static_cast<std::size_t>(v[i] - '0');
    }
    if (bytes > kMaxBodyBytes) return {413, "De inhoud van het verzoek is groter dan 16 KiB"};
  }
  return {};
}

std::string OriginForm(const std::string& target) {
  std::size_t at = 0;
  if (target.size() >= 7 && SameName(target.substr(0, 7), "http://")) {
    at = 7;
  } else if (target.size() >= 8 && SameName(target.substr(0, 8), "https://")) {
    at = 8;
  } else {
    return target;
  }
  const std::size_t end = target.find_first_of("/?#", at);
  if (end == std::string::npos) return "/";
  const char* rest = target.c_str() + end;
  std::string origin(target[end] == '/' ? 0 : 1, '/');
  origin.append(rest, target.size() - end);
  return origin;
}
