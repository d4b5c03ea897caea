#ifndef ZOEKBAAK_PLATFORM_SERVICE_H_
#define ZOEKBAAK_PLATFORM_SERVICE_H_

#include <cstddef>
#include <cstdint>

// What a long-lived service (a web front) asks of the system beyond the
// files: a listening socket, the stop signals, a folder's identity, the
// limit of open descriptors and the addresses of its clients. POSIX only.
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

// Ends both directions of a connected socket without closing its
// descriptor, from any thread: whoever reads or writes it next sees the end
// of the stream (or an error) and closes it. Harmless on a descriptor that
// is not a connected socket. REQUIRES: descriptor is still open (not
// closed and perhaps reused by another file).
void ShutdownSocket(int descriptor);

// The limits of open descriptors (RLIMIT_NOFILE); "unlimited" as the
// largest value.
struct DescriptorLimit {
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;
};
DescriptorLimit CurrentDescriptorLimit();
// Raises the soft limit to the hard one (a service's descriptors are its
// connections and its workers' files); the limits as they are afterwards.
DescriptorLimit RaiseDescriptorLimit();
// Sets the soft limit (at most the hard one). False when the system refuses.
bool SetDescriptorSoftLimit(std::uint64_t soft);
// The descriptors this process has open now.
std::uint64_t OpenDescriptorCount();

// A client's address: IPv6, or IPv4 as an IPv4-mapped IPv6 address
// (::ffff:a.b.c.d), so that the two kinds compare in one form.
struct NetworkAddress {
  std::uint8_t bytes[16] = {};
  bool operator==(const NetworkAddress&) const = default;
  // True for an IPv4 address (mapped).
  bool IsIpv4() const;
};
// Reads an address as a proxy writes it in X-Forwarded-For: IPv4
// ("192.0.2.1", also with ":PORT") or IPv6 ("2001:db8::1", also in
// brackets, "[2001:db8::1]:PORT"); text[0, length), no blanks around it.
// False for anything else.
bool ParseNetworkAddress(const char* text, std::size_t length, NetworkAddress* address);
// The address of a socket address that the system gave (a struct sockaddr
// of family AF_INET or AF_INET6). False for another family.
bool AddressOfSocketAddress(const void* socketAddress, NetworkAddress* address);
// The address as text ("192.0.2.1", "2001:db8::1") into text.
void FormatNetworkAddress(const NetworkAddress& address, char* text, std::size_t size);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_SERVICE_H_
