#ifndef ZOEKBAAK_BASE_LATIN1_CASE_H_
#define ZOEKBAAK_BASE_LATIN1_CASE_H_

#include <cstddef>

// Case folding of ISO-8859-1 bytes by one fixed table, the same on every
// machine whatever the locale: A-Z and the accented capitals (0xC0-0xDE but
// not the multiplication sign 0xD7) become their small letters; every other
// byte stays. The small letters without a capital in ISO-8859-1 (sharp s,
// y with diaeresis) therefore fold to themselves.
unsigned char FoldLatin1(unsigned char c);

// True when c has a letter of the other case in ISO-8859-1, so that a text
// compared without regard to case may hold another byte in its place.
bool HasOtherCase(unsigned char c);

// True when [begin, begin + n) starts with the zero-terminated prefix, each
// byte compared after FoldLatin1.
bool StartsWithFolded(const char* begin, std::size_t n, const char* prefix);

// True when the zero-terminated needle occurs in [begin, begin + n), bytes
// compared after FoldLatin1. The empty needle occurs in every text.
bool ContainsFolded(const char* begin, std::size_t n, const char* needle);

#endif  // ZOEKBAAK_BASE_LATIN1_CASE_H_
