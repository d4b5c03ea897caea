#ifndef ZOEKBAAK_BASE_DUTCH_PHONETIC_H_
#define ZOEKBAAK_BASE_DUTCH_PHONETIC_H_

#include <cstddef>

// The sound key of a Dutch surname: two names that a Dutch speaker says
// alike, but spells differently, get the same key. Our own rule set, built
// from the spelling variants that Dutch surnames show (old and new spelling,
// regional forms, patronymic endings); each step works on ISO-8859-1 bytes
// with one fixed table, never the locale:
//
//  1. Letters are folded to small letters and their accents dropped (é, ë
//     to e; ß to ss); every other byte separates words. Leading words that are
//     name prefixes ("de", "van", "der", "den", "ter", "ten", "te", "het",
//     "t", "s", "la", "le", "du", "von", "op", "in", "aan") are left out while
//     another word follows, and the rest is joined: "de Vries" is "vries".
//  2. Spellings of one sound become one code, longest first, left to right:
//     "eij", "ij", "ei", "ey" and "y" to y (Dijkstra, Deikstra, Dykstra);
//     "ie" to i; "ae" to a; "ou" to au; "sch" at the end to s, elsewhere to
//     sg; "ch" to g; "ph" and "v" to f (de Vries, de Fries); "th" to t; "ck",
//     "q" and "c" (not before e, i, y) to k; "c" before e, i, y to s; "x" to
//     ks; "z" to s; "dt" and "d" at the end to t; "h" after a consonant goes.
//  3. A run of one code becomes one (Janssen, Jansen); then an ending "ns"
//     loses its s (Jansens, Jansen).
// Vowels otherwise stay as they are, so Jansen and Jonsen stay apart.
//
// The key is written zero-terminated into out; a key longer than
// kPhoneticKeySize - 1 bytes is cut there (both sides of a comparison are cut
// alike). Only looks at bytes in [begin, begin + n). Returns the key's length.
constexpr std::size_t kPhoneticKeySize = 64;
std::size_t DutchPhoneticKey(const char* begin, std::size_t n, char (&out)[kPhoneticKeySize]);

#endif  // ZOEKBAAK_BASE_DUTCH_PHONETIC_H_
