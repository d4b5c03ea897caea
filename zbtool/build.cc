#include "zbtool/build.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/fail.h"
#include "zbtool/directory_format.h"
#include "zbtool/directory_writer.h"
#include "zbtool/external_sort.h"
#include "zbtool/options.h"
#include "zbtool/record_io.h"

namespace {

// Reads one source table, checks and canonicalises each record and feeds it
// to sorter keyed by the table's sort key, with the line number as the tie
// breaker (records with equal keys keep their order).
void ReadSourceTable(DirectoryTable table, const std::string& path, ExternalSorter* sorter) {
  const Table& schema = SchemaOf(table);
  const std::uint32_t fieldCount = schema.FieldCount();
  const std::string header = HeaderLine(schema);
  LineReader reader(path);
  Progress progress(TableFileName(table), "read");
  std::string_view line;
  bool hadLf = false;
  std::string_view fields[kMaxFields];
  std::string canonical[kMaxFields];
  std::string_view canonicalViews[kMaxFields];
  std::string record;
  std::string key;
  while (reader.Next(&line, &hadLf)) {
    unsigned long lineNumber = static_cast<unsigned long>(reader.LineNumber());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNumber == 1 && line == header) continue;
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
      Fail(false, "%s line %lu: contains a zero byte", path.c_str(), lineNumber);
    }
    std::uint32_t found = SplitFields(line, fields, kMaxFields);
    if (found != fieldCount) {
      Fail(false, "%s line %lu: %u fields (%u TABs), expected %u", path.c_str(), lineNumber,
           found, found - 1, fieldCount);
    }
    record.clear();
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
      const FieldDef& field = schema.FieldAt(i);
      if (field.numeric != 0) {
        if (!CanonicalNumber(fields[i], &canonical[i])) {
          std::string text(fields[i]);
          Fail(false, "%s line %lu: field %s is not a number: \"%s\"", path.c_str(), lineNumber,
               field.name, text.c_str());
        }
      } else {
        canonical[i].assign(fields[i]);
      }
      if (canonical[i].size() > field.maxLength) {
        Fail(false, "%s line %lu: field %s is %zu bytes long, at most %u allowed", path.c_str(),
             lineNumber, field.name, canonical[i].size(), field.maxLength);
      }
      if (i > 0) record += '\t';
      record += canonical[i];
      canonicalViews[i] = canonical[i];
    }
    RecordSortKey(table, canonicalViews, &key);
    sorter->Add(key, reader.LineNumber(), record);
    progress.Tick();
  }
}

void BuildTable(DirectoryTable table, const std::string& source, const StagingArea& staging,
                std::size_t sortMemory) {
  ExternalSorter sorter(staging.ScratchDir(), SchemaOf(table).TableName(), sortMemory);
  ReadSourceTable(table, source + "/" + TableFileName(table), &sorter);
  sorter.Finish();
  TableWriter writer(table, staging, sortMemory);
  std::string_view fields[kMaxFields];
  while (sorter.Next()) {
    SplitFields(sorter.Payload(), fields, kMaxFields);
    writer.Write(sorter.Payload(), fields);
  }
  writer.Finish();
}

const char kBuildUsage[] =
    "usage: zbtool build [--sort-memory MIB] SRC DEST\n"
    "  Reads subscriber.txt, info.txt, street.txt and town.txt from SRC and writes\n"
    "  a directory to DEST: the four table files, sorted, with header lines and\n"
    "  CR LF line ends, and the index files subphone.idx, infphone.idx, strnum.idx\n"
    "  and strname.idx. DEST is created when missing; its other files are kept.\n"
    "  --sort-memory MIB  memory for each sort, in MiB (default 192)\n";

}  // namespace

void BuildDirectory(const std::string& source, const std::string& dest, std::size_t sortMemory) {
  StagingArea staging(dest);
  const DirectoryTable order[] = {DirectoryTable::kTown, DirectoryTable::kStreet,
                                  DirectoryTable::kSubscriber, DirectoryTable::kInfo};
  for (DirectoryTable table : order) BuildTable(table, source, staging, sortMemory);
  staging.Commit();
}

int RunBuild(int argc, char** argv) {
  OptionParser options(argc, argv, "build", kBuildUsage);
  std::size_t sortMemory = kDefaultSortMemory;
  while (options.NextOption()) {
    if (options.Is("--sort-memory")) {
      sortMemory = options.SizeValue() << 20;
    } else {
      options.Unknown();
    }
  }
  if (options.HelpAsked()) return options.ShowHelp();
  std::string source = options.Operand("SRC");
  std::string dest = options.Operand("DEST");
  options.NoMoreOperands();
  BuildDirectory(source, dest, sortMemory);
  return 0;
}
