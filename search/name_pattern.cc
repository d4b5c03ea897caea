/*
 * Wraps PCRE2 so that a name can be tested against one compiled expression. The constructor
 * compiles it or raises an error. Matches() gives the final answer and keeps the first failure for
 * RaiseIfGaveUp(), which the caller asks for afterwards; MayMatch() is the const test that leaves
 * the object unchanged. Without the library, the second half supplies the same methods and
 * construction itself is the error.
 */
#include "search/name_pattern.h"

#include <cstring>

#include "base/fail.h"

#if ZB_HAVE_PCRE2
// Must come before the header: it maps the unsuffixed pcre2_ names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

// Keeps the pointer, not a copy: later errors quote text_, so the pattern text must outlive the
// object.
NamePattern::NamePattern(const char* pattern) : text_(pattern) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // Every byte is one character, whatever it holds: a pattern that starts
  // with (*UTF) or (*UCP) is refused rather than read the names as UTF-8.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_NEVER_UTF | PCRE2_NEVER_UCP, &errorCode, &errorOffset,
                                   nullptr);
  // Tested before the general failure below, which would otherwise report these two codes with the
  // library's own wording.
  if (code == nullptr && (errorCode == PCRE2_ERROR_UTF_IS_DISABLED ||
                          errorCode == PCRE2_ERROR_UCP_IS_DISABLED)) {
    Fail(false, "Reguliere expressie \"%s\" vraagt om %s, maar namen worden als bytes vergeleken "
         "(ISO-8859-1)", pattern, errorCode == PCRE2_ERROR_UTF_IS_DISABLED ? "(*UTF)" : "(*UCP)");
  }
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

// Writes matchData_ and perhaps failure_, so one object serves one thread at a time here; other
// threads use MayMatch().
bool NamePattern::Matches(const char* begin, std::size_t n) {
  int result = pcre2_match(static_cast<const pcre2_code*>(code_),
                           reinterpret_cast<PCRE2_SPTR>(begin), n, 0, 0,
                           static_cast<pcre2_match_data*>(matchData_), nullptr);
  // Zero is a match too: it means more groups were captured than the match data has room for.
  if (result >= 0) return true;
  if (result == PCRE2_ERROR_NOMATCH) return false;
  if (result == PCRE2_ERROR_NOMEMORY) Fail(false, "Out of memory: failed to match \"%s\"", text_);
  if (failure_ == 0) {
    failure_ = result;
    // Leaves room for the terminator: a 48-byte name is kept whole, a 64-byte one is cut to 63.
    std::size_t length = n < sizeof failedName_ ? n : sizeof failedName_ - 1;
    std::memcpy(failedName_, begin, length);
    failedName_[length] = '\0';
  }
  return false;
}

void NamePattern::RaiseIfGaveUp() const {
  switch (failure_) {
    case 0:
      return;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      Fail(false, "Reguliere expressie \"%s\" te zwaar voor %s", text_, failedName_);
    default: {
      PCRE2_UCHAR description[256];
      if (pcre2_get_error_message(failure_, description, sizeof description) < 0) {
        description[0] = '\0';
      }
      Fail(false, "Reguliere expressie \"%s\" faalt op %s: %s", text_, failedName_,
           reinterpret_cast<const char*>(description));
    }
  }
}

namespace {

// One thread's match data, made at its first match and freed when the
// thread ends. One pair of offsets is all a yes or no needs.
class ThreadMatchData {
 public:
  ~ThreadMatchData() { pcre2_match_data_free(data_); }
  pcre2_match_data* Get() {
    // Reused for every pattern this thread tests. A failed allocation leaves data_ null, so the
    // next call tries again.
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
  // Only a definite no rules the name out; limits and other errors count as a maybe.
  return result != PCRE2_ERROR_NOMATCH;
}

#else

NamePattern::NamePattern(const char* pattern) : text_(pattern) {
  Fail(false, "Zoeken met een reguliere expressie (-d) is in deze uitgave niet beschikbaar");
}

NamePattern::~NamePattern() = default;

bool NamePattern::Matches(const char*, std::size_t) { return false; }
void NamePattern::RaiseIfGaveUp() const { static_cast<void>(failedName_); }
// True rules no name out, the same answer as when a match cannot be decided.
bool NamePattern::MayMatch(const char*, std::size_t) const { return true; }

#endif
