#ifndef ZOEKBAAK_TABLE_TEST_LAYOUT_H_
#define ZOEKBAAK_TABLE_TEST_LAYOUT_H_

// For tests and fuzz targets (no test framework needed): a table's record
// layout with buffers of its own, for driving the text storage directly
// without a Table.

#include <cstdint>
#include <string>
#include <vector>

#include "table/table.h"
#include "textstore/record_layout.h"

namespace storage_test {

class TestLayout {
 public:
  explicit TestLayout(const Table& table) {
    for (std::uint32_t i = 0; i < table.FieldCount(); ++i) {
      const FieldDef& def = table.FieldAt(i);
      fields_.push_back(FieldLayout{def.name, def.maxLength, def.numeric != 0});
      buffers_.emplace_back(def.maxLength + 1, '\0');
    }
    for (std::vector<char>& b : buffers_) pointers_.push_back(b.data());
    layout_ = RecordLayout{static_cast<std::uint32_t>(fields_.size()), fields_.data(),
                           pointers_.data()};
  }
  TestLayout(const TestLayout&) = delete;
  TestLayout& operator=(const TestLayout&) = delete;

  const RecordLayout& Layout() const { return layout_; }
  // The texts of the current record, field by field.
  std::vector<std::string> Current() const {
    std::vector<std::string> r;
    for (const std::vector<char>& b : buffers_) r.push_back(b.data());
    return r;
  }

 private:
  std::vector<FieldLayout> fields_;
  std::vector<std::vector<char>> buffers_;
  std::vector<char*> pointers_;
  RecordLayout layout_;
};

}  // namespace storage_test

#endif  // ZOEKBAAK_TABLE_TEST_LAYOUT_H_
