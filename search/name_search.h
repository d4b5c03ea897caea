#ifndef ZOEKBAAK_SEARCH_NAME_SEARCH_H_
#define ZOEKBAAK_SEARCH_NAME_SEARCH_H_

#include <cstddef>

// One way of reading a name argument: a surname that the subscriber's must
// equal, and initials that the subscriber's must begin with, case aside;
// either may be absent (nullptr). Initials are written with their dots
// ("P.W."). The texts point into the argument or into the object's own parts,
// so a NameSearch is not copied while they are in use.
struct NameSearch {
  const char* surname = nullptr;
  const char* initials = nullptr;
  char surnamePart[64];
  char initialsPart[64];
};

// The readings of a -n text, in the order the search tries them until one
// finds anything: first the whole text as a surname; then, when it holds a
// blank, as a surname followed by initials of one to three letters each,
// with or without their dots and blanks ("P.W.", "P W" and "PW." alike read
// as "P.W.", "Th" as "Th."), the longest such surname first ("Jansen-de Boer
// I.", "Jansen J P": first "Jansen J" with "P.", then "Jansen" with "J.P.").
//
// Only a reading that fits the fields is given: a surname of at most
// surnameLength bytes, initials of at most initialsLength (without their
// final dot when only that is too many: "Ph.P. ... .P" fills a field). When no reading
// fits, the whole text is still given once, so that the surname filter
// reports it as too long.
class NameReadings {
 public:
  // REQUIRES: text outlives the object; nullptr gives the one reading
  // without a surname.
  NameReadings(const char* text, std::size_t surnameLength, std::size_t initialsLength);

  // The next reading into *name, or false when there is none left.
  bool Next(NameSearch* name);

 private:
  // The reading that ends its surname at the blank text_[blank], into *name;
  // false when that split gives none that fits.
  bool ReadAt(std::size_t blank, NameSearch* name) const;

  const char* text_;
  std::size_t surnameLength_;
  std::size_t initialsLength_;
  bool wholeGiven_ = false;
  bool anyGiven_ = false;
  std::size_t nextBlank_;  // the split to try next is at a blank before it
};

// The -d text: the expression into pattern (cut to its size), and the
// initials after the first blank, if any, into name. Text after the blank
// that is not initials leaves an initials filter nothing can pass.
void ReadPatternArgument(const char* text, char (&pattern)[256], NameSearch* name);

#endif  // ZOEKBAAK_SEARCH_NAME_SEARCH_H_
