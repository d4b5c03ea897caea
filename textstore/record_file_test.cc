/*
 * Checks line reading, record boundaries, header recognition and file lookup on small files
 * written to a scratch directory for each case. Most tests drive a RecordFile directly and compare
 * its buffer, capacity or position with worked values; a few go through a table's Open and Next to
 * see the message a caller would get. The ParseRecord tests need no file: they parse text in
 * memory against the town layout. Fatal errors are compared by their full text.
 */
#include "textstore/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "table/schemas.h"
#include "table/storage_test_support.h"
#include "textstore/parse_record.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Lines;
using storage_test::Record;
using storage_test::ScratchDirectory;
using storage_test::TestLayout;

TEST(ReadLine, GrowsTheBufferByDoublingFromSixteenBytes) {
  struct Case {
    std::size_t length;  // LF included
    std::uint32_t capacity;
  };
  // The capacity is the first doubling of 16 that holds the line and its zero byte: 15 bytes need
  // 16 and fit, 16 need 17 and take 32, and 70000 need 70001, which 65536 cannot hold.
  const Case kCases[] = {{1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 64}, {100, 128},
                         {70000, 131072}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    ScratchDirectory dir;
    std::string line(c.length - 1, 'a');
    // Positions 0, 7, 14 and 21 get the digits 0, 7, 4 and 1, a pattern that repeats every 70
    // bytes. No block size is a multiple of 70, so a block copied to the wrong place shows.
    for (std::size_t i = 0; i < line.size(); i += 7) line[i] = static_cast<char>('0' + i % 10);
    line += '\n';
    dir.Write("f.txt", line + "next\r\n");
    RecordFile file;
    ASSERT_TRUE(file.Open("f.txt"));
    ASSERT_TRUE(file.ReadLine());
    EXPECT_EQ(std::string(file.Line(), file.LineLength()), line);  // no byte lost or repeated
    EXPECT_EQ(file.LineCapacity(), c.capacity);
    ASSERT_TRUE(file.ReadLine());
    EXPECT_STREQ(file.Line(), "next\r\n");
  }
}

// Growing the line buffer is an allocation like any other: when it fails the
// read ends with the out-of-memory error, nothing half done.
TEST(ReadLine, AGrowthThatFindsNoMemoryIsTheOutOfMemoryError) {
  ScratchDirectory dir;
  dir.Write("f.txt", "short\r\n" + std::string(70000, 'a') + "\r\n");
  RecordFile file;
  ASSERT_TRUE(file.Open("f.txt"));
  ASSERT_TRUE(file.ReadLine());  // the buffer now has its first 16 bytes
  // The first block read holds 1017 bytes of the line: the buffer would
  // grow to 1024 bytes at once, then double with each block: 4096, 8192.
  FailAllocationAfter(3);
  // Blocks of 1024, 2048 and 4096 bytes make 7168, of which 7 belong to the first line. The 7161
  // bytes left and a zero byte no longer fit 4096, so the third allocation asks for 8192.
  EXPECT_EQ(FatalMessage([&] { file.ReadLine(); }), "Out of memory: failed to allocate 8192 bytes");
  FailAllocationAfter(0);
}

TEST(ReadLine, EndOfFileRules) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;  // read with true
    std::string rest;                // in the buffer when it returns false
  };
  const Case kCases[] = {
      {"empty file", "", {}, ""},
      {"last line with LF", "a\r\nb\r\n", {"a\r\n", "b\r\n"}, ""},
      {"last line without LF", "a\r\nb", {"a\r\n"}, "b"},
      {"bare LF lines", "\n\n", {"\n", "\n"}, ""},
      {"byte 0 inside a line", std::string("a\0b\r\n", 5), {std::string("a\0b\r\n", 5)}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.Write("f.txt", c.content);
    RecordFile file;
    ASSERT_TRUE(file.Open("f.txt"));
    for (const std::string& expected : c.lines) {
      ASSERT_TRUE(file.ReadLine());
      EXPECT_EQ(std::string(file.Line(), file.LineLength()), expected);
    }
    EXPECT_FALSE(file.ReadLine());
    EXPECT_EQ(std::string(file.Line(), file.LineLength()), c.rest);
    // A further call starts an empty line and finds the end again: after "a\r\nb" the first false
    // leaves "b" in the buffer, the second leaves nothing.
    EXPECT_FALSE(file.ReadLine());
    EXPECT_EQ(file.LineLength(), 0u);
  }
}

// A directory under the table's file name makes the read itself fail, so the error comes out of
// Next and not out of Open.
TEST(ReadLine, AReadErrorIsFatalWithTheSystemText) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.Path() / "town.txt");
  TownTable town;
  town.Open("r");  // a directory opens, but cannot be read
  EXPECT_EQ(FatalMessage([&] { town.Next(); }), "Error reading from town.txt: Is a directory");
}

TEST(SkipToRecordStart, StopsAfterTheFirstCrLfWhollyAfterThePosition) {
  struct Case {
    std::int64_t from;
    std::int64_t to;
  };
  // Offsets: "ab\r\n" 0..3, "\r\n" 4..5, "c\rd\r\n" 6..10.
  const std::string content = "ab\r\n\r\nc\rd\r\n";
  // From 2 the first byte is the CR of a pair and the LF follows, giving 4. From 3 the first byte
  // is that LF, whose CR lies before the position, so the pair at 4..5 counts and gives 6. From 5
  // the CR at 7 is followed by "d" and is passed over, giving 11.
  const Case kCases[] = {{0, 4}, {2, 4}, {3, 6}, {4, 6}, {5, 11}, {6, 11}, {7, 11}, {9, 11}};
  ScratchDirectory dir;
  dir.Write("f.txt", content);
  RecordFile file;
  ASSERT_TRUE(file.Open("f.txt"));
  for (const Case& c : kCases) {
    file.Seek(c.from);
    file.SkipToRecordStart();
    EXPECT_EQ(file.Tell(), c.to) << "from " << c.from;
  }
  file.Seek(10);  // only the last LF is left
  EXPECT_EQ(FatalMessage([&] { file.SkipToRecordStart(); }), "Unexpected EOF on f.txt");
}

TEST(SkipToRecordStart, FindsACrLfAcrossABlockBoundary) {
  // The CR is the last byte of the first block read after the seek.
  std::string content(RecordFile::kFirstReadSize - 1, 'x');
  content += "\r\nnext";
  ScratchDirectory dir;
  dir.Write("f.txt", content);
  RecordFile file;
  ASSERT_TRUE(file.Open("f.txt"));
  file.Seek(0);
  file.SkipToRecordStart();
  // The CR is at offset 1023 and the LF at 1024, the first byte of the second block, so the pair
  // is recognised only through the byte remembered from the first block.
  EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(RecordFile::kFirstReadSize + 1));
}

TEST(ParseRecord, StructureAndLengthMessages) {
  struct Case {
    const char* name;
    std::string line;
    const char* message;  // nullptr: parses
  };
  const std::string id7(7, '1');
  // The town layout allows 5 bytes for the key and 50 for the name, so each limit is tried at its
  // last valid length and one past it. A lone CR is field data.
  const Case kCases[] = {
      {"well formed", "12\tDelft\r\n", nullptr},
      {"empty fields", "\t\r\n", nullptr},
      {"empty line", "\r\n", "Invalid record structure: not enough fields (town.txt)"},
      {"no TAB", "12 Delft\r\n", "Invalid record structure: not enough fields (town.txt)"},
      {"bare LF", "12\tDelft\n", "Invalid record structure: not correctly terminated (town.txt)"},
      {"no terminator", "12\tDelft", "Invalid record structure: not correctly terminated (town.txt)"},
      {"one TAB too many", "12\tDelft\t\r\n", "Invalid record structure: too many fields (town.txt)"},
      {"key of maxLength", "12345\tDelft\r\n", nullptr},
      {"key one too long", "123456\tDelft\r\n",
       "Field TownId too long, found 6 max length 5 (town.txt)"},
      {"last field of maxLength", "1\t" + std::string(50, 'n') + "\r\n", nullptr},
      {"last field one too long", "1\t" + std::string(51, 'n') + "\r\n",
       "Field Town too long, found 51 max length 50 (town.txt)"},
      {"CR inside a field", "1\ta\rb\r\n", nullptr},
  };
  TownTable town;
  TestLayout layout(town);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* text = c.line.data();
    if (c.message == nullptr) {
      EXPECT_EQ(ParseRecord(layout.Layout(), text, text + c.line.size(), "town.txt"), c.line.size());
    } else {
      EXPECT_EQ(FatalMessage([&] {
                  ParseRecord(layout.Layout(), text, text + c.line.size(), "town.txt");
                }),
                c.message);
    }
  }
}

TEST(ParseRecord, ReadsOnlyTheRecordAndNothingAfterItsTerminator) {
  TownTable town;
  TestLayout layout(town);
  const std::string text = "7\tDelft\r\n\t\t\tgarbage";
  // One key byte, a TAB, five name bytes and CR LF make 9; reading on into the TABs would give too
  // many fields.
  EXPECT_EQ(ParseRecord(layout.Layout(), text.data(), text.data() + text.size(), "town.txt"), 9u);
  EXPECT_EQ(layout.Current(), (Record{"7", "Delft"}));
  // A byte 0 is an ordinary byte: the field reads as cut short.
  const std::string zero("7\tDe\0ft\r\n", 9);
  EXPECT_EQ(ParseRecord(layout.Layout(), zero.data(), zero.data() + zero.size(), "town.txt"), 9u);
  EXPECT_EQ(layout.Current(), (Record{"7", "De"}));
}

TEST(SkipHeader, RecognisesOnlyTheExactHeaderLine) {
  struct Case {
    const char* name;
    std::string first;
    std::int64_t dataStart;
  };
  const Case kCases[] = {
      {"exact header", "TownId\tTown\r\n", 13},
      {"bare LF", "TownId\tTown\n", 0},
      {"other order", "Town\tTownId\r\n", 0},
      {"other case", "townid\tTown\r\n", 0},
      {"a data record", "1\tAmsterdam\r\n", 0},
      {"empty file", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // Each file is the case's first text and then one data record, so the case with an empty first
    // text holds that record alone.
    dir.Write("town.txt", c.first + "9\tZwolle\r\n");
    TownTable town;
    TestLayout layout(town);
    RecordFile file;
    ASSERT_TRUE(file.Open("town.txt"));
    file.Seek(5);  // wherever the file stood, the header is looked for at 0
    EXPECT_EQ(file.SkipHeader(layout.Layout()), c.dataStart);
    // Without a header the position is back at 0, so the line read for the comparison is still
    // there to be read as a record.
    EXPECT_EQ(file.Tell(), c.dataStart);
  }
}

// Without its CR the line is not the exact header and is parsed as data. The 12 bytes of
// "SubscriberId" exceed 7 before the parser gets to the line's ending, so the message is about
// length.
TEST(SkipHeader, ASubscriberHeaderWithABareLfFailsAsARecord) {
  ScratchDirectory dir;
  dir.Write("subscriber.txt",
            "SubscriberId\tPhone\tAreaCodeLen\tTownId\tStreetId\tHousenumber\tHousenumberPostfix\t"
            "Postalcode\tSurname\tInitials\tPrefix\tCompany\tNumberType\tTownOverride\t"
            "StreetOverride\n");
  SubscriberTable subscriber;
  subscriber.Open("r");
  EXPECT_EQ(FatalMessage([&] { subscriber.Next(); }),
            "Field SubscriberId too long, found 12 max length 7 (subscriber.txt)");
}

TEST(BuildHeaderLine, GivesTheLineBufferTheHeadersSize) {
  ScratchDirectory dir;
  dir.Write("town.txt", "");
  TownTable town;
  TestLayout layout(town);
  RecordFile file;
  ASSERT_TRUE(file.Open("town.txt"));
  file.BuildHeaderLine(layout.Layout());
  EXPECT_STREQ(file.Line(), "TownId\tTown\r\n");
  // The 13 bytes of the header and a zero byte, not the 16 bytes that ReadLine starts with.
  EXPECT_EQ(file.LineCapacity(), 14u);
}

// The location rule, with an index file of a name no other test uses.
class LocationRule : public ::testing::Test {
 protected:
  LocationRule()
      : name_("zb_location_test_" + std::to_string(std::random_device()())),
        besideExecutable_(std::filesystem::path(ZB_BINARY_DIR) / (name_ + ".idx")) {}
  // Removing a path that does not exist is no error, so tests that create no file there need no
  // special care.
  ~LocationRule() override { std::filesystem::remove(besideExecutable_); }

  std::vector<Record> ReadIndex() {
    IndexTable index;
    index.OpenIndex(name_.c_str(), "r");
    std::vector<Record> rows;
    while (index.Next()) rows.push_back({index.FieldText(0), index.FieldText(1)});
    return rows;
  }

  // Declared before besideExecutable_, whose initializer uses it; members are initialized in the
  // order of declaration.
  std::string name_;
  std::filesystem::path besideExecutable_;
};

TEST_F(LocationRule, AFileBesideTheExecutableWinsOverTheCurrentDirectory) {
  ScratchDirectory dir;
  dir.Write(name_ + ".idx", Lines({{"here", "1"}}));
  EXPECT_EQ(ReadIndex(), (std::vector<Record>{{"here", "1"}}));
  {
    // The inner scope closes the stream, so that its bytes are in the file before ReadIndex opens
    // it.
    std::ofstream out(besideExecutable_, std::ios::binary);
    out << "beside\t2\r\n";
  }
  EXPECT_EQ(ReadIndex(), (std::vector<Record>{{"beside", "2"}}));
}

TEST_F(LocationRule, NeitherPlaceGivesUnableToOpenWithTheBareName) {
  ScratchDirectory dir;
  EXPECT_EQ(FatalMessage([&] { ReadIndex(); }),
            "Unable to open " + name_ + ".idx: No such file or directory");
}

}  // namespace
