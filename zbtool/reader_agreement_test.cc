// The program's answers on a directory this tool wrote equal a plain filter
// over the directory's own records: this ties the writer to the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zbtool/build.h"
#include "zbtool/generate.h"
#include "zbtool/test_support.h"

namespace {


struct Record {
  std::vector<std::string> fields;
};

std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<Record> records;
  std::vector<std::string> lines = zbtest::SplitLines(ReadFileBytes(path));
  for (std::size_t i = 1; i < lines.size(); ++i) {  // after the header
    std::string line = lines[i].substr(0, lines[i].size() - 1);  // CR
    Record record;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      record.fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    records.push_back(record);
  }
  return records;
}

// "area","local" of a number as the comma-delimited listing writes it.
std::string Columns(const std::string& phone, const std::string& areaLength) {
  std::size_t length = areaLength.empty() ? 0 : std::stoul(areaLength);
  length = std::min(length, phone.size());
  return "\"" + phone.substr(0, length) + "\",\"" + phone.substr(length) + "\"";
}

// The number columns of each listing the program writes, sorted.
std::vector<std::string> ListedNumbers(const std::string& args, const ScratchDir& dir) {
  ProgramResult result = RunProgram(
      "cd " + dir.Path() + "/dir && " + std::string(ZB_BINARY_DIR) + "/zoekbaak " + args + " -,");
  EXPECT_EQ(result.exitStatus, 0) << args << ": " << result.err;
  std::vector<std::string> numbers;
  for (const std::string& line : zbtest::SplitLines(result.out)) {
    // "type","area","local",...: the second and third columns.
    std::size_t first = line.find("\",\"");
    std::size_t third = line.find("\",\"", line.find("\",\"", first + 3) + 3);
    numbers.push_back(line.substr(first + 2, third + 1 - (first + 2)));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST(ReaderAgreement, SearchesOnABuiltDirectoryMatchAPlainFilter) {
  ScratchDir scratch;
  GenerateDirectory(4000, 21, scratch.File("gen"), 0);
  // Rebuild from the generated records, so that the reader reads what build wrote.
  BuildDirectory(scratch.File("gen"), scratch.File("dir"), 0);
  std::vector<Record> subscribers = ReadRecords(scratch.File("dir/subscriber.txt"));
  std::vector<Record> infos = ReadRecords(scratch.File("dir/info.txt"));
  ASSERT_GT(subscribers.size(), 1000u);

  std::mt19937 random(5);
  int namesCompared = 0;
  // By surname: every subscriber with exactly that surname.
  for (int round = 0; round < 6; ++round) {
    const std::string surname = subscribers[random() % subscribers.size()].fields[8];
    if (surname.find_first_of("'\"\\ ") != std::string::npos ||
        std::any_of(surname.begin(), surname.end(),
                    [](char c) { return static_cast<unsigned char>(c) > 127; })) {
      continue;  // keep the shell and the output character set out of it
    }
    std::vector<std::string> expected;
    for (const Record& s : subscribers) {
      if (s.fields[8] == surname) expected.push_back(Columns(s.fields[1], s.fields[2]));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListedNumbers("-n " + surname, scratch), expected) << surname;
    ++namesCompared;
  }
  EXPECT_GE(namesCompared, 3);
  // By number: a subscriber's own number (several share some), an info
  // record's number, a number nobody has.
  std::vector<std::string> phones;
  for (int round = 0; round < 4; ++round) {
    phones.push_back(subscribers[random() % subscribers.size()].fields[1]);
  }
  for (const Record& info : infos) {
    if (!info.fields[2].empty() && phones.size() < 8) phones.push_back(info.fields[2]);
  }
  phones.push_back("0123456789012");
  for (const std::string& phone : phones) {
    std::vector<std::string> expected;
    for (const Record& s : subscribers) {
      if (s.fields[1] == phone) expected.push_back(Columns(s.fields[1], s.fields[2]));
    }
    if (expected.empty()) {
      // Not a subscriber's own: each info record with it lists its subscriber.
      for (const Record& info : infos) {
        if (info.fields[2] == phone) expected.push_back(Columns(info.fields[2], info.fields[3]));
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListedNumbers("-t " + phone, scratch), expected) << phone;
  }
}

// The surname index changes how -n, -b and -n with initials find their
// subscribers, never what they write: the same bytes without it.
TEST(ReaderAgreement, TheSurnameIndexLeavesEveryByteAsItWas) {
  ScratchDir scratch;
  GenerateDirectory(6000, 4, scratch.File("dir"), 0);
  std::vector<Record> subscribers = ReadRecords(scratch.File("dir/subscriber.txt"));
  ASSERT_GT(subscribers.size(), 1000u);
  const std::string common = subscribers[subscribers.size() / 2].fields[8];
  const std::string initials = subscribers[subscribers.size() / 2].fields[9];
  const std::string quotedName = "'" + common + "'";
  std::string lower = common.substr(0, 3);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<std::string> enquiries = {
      "-n " + quotedName, "-n " + quotedName + " -i -,X", "-n '" + common + " " + initials + "'",
      "-b '" + lower + "'", "-b '" + lower + "' -,, -5", "-b v -,", "-n Onbekendenaam",
      "-b zzzq", "-n " + quotedName + " -w a", "-n " + quotedName + " -p 1"};
  std::vector<ProgramResult> withIndex;
  for (const std::string& args : enquiries) {
    withIndex.push_back(RunProgram("cd " + scratch.File("dir") + " && " +
                                   std::string(ZB_BINARY_DIR) + "/zoekbaak " + args));
  }
  std::filesystem::remove(scratch.File("dir/subname.idx"));
  int listed = 0;
  for (std::size_t i = 0; i < enquiries.size(); ++i) {
    ProgramResult without = RunProgram("cd " + scratch.File("dir") + " && " +
                                       std::string(ZB_BINARY_DIR) + "/zoekbaak " + enquiries[i]);
    EXPECT_EQ(withIndex[i].exitStatus, without.exitStatus) << enquiries[i];
    EXPECT_TRUE(withIndex[i].out == without.out) << enquiries[i];
    EXPECT_EQ(withIndex[i].err, without.err) << enquiries[i];
    if (!without.out.empty()) ++listed;
  }
  EXPECT_GE(listed, 6);  // the enquiries that should find someone did
}

}  // namespace
