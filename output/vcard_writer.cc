#include "output/vcard_writer.h"

#include <cstring>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/growth.h"

namespace {

// The longest a line may be, in octets, its CR LF not counted.
constexpr std::size_t kLineOctets = 75;

// What a byte of a value is written as: its escape, "?" for a byte that a
// content line may not hold, or nullptr where it stands as it is.
constexpr const char* VcardReplacement(unsigned char b) {
  switch (b) {
    case '\\': return "\\\\";
    case ',': return "\\,";
    case ';': return "\\;";
    case '\n': return "\\n";
    default: return IsControlByte(b) || b == 0x7f ? "?" : nullptr;
  }
}

constexpr EscapeTable kVcardEscapes = MakeEscapeTable(VcardReplacement);

// One content line as it is written: keeps the octets on the current line
// and folds before a piece that would not fit.
class ContentLine {
 public:
  // Starts the line with name, as it is.
  ContentLine(OutputStream& out, const char* name) : out_(out) { Put(name, nullptr); }

  // text with escapes (nullptr: as it is), folded where it must be.
  void Put(const char* text, const EscapeTable* escapes) {
    const char* run = text;  // the bytes counted but not yet written
    const char* p = text;
    for (;; ++p) {
      const unsigned char b = static_cast<unsigned char>(*p);
      if (b == '\0') break;
      const char* instead = escapes != nullptr ? escapes->replacement[b] : nullptr;
      // Each byte from 0x80 up leaves the stream as two UTF-8 octets.
      const std::size_t octets = instead != nullptr ? std::strlen(instead) : b < 0x80 ? 1 : 2;
      if (octets_ + octets > kLineOctets) {
        out_.Write(run, static_cast<std::size_t>(p - run));
        run = p;
        out_.PutText("\r\n ");
        octets_ = 1;
      }
      if (instead != nullptr) {
        out_.Write(run, static_cast<std::size_t>(p - run));
        out_.PutText(instead);
        run = p + 1;
      }
      octets_ += octets;
    }
    out_.Write(run, static_cast<std::size_t>(p - run));
  }
  void Value(const char* text) { Put(text, &kVcardEscapes); }
  // The bare ";" between the components of a structured value.
  void NextComponent() { Put(";", nullptr); }
  void End() { out_.PutText("\r\n"); }

 private:
  OutputStream& out_;
  std::size_t octets_ = 0;
};

// The remarks of the extra lines, gathered while the lines are walked for
// their numbers and written after them as the note: each remark after the
// first behind a newline, which the note escapes as \n.
class Remarks {
 public:
  Remarks() = default;
  ~Remarks() { FreeBlock(text_); }
  Remarks(const Remarks&) = delete;
  Remarks& operator=(const Remarks&) = delete;

  void Add(const char* remark) {
    const std::size_t n = std::strlen(remark);
    if (n == 0) return;
    const std::size_t needed = size_ + (size_ > 0 ? 1 : 0) + n + 1;
    if (needed > capacity_) {
      const std::size_t capacity = GrownCapacity(capacity_, needed, 256);
      char* grown = static_cast<char*>(CheckedAlloc(capacity));
      if (size_ > 0) std::memcpy(grown, text_, size_);
      FreeBlock(text_);
      text_ = grown;
      capacity_ = capacity;
    }
    if (size_ > 0) text_[size_++] = '\n';
    std::memcpy(text_ + size_, remark, n + 1);
    size_ += n;
  }
  // The joined remarks, or nullptr when no line had any.
  const char* Text() const { return size_ > 0 ? text_ : nullptr; }

 private:
  char* text_ = nullptr;  // CheckedAlloc block of capacity_ bytes
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "+31 ", the country code that a Dutch number's trunk 0 stands for.
constexpr std::size_t kTelSize = 4 + kAreaCodeSize + kLocalNumberSize;

// The number in its international form (see the header): the area code
// without its trunk 0 and the local number, each behind a blank; without
// an area code the local number, without its 0. As printed when the number
// does not begin with a trunk 0.
char* InternationalNumber(char (&destination)[kTelSize], const char* areaCode,
                          const char* localNumber) {
  const char* first = areaCode[0] != '\0' ? areaCode : localNumber;
  if (first[0] != '0' || !IsDigit(first[1]) || first[1] == '0') {
    char printed[kJoinedNumberSize];
    return CopyCut(destination, sizeof destination, JoinNumber(printed, areaCode, localNumber));
  }
  CopyCut(destination, sizeof destination, "+31 ");
  char* end = destination + 4;
  const std::size_t area = std::strlen(first + 1);
  std::memcpy(end, first + 1, area);
  end += area;
  if (first == areaCode && localNumber[0] != '\0') {
    *end++ = ' ';
    CopyCut(end, kLocalNumberSize, localNumber);
  } else {
    *end = '\0';
  }
  return destination;
}

// A TEL line for the number of areaCode and localNumber, typed by its shown
// number type; none when both are empty.
void PutTel(OutputStream& out, const char* areaCode, const char* localNumber,
            const char* typeCode) {
  if (areaCode[0] == '\0' && localNumber[0] == '\0') return;
  const char* name = typeCode[0] == 'f'   ? "TEL;TYPE=fax:"
                     : typeCode[0] == 'm' ? "TEL;TYPE=cell:"
                                          : "TEL;TYPE=voice:";
  char number[kTelSize];
  ContentLine line(out, name);
  line.Value(InternationalNumber(number, areaCode, localNumber));
  line.End();
}

void PutLine(OutputStream& out, const char* name, const char* value) {
  PutVcardLine(out, name, &value, 1);
}

// The prefix and the surname, parted by a blank when both are there.
constexpr std::size_t kFamilyNameSize = kPrefixSize + kSurnameSize;
char* FamilyName(char (&destination)[kFamilyNameSize], const ListingValues& v) {
  CopyCut(destination, sizeof destination, v.prefix);
  std::size_t n = std::strlen(destination);
  if (n > 0 && v.surname[0] != '\0') destination[n++] = ' ';
  CopyCut(destination + n, sizeof destination - n, v.surname);
  return destination;
}

// The formatted name (see the header).
constexpr std::size_t kFormattedNameSize = kInitialsAndPrefixSize + kSurnameSize;
char* FormattedName(char (&destination)[kFormattedNameSize], const ListingValues& v) {
  char initialsAndPrefix[kInitialsAndPrefixSize];
  InitialsAndPrefix(initialsAndPrefix, v);
  if (v.surname[0] == '\0' && v.company[0] != '\0') {
    return CopyCut(destination, sizeof destination, v.company);
  }
  CopyCut(destination, sizeof destination, initialsAndPrefix);
  std::size_t n = std::strlen(destination);
  if (n > 0 && v.surname[0] != '\0') destination[n++] = ' ';
  CopyCut(destination + n, sizeof destination - n, v.surname);
  return destination;
}

}  // namespace

void PutVcardLine(OutputStream& out, const char* name, const char* const* values,
                  std::size_t count) {
  ContentLine line(out, name);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line.NextComponent();
    line.Value(values[i]);
  }
  line.End();
}

void WriteVcardListing(OutputStream& out, const ListingValues& v, InfoLines& info,
                       bool showInfo) {
  out.PutText("BEGIN:VCARD\r\nVERSION:3.0\r\n");
  char family[kFamilyNameSize];
  const char* const name[] = {FamilyName(family, v), v.initials, "", "", ""};
  PutVcardLine(out, "N:", name, 5);
  char formatted[kFormattedNameSize];
  PutLine(out, "FN:", FormattedName(formatted, v));
  if (v.company[0] != '\0') PutLine(out, "ORG:", v.company);
  char street[kStreetLineSize];
  StreetLine(street, v);
  if (street[0] != '\0' || v.town[0] != '\0' || v.postalcode[0] != '\0') {
    const char* const address[] = {"", "", street, v.town, "", v.postalcode, "Nederland"};
    PutVcardLine(out, v.company[0] != '\0' ? "ADR;TYPE=work:" : "ADR;TYPE=home:", address, 7);
  }
  PutTel(out, v.areaCode, v.localNumber, v.typeCode);
  if (showInfo) {
    Remarks remarks;
    while (info.Next()) {
      char phone[kPhoneSize];
      if (info.Phone(phone)[0] != '\0') {
        char areaCode[kAreaCodeSize];
        char localNumber[kLocalNumberSize];
        char typeCode[kTypeCodeSize];
        PutTel(out, info.AreaCode(areaCode), info.LocalNumber(localNumber),
               info.TypeCode(typeCode));
      }
      char remark[kRemarksSize];
      remarks.Add(info.Remarks(remark));
    }
    if (remarks.Text() != nullptr) PutLine(out, "NOTE:", remarks.Text());
  }
  char key[12];
  FormatSigned(v.subscriberId, key);
  PutLine(out, "UID:urn:zoekbaak:subscriber:", key);
  // The caller's "\n" completes the last line's CR LF.
  out.PutText("END:VCARD\r");
}
