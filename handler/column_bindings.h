#ifndef ZOEKBAAK_HANDLER_COLUMN_BINDINGS_H_
#define ZOEKBAAK_HANDLER_COLUMN_BINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// The buffers a handler's cursor writes each fetched row into, one per
// column, as the program gave them with BindColumn; a column without one is
// not delivered. Header only, so that a handler library needs nothing of the
// program's but its headers. Frees its slots in its destructor.
class ColumnBindings {
 public:
  ColumnBindings() = default;
  ~ColumnBindings() { delete[] bindings_; }
  ColumnBindings(const ColumnBindings&) = delete;
  ColumnBindings& operator=(const ColumnBindings&) = delete;

  // Room for the statement's count columns, none bound; false when memory
  // runs out. REQUIRES: not called before.
  bool Allocate(int count) {
    if (count <= 0) return true;
    bindings_ = new (std::nothrow) Binding[static_cast<std::size_t>(count)];
    if (bindings_ == nullptr) return false;
    count_ = count;
    return true;
  }
  int Count() const { return count_; }

  // False when column is not one of the statement's.
  bool Bind(std::int32_t column, char* buffer, std::uint32_t maxLength,
            unsigned char* nullIndicator) {
    if (column < 0 || column >= count_) return false;
    bindings_[column] = Binding{buffer, maxLength, nullIndicator};
    return true;
  }
  bool IsBound(int column) const { return bindings_[column].buffer != nullptr; }

  // Gives column the value [value, value + length), cut to its buffer and
  // zero-terminated; an unbound column is passed over.
  void Deliver(int column, const char* value, std::size_t length) const {
    const Binding& binding = bindings_[column];
    if (binding.buffer == nullptr) return;
    if (length > binding.maxLength) length = binding.maxLength;
    std::memcpy(binding.buffer, value, length);
    binding.buffer[length] = '\0';
    *binding.nullIndicator = 0;
  }
  // Gives column the NULL: an empty text and the null indicator set.
  void DeliverNull(int column) const {
    const Binding& binding = bindings_[column];
    if (binding.buffer == nullptr) return;
    binding.buffer[0] = '\0';
    *binding.nullIndicator = 1;
  }

 private:
  struct Binding {
    char* buffer = nullptr;  // nullptr: the column is not bound
    std::uint32_t maxLength = 0;
    unsigned char* nullIndicator = nullptr;
  };

  Binding* bindings_ = nullptr;  // count_ entries
  int count_ = 0;
};

#endif  // ZOEKBAAK_HANDLER_COLUMN_BINDINGS_H_
