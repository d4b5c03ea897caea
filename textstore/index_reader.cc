#include "textstore/index_reader.h"

#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "textstore/parse_record.h"
#include "textstore/sorted_search.h"

IndexReader::IndexReader() : texts_{keyText_, offsetText_}, layout_{2, kFields, texts_} {
  key_[0] = keyText_[0] = offsetText_[0] = '\0';
}

bool IndexReader::Open(const char* indexName) {
  char fileName[256];
  std::snprintf(fileName, sizeof fileName, "%s.idx", indexName);
  return file_.Open(fileName);
}

bool IndexReader::SetKey(const char* key) {
  std::size_t n = std::strlen(key);
  if (n > kKeyLength) return false;
  std::memcpy(key_, key, n + 1);
  started_ = false;
  atEnd_ = false;
  return true;
}

bool IndexReader::Next(std::int64_t* offset) {
  if (atEnd_) return false;
  if (!started_) {
    started_ = true;
    atEnd_ = !SortedSearch(file_, layout_, 0, key_, &memo_);
  } else {
    atEnd_ = !file_.ReadLine();
    if (!atEnd_) {
      ParseRecord(layout_, file_.Line(), file_.Line() + file_.LineLength(), file_.Name());
      // The run of the key ends at the first row whose Key text differs.
      atEnd_ = std::strcmp(key_, keyText_) != 0;
    }
  }
  if (atEnd_) return false;
  *offset = ReadNumericText(offsetText_);
  return true;
}
