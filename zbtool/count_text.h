#ifndef ZOEKBAAK_ZBTOOL_COUNT_TEXT_H_
#define ZOEKBAAK_ZBTOOL_COUNT_TEXT_H_

#include <cstdint>
#include <string>

// "1 problem", "0 problems", "2 problems": count and the noun that goes
// with it in zbtool's messages (singular for exactly one).
std::string CountText(std::uint64_t count, const char* singular, const char* plural);

#endif  // ZOEKBAAK_ZBTOOL_COUNT_TEXT_H_
