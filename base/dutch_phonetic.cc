#include "base/dutch_phonetic.h"

#include <cstring>

#include "base/latin1_case.h"

namespace {

// Room for the letters of step 1; a longer name is cut, which only shortens
// a key that is cut at kPhoneticKeySize anyway.
constexpr std::size_t kLetterRoom = 2 * kPhoneticKeySize;

// The base letter of a small ISO-8859-1 letter, or 0 for a byte that is not a
// letter. Sharp s is handled by the caller (two letters).
char BaseLetter(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c);
  if (c >= 0xE0 && c <= 0xE6) return 'a';  // à á â ã ä å æ
  if (c == 0xE7) return 'c';
  if (c >= 0xE8 && c <= 0xEB) return 'e';
  if (c >= 0xEC && c <= 0xEF) return 'i';
  if (c == 0xF1) return 'n';
  if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) return 'o';
  if (c >= 0xF9 && c <= 0xFC) return 'u';
  if (c == 0xFD || c == 0xFF) return 'y';
  return 0;
}

bool IsNamePrefix(const char* word, std::size_t n) {
  static const char* const kPrefixes[] = {"de", "van", "der", "den", "ter", "ten", "te", "het", "t",
                                          "s",  "la",  "le",  "du",  "von", "op",  "in", "aan"};
  for (const char* prefix : kPrefixes) {
    if (std::strlen(prefix) == n && std::memcmp(prefix, word, n) == 0) return true;
  }
  return false;
}

bool IsVowel(char c) { return std::strchr("aeiouy", c) != nullptr; }

// Step 1: the small base letters of the name without its leading prefixes.
std::size_t NameLetters(const char* begin, std::size_t n, char (&letters)[kLetterRoom]) {
  std::size_t count = 0;
  std::size_t wordStart = 0;
  bool inWord = false;
  bool prefixesDone = false;
  for (std::size_t i = 0; i <= n; ++i) {
    unsigned char c = i < n ? FoldLatin1(static_cast<unsigned char>(begin[i])) : 0;
    char letter = c == 0xDF ? 's' : BaseLetter(c);
    if (letter == 0) {
      // A word ends: a name prefix goes when another word follows it.
      if (inWord && !prefixesDone) {
        bool more = false;
        for (std::size_t j = i; j < n && !more; ++j) {
          unsigned char d = FoldLatin1(static_cast<unsigned char>(begin[j]));
          more = d == 0xDF || BaseLetter(d) != 0;
        }
        if (more && IsNamePrefix(letters + wordStart, count - wordStart)) {
          count = wordStart;
        } else {
          prefixesDone = true;
        }
      }
      inWord = false;
      continue;
    }
    if (!inWord) wordStart = count;
    inWord = true;
    if (count + 2 > kLetterRoom) break;
    letters[count++] = letter;
    if (c == 0xDF) letters[count++] = 's';
  }
  return count;
}

// Step 2 at letters[i]: appends the code and returns how many letters it took.
std::size_t CodeAt(const char* s, std::size_t n, std::size_t i, char* code, std::size_t* length) {
  auto at = [&](std::size_t k) { return i + k < n ? s[i + k] : '\0'; };
  auto starts = [&](const char* text) {
    std::size_t m = std::strlen(text);
    return i + m <= n && std::memcmp(s + i, text, m) == 0;
  };
  *length = 1;
  char c = s[i];
  if (starts("eij")) { code[0] = 'y'; return 3; }
  if (starts("ij") || starts("ei") || starts("ey")) { code[0] = 'y'; return 2; }
  if (starts("ie")) { code[0] = 'i'; return 2; }
  if (starts("ae")) { code[0] = 'a'; return 2; }
  if (starts("ou")) { code[0] = 'a'; code[1] = 'u'; *length = 2; return 2; }
  if (starts("sch")) {
    code[0] = 's';
    if (i + 3 < n) { code[1] = 'g'; *length = 2; }
    return 3;
  }
  if (starts("ch")) { code[0] = 'g'; return 2; }
  if (starts("ph")) { code[0] = 'f'; return 2; }
  if (starts("th")) { code[0] = 't'; return 2; }
  if (starts("ck")) { code[0] = 'k'; return 2; }
  if (starts("dt")) { code[0] = 't'; return 2; }
  switch (c) {
    case 'v': code[0] = 'f'; return 1;
    case 'z': code[0] = 's'; return 1;
    case 'q': code[0] = 'k'; return 1;
    case 'x': code[0] = 'k'; code[1] = 's'; *length = 2; return 1;
    case 'c': {
      char next = at(1);
      code[0] = next == 'e' || next == 'i' || next == 'y' ? 's' : 'k';
      return 1;
    }
    case 'd': code[0] = i + 1 == n ? 't' : 'd'; return 1;
    case 'h':
      if (i > 0 && !IsVowel(s[i - 1])) { *length = 0; return 1; }
      code[0] = 'h';
      return 1;
    default: code[0] = c; return 1;
  }
}

}  // namespace

std::size_t DutchPhoneticKey(const char* begin, std::size_t n, char (&out)[kPhoneticKeySize]) {
  char letters[kLetterRoom];
  std::size_t count = NameLetters(begin, n, letters);
  std::size_t length = 0;
  for (std::size_t i = 0; i < count;) {
    char code[2];
    std::size_t codeLength;
    i += CodeAt(letters, count, i, code, &codeLength);
    for (std::size_t k = 0; k < codeLength; ++k) {
      // Step 3: a run of one code is one.
      if (length > 0 && out[length - 1] == code[k]) continue;
      if (length + 1 < kPhoneticKeySize) out[length++] = code[k];
    }
  }
  if (length >= 2 && out[length - 1] == 's' && out[length - 2] == 'n') --length;
  out[length] = '\0';
  return length;
}
