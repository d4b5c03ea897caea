#include "output/output_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/fail.h"
#include "platform/fault_injection.h"
#include "platform/output_file.h"
#include "support/run_program.h"

namespace {

class OutputStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetOutputBlockSizeForTesting(0);
    platform::FailWriteAfter(0, 0);
  }
  // Attaches stream to a fresh file at path, named name.
  void Open(OutputStream& stream, const std::string& path, const char* name) {
    platform::OutputFile file;
    ASSERT_TRUE(file.Open(path.c_str())) << path;
    stream.Attach(std::move(file), name);
  }
  // The message of the FatalError that f raises, or "<none>".
  template <typename F>
  static std::string Raised(F f) {
    try {
      f();
    } catch (const FatalError& e) {
      return e.Text();
    }
    return "<none>";
  }
  ScratchDir dir_;
};

// Every kind of value arrives whole and in order, whatever the block size.
TEST_F(OutputStreamTest, ValuesArriveWholeAcrossBlocks) {
  const std::string expected =
      "Jansen, " + std::string(70, ' ') + "0 7 4294967295 2147483648" + std::string(100, 'x');
  for (std::size_t block : {1u, 2u, 3u, 7u, 64u, 0u}) {
    SetOutputBlockSizeForTesting(block);
    std::string path = dir_.File("out" + std::to_string(block));
    {
      OutputStream out;
      Open(out, path, "out");
      out.PutText("Jansen");
      out.Write(", ", 2);
      out.PutRepeated(' ', 70);
      out.PutUnsigned(0);
      out.Put(' ');
      out.PutUnsigned(7);
      out.Put(' ');
      out.PutUnsigned(4294967295u);
      out.Put(' ');
      out.PutUnsigned(2147483648u);
      out.Write(std::string(100, 'x').data(), 100);
      out.Close();
      EXPECT_FALSE(out.HasFile());
    }
    EXPECT_EQ(ReadFileBytes(path), expected) << "block " << block;
  }
}

// With UTF-8 output each byte from 0x80 up becomes its two UTF-8 bytes, also
// when the pair straddles a block; the quiet path and a new file write bytes
// as they are.
TEST_F(OutputStreamTest, Utf8OutputWritesEachHighByteAsItsPair) {
  const std::string text = "M\xfcller \x80\xa0\xff.";
  const std::string utf8 = "M\xc3\xbcller \xc2\x80\xc2\xa0\xc3\xbf.";
  for (std::size_t block : {1u, 2u, 3u, 0u}) {
    SetOutputBlockSizeForTesting(block);
    std::string path = dir_.File("utf8-" + std::to_string(block));
    OutputStream out;
    Open(out, path, "out");
    out.SetUtf8Output(true);
    out.PutText(text.c_str());
    out.Put('\xe9');
    out.WriteQuietly("\xe9", 1);
    out.Close();
    EXPECT_EQ(ReadFileBytes(path), utf8 + "\xc3\xa9\xe9") << "block " << block;

    Open(out, path + "-plain", "out");
    EXPECT_FALSE(out.Utf8Output());
    out.PutText(text.c_str());
    out.Close();
    EXPECT_EQ(ReadFileBytes(path + "-plain"), text) << "block " << block;
  }
}

// Nothing reaches the file before a block is full or the stream is flushed.
TEST_F(OutputStreamTest, WritesInBlocks) {
  SetOutputBlockSizeForTesting(4);
  std::string path = dir_.File("out");
  OutputStream out;
  Open(out, path, "out");
  out.PutText("abc");
  EXPECT_EQ(ReadFileBytes(path), "");
  out.PutText("defg");  // the first four go when the fifth arrives
  EXPECT_EQ(ReadFileBytes(path), "abcd");
  out.Flush();
  EXPECT_EQ(ReadFileBytes(path), "abcdefg");
  out.Close();
}

// A failed write is reported once with the stream's name and the system text;
// after it nothing more is written and closing adds no second error.
TEST_F(OutputStreamTest, FailedWriteIsReportedOnce) {
  SetOutputBlockSizeForTesting(4);
  std::string path = dir_.File("out");
  OutputStream out;
  Open(out, path, "uitvoer.txt");
  out.PutText("1234");
  platform::FailWriteAfter(1, EIO);
  EXPECT_EQ(Raised([&] { out.PutText("5"); }), "Error writing to uitvoer.txt: Input/output error");
  EXPECT_EQ(Raised([&] { out.PutText("6789abc"); }), "<none>");
  EXPECT_EQ(Raised([&] { out.Close(); }), "<none>");
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(OutputStreamTest, FullDeviceFailsAtFlushAndQuietPathsDoNotRaise) {
  OutputStream out;
  Open(out, "/dev/full", "/dev/full");
  out.PutText("listing");
  EXPECT_EQ(Raised([&] { out.Flush(); }), "Error writing to /dev/full: No space left on device");

  OutputStream quiet;
  Open(quiet, "/dev/full", "/dev/full");
  EXPECT_TRUE(quiet.WriteQuietly("x", 1));  // only collected so far
  EXPECT_EQ(Raised([&] { quiet.CloseQuietly(); }), "<none>");
  EXPECT_FALSE(quiet.HasFile());
}

// The last byte is the one written last, after UTF-8 conversion, also when
// a block has been written since; a new file starts with none.
TEST_F(OutputStreamTest, LastByteSurvivesBlockWrites) {
  for (std::size_t block : {1, 2, 3, 0}) {
    SetOutputBlockSizeForTesting(block);
    OutputStream stream;
    Open(stream, dir_.File("last.txt"), "last");
    EXPECT_EQ(stream.LastByte(), 0) << block;
    stream.PutText("ab[");
    EXPECT_EQ(stream.LastByte(), '[') << block;
    stream.Flush();
    EXPECT_EQ(stream.LastByte(), '[') << block;
    stream.SetUtf8Output(true);
    stream.PutText("x\xfc");
    EXPECT_EQ(stream.LastByte(), '\xbc') << block;
    stream.Close();
    EXPECT_EQ(ReadFileBytes(dir_.File("last.txt")), "ab[x\xc3\xbc") << block;
    Open(stream, dir_.File("other.txt"), "other");
    EXPECT_EQ(stream.LastByte(), 0) << block;
    stream.Close();
  }
}

// A memory stream holds every byte written, across block writes and growths
// of its buffer (more than one block), converted as a file stream would;
// Clear starts it afresh and the stream goes on collecting.
TEST_F(OutputStreamTest, MemoryStreamCollectsEverythingWritten) {
  std::string big;
  for (int i = 0; big.size() < 3 * OutputStream::kBlockSize; ++i) big += std::to_string(i) + ",";
  for (std::size_t block : {1u, 3u, 0u}) {
    SetOutputBlockSizeForTesting(block);
    OutputStream out;
    out.CollectInMemory("geheugen");
    EXPECT_TRUE(out.HasFile());
    std::size_t size = 1;
    out.Collected(&size);
    EXPECT_EQ(size, 0u);
    out.PutText("M\xfcller ");
    out.SetUtf8Output(true);
    out.PutText("M\xfcller ");
    out.SetUtf8Output(false);
    out.Write(big.data(), big.size());
    out.PutUnsigned(42);
    const char* bytes = out.Collected(&size);
    EXPECT_EQ(std::string(bytes, size), "M\xfcller M\xc3\xbcller " + big + "42") << block;
    out.ClearCollected();
    out.PutText("daarna");
    out.Close();
    bytes = out.Collected(&size);
    EXPECT_EQ(std::string(bytes, size), "daarna") << block;
  }
}

// Memory is the only thing a memory stream can run out of: a growth the
// allocator refuses raises the out-of-memory error.
TEST_F(OutputStreamTest, MemoryStreamFailsOnlyForWantOfMemory) {
  SetOutputBlockSizeForTesting(4);
  OutputStream out;
  out.CollectInMemory("geheugen");
  out.PutText("abc");  // the block
  FailAllocationAfter(1);  // the buffer the first full block goes to
  std::string raised = Raised([&] { out.PutText("defg"); });
  FailAllocationAfter(0);
  EXPECT_EQ(raised.rfind("Out of memory", 0), 0u) << raised;
}

}  // namespace
