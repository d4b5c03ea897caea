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

}  // namespace

bool FieldFilterPassesOther(FilterKind kind, const char* value, const char* upper,
                            const char* begin, std::size_t n) {
  switch (kind) {
    case FilterKind::kEquals: return FieldTextEquals(value, begin, n);
    case FilterKind::kPrefix: {
      std::size_t length = std::strlen(value);
      return length <= n && std::memcmp(begin, value, length) == 0;
    }
    case FilterKind::kFoldedPrefix: return StartsWithFolded(begin, n, value);
    case FilterKind::kFoldedContains: return ContainsFolded(begin, n, value);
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
