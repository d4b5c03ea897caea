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
  // expression; "Reguliere expressie \"%s\" vraagt om (*UTF), maar namen
  // worden als bytes vergeleken (ISO-8859-1)" (or (*UCP)) when it asks for a
  // mode that reads names as characters; the out-of-memory error when the
  // library runs out.
  explicit NamePattern(const char* pattern);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // True when the pattern occurs in [begin, begin + n). False, too, when the
  // library gives up on the name (its match, depth or heap limit): GaveUp()
  // says so from then on, and RaiseIfGaveUp() raises the error, so that the
  // caller can end its output first and no name is silently passed over.
  // Raises the out-of-memory error when the library runs out.
  bool Matches(const char* begin, std::size_t n);
  // Whether a Matches() gave up; stays true.
  bool GaveUp() const { return failure_ != 0; }
  // Raises "Reguliere expressie \"%s\" te zwaar voor %.*s" with the first name
  // the library gave up on (or, for another failure, the library's own
  // description) once GaveUp(); does nothing before.
  void RaiseIfGaveUp() const;
  // The same test for any thread, with match data of that thread's own; it
  // raises nothing and records nothing: true when the pattern occurs, and
  // also when the library gives up or has no memory (Matches then gives the
  // answer, or the error).
  bool MayMatch(const char* begin, std::size_t n) const;

 private:
  const char* text_;
  int failure_ = 0;          // the library's code for the first give-up
  char failedName_[64] = "";  // the name it gave up on, cut to fit
  void* code_ = nullptr;       // pcre2_code_8
  void* matchData_ = nullptr;  // pcre2_match_data_8
};

#endif  // ZOEKBAAK_SEARCH_NAME_PATTERN_H_
