#ifndef ZOEKBAAK_ZBTOOL_GENERATE_H_
#define ZOEKBAAK_ZBTOOL_GENERATE_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Writes a synthetic directory of subscribers subscribers to dest, complete
// with index files, that looks like a Dutch telephone directory: surnames
// with prefixes, initials, some companies, Latin-1 accented letters, towns
// and streets, postal codes, house numbers with occasional postfixes, the
// number types t/b/f/g/m, about one info record per three subscribers and some
// shared numbers. The same seed gives the same bytes. Raises FatalError when
// subscribers exceeds what SubscriberId can number.
// Returns the summary line of what was written (StagingArea::Summary).
std::string GenerateDirectory(std::uint64_t subscribers, std::uint64_t seed, const std::string& dest,
                       std::size_t sortMemory);

// The "generate" subcommand; args are the words after it.
int RunGenerate(int argc, char** argv);

#endif  // ZOEKBAAK_ZBTOOL_GENERATE_H_
