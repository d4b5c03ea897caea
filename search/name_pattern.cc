#include "search/name_pattern.h"

#include "base/fail.h"

#if ZB_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

NamePattern::NamePattern(const char* pattern) : text_(pattern) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // No PCRE2_UTF: every byte is one character, whatever it holds.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   0, &errorCode, &errorOffset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR description[256];
    if (pcre2_get_error_message(errorCode, description, sizeof description) < 0) {
      description[0] = '\0';
    }
    Fail(false, "Ongeldige reguliere expressie \"%s\": %s (bij positie %zu)", pattern,
         reinterpret_cast<const char*>(description), static_cast<std::size_t>(errorOffset));
  }
  code_ = code;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (data == nullptr) Fail(false, "Out of memory: failed to allocate the match data");
  matchData_ = data;
  // Compiled to machine code where the library can; without it matching is
  // slower but the same.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
}

NamePattern::~NamePattern() {
  pcre2_match_data_free(static_cast<pcre2_match_data*>(matchData_));
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool NamePattern::Matches(const char* begin, std::size_t n) {
  int result = pcre2_match(static_cast<const pcre2_code*>(code_),
                           reinterpret_cast<PCRE2_SPTR>(begin), n, 0, 0,
                           static_cast<pcre2_match_data*>(matchData_), nullptr);
  if (result >= 0) return true;
  if (result == PCRE2_ERROR_NOMATCH) return false;
  Fail(false, "Reguliere expressie \"%s\" te zwaar voor %.*s", text_, static_cast<int>(n), begin);
}

namespace {

// One thread's match data, made at its first match and freed when the
// thread ends. One pair of offsets is all a yes or no needs.
class ThreadMatchData {
 public:
  ~ThreadMatchData() { pcre2_match_data_free(data_); }
  pcre2_match_data* Get() {
    if (data_ == nullptr) data_ = pcre2_match_data_create(1, nullptr);
    return data_;
  }

 private:
  pcre2_match_data* data_ = nullptr;
};

thread_local ThreadMatchData threadMatchData;

}  // namespace

bool NamePattern::MayMatch(const char* begin, std::size_t n) const {
  pcre2_match_data* data = threadMatchData.Get();
  if (data == nullptr) return true;
  int result = pcre2_match(static_cast<const pcre2_code*>(code_),
                           reinterpret_cast<PCRE2_SPTR>(begin), n, 0, 0, data, nullptr);
  return result != PCRE2_ERROR_NOMATCH;
}

#else

NamePattern::NamePattern(const char* pattern) : text_(pattern) {
  Fail(false, "Zoeken met een reguliere expressie (-d) is in deze uitgave niet beschikbaar");
}

NamePattern::~NamePattern() = default;

bool NamePattern::Matches(const char*, std::size_t) { return false; }
bool NamePattern::MayMatch(const char*, std::size_t) const { return true; }

#endif
