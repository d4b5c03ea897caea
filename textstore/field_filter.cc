#include "textstore/field_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/dutch_phonetic.h"
#include "base/latin1_case.h"

namespace {

// The sound keys of the last names seen on one thread: a directory repeats
// its common surnames thousands of times, and a key costs more than a look
// here. A slot per hash of the name, the newest name winning; made at the
// first key, freed when the thread ends. Without the memory, every key is
// computed.
class PhoneticMemo {
 public:
  PhoneticMemo() = default;
  ~PhoneticMemo() { std::free(slots_); }
  PhoneticMemo(const PhoneticMemo&) = delete;
  PhoneticMemo& operator=(const PhoneticMemo&) = delete;

  void Key(const char* begin, std::size_t n, char (&key)[kPhoneticKeySize]) {
    if (n > kMaxName || !Ready()) {
      DutchPhoneticKey(begin, n, key);
      return;
    }
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
      hash = (hash ^ static_cast<unsigned char>(begin[i])) * 16777619u;
    }
    Slot& slot = slots_[hash % kSlots];
    if (!slot.used || slot.nameLength != n || std::memcmp(slot.name, begin, n) != 0) {
      DutchPhoneticKey(begin, n, slot.key);
      std::memcpy(slot.name, begin, n);
      slot.nameLength = static_cast<unsigned char>(n);
      slot.used = true;
    }
    std::memcpy(key, slot.key, kPhoneticKeySize);
  }

 private:
  static constexpr std::size_t kMaxName = 62;
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    bool used;
    unsigned char nameLength;
    char name[kMaxName];
    char key[kPhoneticKeySize];
  };

  bool Ready() {
    if (slots_ == nullptr && !failed_) {
      slots_ = static_cast<Slot*>(std::calloc(kSlots, sizeof(Slot)));
      failed_ = slots_ == nullptr;
    }
    return slots_ != nullptr;
  }

  Slot* slots_ = nullptr;
  bool failed_ = false;
};

thread_local PhoneticMemo phoneticMemo;

// The two bytes that fold to FoldLatin1(c): the small letter and its
// capital, or twice the one byte that has no other case.
void FoldPreimages(unsigned char c, unsigned char (&both)[2]) {
  const unsigned char folded = FoldLatin1(c);
  both[0] = folded;
  both[1] = folded;
  if (folded >= 0x20 && FoldLatin1(static_cast<unsigned char>(folded - 0x20)) == folded) {
    both[1] = static_cast<unsigned char>(folded - 0x20);
  }
}

// True when the n bytes at text equal those at needle after FoldLatin1.
bool FoldedEqual(const char* text, const char* needle, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (FoldLatin1(static_cast<unsigned char>(text[i])) !=
        FoldLatin1(static_cast<unsigned char>(needle[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

FoldedNeedle::FoldedNeedle(const char* needle) : needle_(needle), length_(std::strlen(needle)) {
  if (length_ == 0) return;
  FoldPreimages(static_cast<unsigned char>(needle[0]), first_);
  FoldPreimages(static_cast<unsigned char>(needle[length_ - 1]), last_);
}

bool FoldedNeedle::FoundIn(const char* begin, std::size_t n) const {
  const std::size_t m = length_;
  if (m == 0) return true;
  if (m > n) return false;
  // Every start at which the needle fits: [0, starts).
  const std::size_t starts = n - m + 1;
  const char* middle = needle_ + 1;
  const std::size_t middleLength = m < 2 ? 0 : m - 2;
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(ZB_WORD_AT_A_TIME)
  // The compares of the record walk (textstore/parse_record.h brings them).
  const __m128i first0 = _mm_set1_epi8(static_cast<char>(first_[0]));
  const __m128i first1 = _mm_set1_epi8(static_cast<char>(first_[1]));
  const __m128i last0 = _mm_set1_epi8(static_cast<char>(last_[0]));
  const __m128i last1 = _mm_set1_epi8(static_cast<char>(last_[1]));
  // 16 starts at a time: the loads reach start + 15 + m - 1 < n.
  for (; i + 16 <= starts; i += 16) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i + m - 1));
    const __m128i headsMatch =
        _mm_or_si128(_mm_cmpeq_epi8(heads, first0), _mm_cmpeq_epi8(heads, first1));
    const __m128i tailsMatch =
        _mm_or_si128(_mm_cmpeq_epi8(tails, last0), _mm_cmpeq_epi8(tails, last1));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(headsMatch, tailsMatch)));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (FoldedEqual(begin + at + 1, middle, middleLength)) return true;
      mask &= mask - 1;
    }
  }
  // Fewer than 16 starts left, with 16 bytes still to read from the first:
  // their first bytes at once, the rest one start at a time.
  if (i < starts && i + 16 <= n) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(heads, first0), _mm_cmpeq_epi8(heads, first1))));
    mask &= (1u << (starts - i)) - 1;
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      const unsigned char tail = static_cast<unsigned char>(begin[at + m - 1]);
      if ((tail == last_[0] || tail == last_[1]) &&
          FoldedEqual(begin + at + 1, middle, middleLength)) {
        return true;
      }
      mask &= mask - 1;
    }
    return false;
  }
#endif
  for (; i < starts; ++i) {
    const unsigned char head = static_cast<unsigned char>(begin[i]);
    const unsigned char tail = static_cast<unsigned char>(begin[i + m - 1]);
    if ((head == first_[0] || head == first_[1]) && (tail == last_[0] || tail == last_[1]) &&
        FoldedEqual(begin + i + 1, middle, middleLength)) {
      return true;
    }
  }
  return false;
}

bool FieldFilterPassesOther(FilterKind kind, const char* value, const char* upper,
                            const char* begin, std::size_t n) {
  switch (kind) {
    case FilterKind::kEquals: return FieldTextEquals(value, begin, n);
    case FilterKind::kPrefix: {
      std::size_t length = std::strlen(value);
      return length <= n && std::memcmp(begin, value, length) == 0;
    }
    case FilterKind::kFoldedPrefix: return StartsWithFolded(begin, n, value);
    case FilterKind::kFoldedContains: return FoldedNeedle(value).FoundIn(begin, n);
    case FilterKind::kRange: {
      std::size_t low = std::strlen(value);
      int below = std::memcmp(begin, value, n < low ? n : low);
      if (below < 0 || (below == 0 && n < low)) return false;
      std::size_t high = std::strlen(upper);
      std::size_t head = n < high ? n : high;
      return std::memcmp(begin, upper, head) <= 0;
    }
    case FilterKind::kOneOf:
      return n == 1 && begin[0] != '\0' && std::strchr(value, begin[0]) != nullptr;
    case FilterKind::kPhonetic: {
      char key[kPhoneticKeySize];
      phoneticMemo.Key(begin, n, key);
      return std::strcmp(key, value) == 0;
    }
  }
  return false;
}
