#ifndef ZOEKBAAK_ZBTOOL_CHECK_H_
#define ZOEKBAAK_ZBTOOL_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Verifies a directory against every rule its reader relies on: each table
// and index file's structure (field count, CR LF line ends, field lengths, no
// zero bytes, canonical numbers), the sort order of the sorted tables, every
// index row's key and order and its offset at the start of a record whose key
// fields give that key, and every record reachable through each index of its
// table. Each problem is written to report as one line "FILE line N: reason"
// (or "offset N", or just "FILE: reason"); at most problemLimit lines per
// file, then a count of the rest. Returns the number of problems.
std::uint64_t CheckDirectory(const std::string& dir, std::size_t sortMemory, std::FILE* report,
                             std::uint64_t problemLimit);

// The "check" subcommand; args are the words after it. Exit status 0 for a
// valid directory, 1 otherwise.
int RunCheck(int argc, char** argv);

#endif  // ZOEKBAAK_ZBTOOL_CHECK_H_
