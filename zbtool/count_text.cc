/*
 * Puts the count in decimal before its noun; 0 takes the plural.
 */
#include "zbtool/count_text.h"

std::string CountText(std::uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}
