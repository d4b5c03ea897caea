/*
 * Supplies both ends of a writer test. Input comes from Texts by way of MakeValues and from a
 * FakeInfoLines; output goes to the stream of a CapturedStream, whose Text() is compared with the
 * expected string. The stream writes to a real file, so the compared bytes have passed through its
 * block handling. The record accessors of FakeInfoLines read what Next last selected, so they need
 * a Next that returned true first.
 */
#ifndef ZOEKBAAK_OUTPUT_WRITER_TEST_SUPPORT_H_
#define ZOEKBAAK_OUTPUT_WRITER_TEST_SUPPORT_H_

// Test helpers for the format writers: a stream whose text can be read back,
// listing values built from plain texts, and info records held in memory.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "output/listing_values.h"
#include "output/output_stream.h"
#include "platform/output_file.h"
#include "support/run_program.h"

namespace writer_test {

// A stream into a scratch file; Text() returns everything written so far.
class CapturedStream {
 public:
  CapturedStream() {
    platform::OutputFile file;
    EXPECT_TRUE(file.Open(path_.c_str()));
    stream_.Attach(std::move(file), "captured");
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  OutputStream& get() { return stream_; }
  std::string Text() {
    // Without the flush, text that has not yet filled a block would be missing from the file.
    stream_.Flush();
    return ReadFileBytes(path_);
  }

 private:
  // Declared first because path_ is built from it, and so that it is destroyed last, after
  // stream_.
  ScratchDir dir_;
  std::string path_ = dir_.File("captured.txt");
  OutputStream stream_;
};

// The listing values as plain texts; the joined number is made from them.
struct Texts {
  // A blank is a type code that takes up its column; an empty string is an absent one.
  const char* type = " ";
  const char* areaCode = "";
  const char* localNumber = "";
  // Independent of areaCode: a test that wants both the split number and its length sets both.
  int areaCodeLen = 0;
  const char* phone = "";
  const char* initials = "";
  const char* prefix = "";
  const char* surname = "";
  const char* company = "";
  const char* street = "";
  int housenumber = 0;
  const char* postfix = "";
  const char* postalcode = "";
  const char* town = "";
};

// JoinNumber works on the copies in v, so it has to come after areaCode and localNumber have been
// filled, and it sees them as cut to their arrays.
inline ListingValues MakeValues(const Texts& t) {
  ListingValues v;
  CopyCut(v.typeCode, sizeof v.typeCode, t.type);
  CopyCut(v.areaCode, sizeof v.areaCode, t.areaCode);
  CopyCut(v.localNumber, sizeof v.localNumber, t.localNumber);
  JoinNumber(v.joinedNumber, v.areaCode, v.localNumber);
  v.areaCodeLen = t.areaCodeLen;
  CopyCut(v.phone, sizeof v.phone, t.phone);
  CopyCut(v.initials, sizeof v.initials, t.initials);
  CopyCut(v.prefix, sizeof v.prefix, t.prefix);
  CopyCut(v.surname, sizeof v.surname, t.surname);
  CopyCut(v.company, sizeof v.company, t.company);
  CopyCut(v.street, sizeof v.street, t.street);
  v.housenumber = t.housenumber;
  CopyCut(v.housenumberPostfix, sizeof v.housenumberPostfix, t.postfix);
  CopyCut(v.postalcode, sizeof v.postalcode, t.postalcode);
  CopyCut(v.town, sizeof v.town, t.town);
  return v;
}

// The texts are borrowed and must outlive the record. The first areaCodeLen characters of phone
// form the area code.
struct InfoRecord {
  const char* phone;
  int areaCodeLen;
  const char* remarks;
};

// Info records in memory, split and classified like the info table's.
class FakeInfoLines : public InfoLines {
 public:
  explicit FakeInfoLines(std::vector<InfoRecord> records = {}) : records_(std::move(records)) {}

  // Counts the calls that return false as well.
  int nextCalls = 0;

  bool Next() override {
    ++nextCalls;
    if (position_ >= records_.size()) return false;
    // Points into records_, which is not changed after construction, so the pointer stays good. At
    // the end of the records it keeps its last value.
    current_ = &records_[position_++];
    return true;
  }
  const char* Phone(char (&d)[kPhoneSize]) override {
    return CopyCut(d, sizeof d, current_->phone);
  }
  const char* AreaCode(char (&d)[kAreaCodeSize]) override {
    std::string phone = current_->phone;
    return CopyCut(d, sizeof d, phone.substr(0, Split(phone)).c_str());
  }
  const char* LocalNumber(char (&d)[kLocalNumberSize]) override {
    std::string phone = current_->phone;
    return CopyCut(d, sizeof d, phone.substr(Split(phone)).c_str());
  }
  std::int32_t AreaCodeLength() override { return current_->areaCodeLen; }
  const char* Remarks(char (&d)[kRemarksSize]) override {
    return CopyCut(d, sizeof d, current_->remarks);
  }
  // Matches the beginning of the remark and minds case: "fax thuis" gives f, "Fax" gives a blank.
  const char* TypeCode(char (&d)[kTypeCodeSize]) override {
    const char* r = current_->remarks;
    const char* code = std::strncmp(r, "fax", 3) == 0                 ? "f"
                       : std::strncmp(r, "mobiele telefoon", 16) == 0 ? "m"
                                                                      : " ";
    return CopyCut(d, sizeof d, code);
  }

 private:
  // Caps the split at the length of phone, since substr throws for a start beyond the end. For
  // "112" a length of 0 leaves the whole number as local number, and a length of 5 makes it all
  // area code.
  std::size_t Split(const std::string& phone) const {
    std::size_t n = static_cast<std::size_t>(current_->areaCodeLen);
    return n < phone.size() ? n : phone.size();
  }

  std::vector<InfoRecord> records_;
  std::size_t position_ = 0;
  const InfoRecord* current_ = nullptr;
};

}  // namespace writer_test

#endif  // ZOEKBAAK_OUTPUT_WRITER_TEST_SUPPORT_H_
