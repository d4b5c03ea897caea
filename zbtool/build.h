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
void BuildDirectory(const std::string& source, const std::string& dest, std::size_t sortMemory);

// The "build" subcommand; args are the words after it. Returns the exit status.
int RunBuild(int argc, char** argv);

#endif  // ZOEKBAAK_ZBTOOL_BUILD_H_
