#include "zbtool/build.h"

#include <cstdio>
#include <string_view>

#include "base/fail.h"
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
void ReadSourceTable(DirectoryTable table, const std::string& path, ExternalSorter* sorter) {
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
  while (reader.Next(&raw)) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    line.assign(raw);
    line.append(RecordTerminator());
    if (reader.LineNumber() == 1 && source.IsHeader(line)) continue;
    label = path + " line " + std::to_string(reader.LineNumber());
    source.Split(line, label.c_str(), fields);
    CanonicalRecord(schema, fields, label.c_str(), &record);
    written.Split(record, label.c_str(), fields);
    CheckFieldValues(schema, fields, ValueRules::kWritten, label.c_str());
    RecordSortKey(table, fields, &key);
    record.resize(record.size() - 2);  // the writer adds the line end
    sorter->Add(key, reader.LineNumber(), record);
    progress.Tick(reader.BytesRead());
  }
}

void BuildTable(DirectoryTable table, const std::string& source, const StagingArea& staging,
                std::size_t sortMemory) {
  ExternalSorter sorter(staging.ScratchDir(), SchemaOf(table).TableName(), sortMemory);
  ReadSourceTable(table, source + "/" + TableFileName(table), &sorter);
  sorter.Finish();
  TableWriter writer(table, staging, sortMemory);
  writer.ExpectRows(sorter.EntryCount());
  while (sorter.Next()) writer.Write(sorter.Payload());
  writer.Finish();
}

const char kBuildUsage[] =
    "usage: zbtool build [--sort-memory MIB] [--quiet] SRC DEST\n"
    "  Reads subscriber.txt, info.txt, street.txt and town.txt from SRC and writes\n"
    "  a directory to DEST: the four table files, sorted, with header lines and\n"
    "  CR LF line ends, and the index files subphone.idx, infphone.idx, strnum.idx\n"
    "  and strname.idx. DEST is created when missing; its other files are kept.\n"
    "  The new directory is built beside DEST and takes its place in one step.\n"
    "  --sort-memory MIB  memory for each sort, in MiB (default 192)\n"
    "  --quiet            no progress line on standard error\n";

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
    } else if (options.Is("--quiet")) {
      SetProgressLinesWanted(false);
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
