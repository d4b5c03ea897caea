#ifndef ZOEKBAAK_PLATFORM_SERVICE_H_
#define ZOEKBAAK_PLATFORM_SERVICE_H_

#include <cstddef>
#include <cstdint>

// What a long-lived service (a web front) asks of the system beyond the
// files: a listening socket, the stop signals and a folder's identity.
// POSIX only.
namespace platform {

// Splits "ADDR:PORT" (an IPv4 address, or an IPv6 one in brackets:
// "[::1]:8080") and opens a TCP socket bound to it and listening, closed on
// exec. Port 0 takes any free port. Returns the descriptor and writes the
// address bound (the port chosen) as "ADDR:PORT" into bound; or -1 with a
// message (the text refused, or the system's reason) in bound.
int OpenListeningSocket(const char* addressAndPort, char* bound, std::size_t boundSize);

// Closes a descriptor that OpenListeningSocket gave; harmless for -1.
void CloseSocket(int descriptor);

// Blocks SIGINT and SIGTERM for the calling thread and the threads it starts
// afterwards, so that only WaitForStopSignal receives them, and ignores
// SIGPIPE (a client that went away is a failed write, not the end).
void BlockStopSignals();

// Waits until SIGINT or SIGTERM arrives; returns which. REQUIRES:
// BlockStopSignals() on this thread before any other thread was started.
int WaitForStopSignal();

// The identity of the folder (or file) that path names now, following
// symbolic links: its device and inode. A folder replaced by a rename has
// another. False when path cannot be examined.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool IdentityOf(const char* path, FileIdentity* identity);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_SERVICE_H_
