#ifndef ZOEKBAAK_SEARCH_NAME_PATTERN_H_
#define ZOEKBAAK_SEARCH_NAME_PATTERN_H_

#include <cstddef>

// A regular expression (Perl syntax, PCRE2) tested against surnames: it
// matches when it occurs anywhere in the name, so "^Jans" asks for the start
// and "sen$" for the end. Bytes, not characters: the pattern and the names
// are ISO-8859-1 bytes, compared as they are (no UTF mode, no locale); letters
// differ by case unless the pattern says (?i), which folds A-Z only.
// Owns the compiled pattern and its match data; the destructor frees them.
class NamePattern {
 public:
  // Compiles pattern. Raises "Ongeldige reguliere expressie \"%s\": %s (bij
  // positie %zu)" with the library's own description when it is not a valid
  // expression, and the out-of-memory error when the library runs out.
  explicit NamePattern(const char* pattern);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // True when the pattern occurs in [begin, begin + n). Raises "Reguliere
  // expressie \"%s\" te zwaar voor %.*s" when the library gives up (its match
  // limit), so that no name is silently passed over.
  bool Matches(const char* begin, std::size_t n);
  // The same test for any thread, with match data of that thread's own; it
  // raises nothing: true when the pattern occurs, and also when the library
  // gives up or has no memory (Matches then gives the answer, or the error).
  bool MayMatch(const char* begin, std::size_t n) const;

 private:
  const char* text_;
  void* code_ = nullptr;       // pcre2_code_8
  void* matchData_ = nullptr;  // pcre2_match_data_8
};

#endif  // ZOEKBAAK_SEARCH_NAME_PATTERN_H_
