#include "output/listing_values.h"

#include <cstring>

char* CopyCut(char* destination, std::size_t size, const char* source) {
  std::size_t n = std::strlen(source);
  if (n > size - 1) n = size - 1;
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return destination;
}

char* JoinNumber(char (&destination)[kJoinedNumberSize], const char* areaCode,
                 const char* localNumber) {
  // Cut each part to its working space, so the sum always fits.
  char area[kAreaCodeSize];
  char local[kLocalNumberSize];
  CopyCut(area, sizeof area, areaCode);
  CopyCut(local, sizeof local, localNumber);
  std::size_t n = std::strlen(area);
  std::memcpy(destination, area, n);
  if (n > 0) destination[n++] = '-';
  std::size_t m = std::strlen(local);
  std::memcpy(destination + n, local, m + 1);
  return destination;
}
