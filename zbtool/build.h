#ifndef ZOEKBAAK_ZBTOOL_BUILD_H_
#define ZOEKBAAK_ZBTOOL_BUILD_H_

#include <cstddef>
#include <string>

// Builds a directory from four TAB-separated table files in source
// (subscriber.txt, info.txt, street.txt, town.txt; records in any order, CR LF
// or LF line ends, header lines optional) into dest: canonical numbers, CR LF
// line ends, header lines, tables in their sort order, and the four index
// files. Input that cannot be made valid raises FatalError naming the file,
// the line and the reason; dest is then left as it was.
//
// The source texts are in encoding: ISO-8859-1 as the directory holds them,
// or UTF-8, which is converted (a line that is not UTF-8 or holds a
// character ISO-8859-1 lacks is refused). An ISO-8859-1 table with lines
// that look like UTF-8 gets one warning on standard error that names
// --encoding utf-8. Returns the summary line of what was written.
enum class SourceEncoding { kIso88591, kUtf8 };
std::string BuildDirectory(const std::string& source, const std::string& dest,
                           std::size_t sortMemory,
                           SourceEncoding encoding = SourceEncoding::kIso88591);

// The "build" subcommand; args are the words after it. Returns the exit status.
int RunBuild(int argc, char** argv);

#endif  // ZOEKBAAK_ZBTOOL_BUILD_H_
