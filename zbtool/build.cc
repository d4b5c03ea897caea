/*
 * Turns four source tables into a finished directory. RunBuild parses the command line and calls
 * BuildDirectory, which builds the tables one after another in a single StagingArea and commits
 * once after the last. For each table, ReadSourceTable pushes canonical records into an
 * ExternalSorter, and BuildTable then pulls them out in key order into a TableWriter. Bad input
 * raises an error through Fail, so Commit is not reached.
 */
#include "zbtool/build.h"

#include <cstdio>
#include <string_view>

#include "base/fail.h"
#include "base/utf8.h"
#include "platform/executable_path.h"
#include "zbtool/count_text.h"
#include "zbtool/directory_format.h"
#include "zbtool/directory_writer.h"
#include "zbtool/external_sort.h"
#include "zbtool/options.h"
#include "zbtool/progress.h"
#include "zbtool/record_io.h"

namespace {

// Reads one source table, checks and canonicalises each record and feeds it
// to sorter keyed by the table's sort key, with the line number as the tie
// breaker (records with equal keys keep their order). The source may end its
// lines in LF or CR LF and may leave out the header line; beyond that each
// record must be one the program reads, once its numbers are canonical.
// Brings one UTF-8 source line into ISO-8859-1, in place; TAB and CR are
// ASCII, so the fields convert as the whole line does.
void LineToLatin1(std::string* line, const std::string& label) {
  std::size_t newSize = line->size();
  std::uint32_t codePoint = 0;
  switch (Utf8ToLatin1(line->data(), line->size(), &newSize, &codePoint)) {
    case Utf8Text::kConverted: line->resize(newSize); break;
    case Utf8Text::kBeyondLatin1:
      Fail(false, "Character U+%04X is not in ISO-8859-1 (%s)", static_cast<unsigned>(codePoint),
           label.c_str());
    case Utf8Text::kNotUtf8:
      // Blames the encoding only if the line has a byte outside ASCII. A line refused for another
      // reason is left unchanged for the record checks in ReadSourceTable.
      for (char c : *line) {
        if (static_cast<unsigned char>(c) >= 0x80) {
          Fail(false, "Not UTF-8 (%s); an ISO-8859-1 table builds with --encoding iso-8859-1",
               label.c_str());
        }
      }
      break;
  }
}

void ReadSourceTable(DirectoryTable table, const std::string& path, SourceEncoding encoding,
                     ExternalSorter* sorter) {
  const Table& schema = SchemaOf(table);
  const RecordSplitter source(schema, true);
  const RecordSplitter written(schema);
  LineReader reader(path);
  Progress progress("reading", TableFileName(table));
  progress.SetTotalBytes(reader.Size());
  std::string_view raw;
  std::string line;
  std::string record;
  std::string label;
  std::string key;
  std::string_view fields[kMaxFields];
  std::uint64_t utf8Lines = 0;
  std::uint64_t firstUtf8Line = 0;
  while (reader.Next(&raw)) {
    // Strips one LF, then one CR, and puts the standard terminator back, so "1\tA" ended by LF, by
    // CR LF or by nothing gives the same line.
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    line.assign(raw);
    line.append(RecordTerminator());
    if (reader.LineNumber() == 1 && source.IsHeader(line)) continue;
    label = path + " line " + std::to_string(reader.LineNumber());
    // In the second branch the count goes up only for lines that look like UTF-8, as && skips the
    // increment otherwise. An old value of 0 marks the first such line, whose number is kept for
    // the warning.
    if (encoding == SourceEncoding::kUtf8) {
      LineToLatin1(&line, label);
    } else if (LooksLikeUtf8(line.data(), line.size()) && utf8Lines++ == 0) {
      firstUtf8Line = reader.LineNumber();
    }
    source.Split(line, label.c_str(), fields);
    CanonicalRecord(schema, fields, label.c_str(), &record);
    // Splitting the canonical record refills fields, so the value checks and the sort key see what
    // will be written and not the source's spelling. The key is made before the line end is cut
    // from record.
    written.Split(record, label.c_str(), fields);
    CheckFieldValues(schema, fields, ValueRules::kWritten, label.c_str());
    RecordSortKey(table, fields, &key);
    record.resize(record.size() - 2);  // the writer adds the line end
    sorter->Add(key, reader.LineNumber(), record);
    progress.Tick(reader.BytesRead());
  }
  // The count is reported once per table, and the build goes on with the bytes as they are.
  if (utf8Lines > 0) {
    std::fprintf(stderr,
                 "zbtool build: warning: %s: %s like UTF-8 (the first is line %llu); "
                 "the directory's texts are ISO-8859-1: for UTF-8 tables use --encoding utf-8\n",
                 path.c_str(), CountText(utf8Lines, "line looks", "lines look").c_str(),
                 static_cast<unsigned long long>(firstUtf8Line));
  }
}

void BuildTable(DirectoryTable table, const std::string& source, StagingArea& staging,
                std::size_t sortMemory, SourceEncoding encoding) {
  ExternalSorter sorter(staging.ScratchDir(), SchemaOf(table).TableName(), sortMemory);
  ReadSourceTable(table, platform::JoinPath(source, TableFileName(table)), encoding, &sorter);
  // Ends the input. The row count passed to the writer is complete only from here on, and Next
  // then hands out the records in order.
  sorter.Finish();
  TableWriter writer(table, staging, sortMemory);
  writer.ExpectRows(sorter.EntryCount());
  while (sorter.Next()) writer.Write(sorter.Payload());
  writer.Finish();
}

const char kBuildUsage[] =
    "usage: zbtool build [--sort-memory MIB] [--encoding ENC] [--quiet] SRC DEST\n"
    "  Reads subscriber.txt, info.txt, street.txt and town.txt from SRC and writes\n"
    "  a directory to DEST: the four table files, sorted, with header lines and\n"
    "  CR LF line ends, and the index files subphone.idx, infphone.idx, strnum.idx,\n"
    "  strname.idx and subname.idx. DEST is created when missing; its other files\n"
    "  are kept.\n"
    "  The new directory is built beside DEST and takes its place in one step.\n"
    "  Prints one line with what it wrote.\n"
    "  --sort-memory MIB  memory for each sort, in MiB (default 192)\n"
    "  --encoding ENC     the texts' encoding in SRC: iso-8859-1 (the default, as\n"
    "                     the directory holds them) or utf-8 (converted)\n"
    "  --quiet            no progress line on standard error\n";

}  // namespace

std::string BuildDirectory(const std::string& source, const std::string& dest,
                           std::size_t sortMemory, SourceEncoding encoding) {
  // Made before any source is read, so a destination that cannot be created is reported first.
  StagingArea staging(dest);
  const DirectoryTable order[] = {DirectoryTable::kTown, DirectoryTable::kStreet,
                                  DirectoryTable::kSubscriber, DirectoryTable::kInfo};
  for (DirectoryTable table : order) BuildTable(table, source, staging, sortMemory, encoding);
  // Every source has been read by now, which is what lets SRC and DEST be the same folder.
  staging.Commit();
  return staging.Summary();
}

int RunBuild(int argc, char** argv) {
  OptionParser options(argc, argv, "build", kBuildUsage,
                       {{"sort-memory", true}, {"encoding", true}, {"quiet", false}});
  std::size_t sortMemory = kDefaultSortMemory;
  SourceEncoding encoding = SourceEncoding::kIso88591;
  while (options.NextOption()) {
    if (options.Is("--sort-memory")) {
      // MiB to bytes: 192 becomes 192 * 1048576 = 201326592.
      sortMemory = options.SizeValue() << 20;
    } else if (options.Is("--encoding")) {
      std::string name = options.Value();
      // Only these exact spellings are accepted; "Utf-8" ends in the error below.
      if (name == "utf-8" || name == "UTF-8" || name == "utf8") {
        encoding = SourceEncoding::kUtf8;
      } else if (name == "iso-8859-1" || name == "ISO-8859-1" || name == "latin1") {
        encoding = SourceEncoding::kIso88591;
      } else {
        Fail(false, "unknown encoding %s (see \"zbtool build --help\")", name.c_str());
      }
    } else if (options.Is("--quiet")) {
      SetProgressLinesWanted(false);
    } else {
      options.Unknown();
    }
  }
  // Help is handled before the operands are asked for, so "build --help" works without SRC and
  // DEST.
  if (options.HelpAsked()) return options.ShowHelp();
  std::string source = options.Operand("SRC");
  std::string dest = options.Operand("DEST");
  options.NoMoreOperands();
  std::string summary = BuildDirectory(source, dest, sortMemory, encoding);
  std::printf("%s\n", summary.c_str());
  return 0;
}
