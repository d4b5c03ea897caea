/*
 * Wraps the system calls a long-running network service needs: opening the listening socket,
 * taking the stop signals, reading and raising the descriptor limit, and handling client
 * addresses. Addresses read from text and from socket structures both end as the same 16 bytes,
 * with IPv4 going through SetIpv4, so equality is a plain byte comparison. Failures come back as
 * return values; OpenListeningSocket also puts its message in the buffer that otherwise receives
 * the bound address.
 */
#include "platform/service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The port of text (1 to 5 digits, at most 65535), or -1.
long ReadPort(const char* text) {
  // The length limit keeps the sum small: five digits give at most 99999, so port cannot overflow.
  // "65536" passes the loop and is refused by the last line.
  if (*text == '\0' || std::strlen(text) > 5) return -1;
  long port = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    port = port * 10 + (*p - '0');
  }
  return port <= 65535 ? port : -1;
}

}  // namespace

int OpenListeningSocket(const char* addressAndPort, char* bound, std::size_t boundSize) {
  char host[64];
  // The last colon separates the port, because an IPv6 address has colons of its own: "[::1]:8080"
  // gives a host of 5 characters and port 8080.
  const char* colon = std::strrchr(addressAndPort, ':');
  std::size_t hostLength = colon != nullptr ? static_cast<std::size_t>(colon - addressAndPort) : 0;
  long port = colon != nullptr ? ReadPort(colon + 1) : -1;
  const char* hostStart = addressAndPort;
  // The length test comes first so that hostLength - 1 cannot wrap below zero. "[::1]" then
  // shrinks to "::1", and "[]" to an empty host, which is refused below.
  bool bracketed = hostLength >= 2 && hostStart[0] == '[' && hostStart[hostLength - 1] == ']';
  if (bracketed) {
    ++hostStart;
    hostLength -= 2;
  }
  if (port < 0 || hostLength == 0 || hostLength >= sizeof host) {
    std::snprintf(bound, boundSize, "Ongeldig adres %s (ADRES:POORT)", addressAndPort);
    return -1;
  }
  std::memcpy(host, hostStart, hostLength);
  host[hostLength] = '\0';

  sockaddr_storage address{};
  socklen_t addressSize = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  // The brackets decide the family, so an IPv6 address without them is refused: "::1:8080" leaves
  // the host "::1", which is not IPv4.
  if (!bracketed && inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    addressSize = sizeof *v4;
  } else if (bracketed && inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    addressSize = sizeof *v6;
  } else {
    std::snprintf(bound, boundSize, "Ongeldig adres %s (ADRES:POORT)", addressAndPort);
    return -1;
  }

  // Close-on-exec is set in the same call, so a child started by another thread cannot inherit the
  // socket in between.
  int descriptor = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    std::snprintf(bound, boundSize, "socket: %s", std::strerror(errno));
    return -1;
  }
  int on = 1;
  // Lets a restarted service bind its port while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Keeps an IPv6 socket to IPv6 clients, also for "[::]"; it has to be set before bind.
  if (address.ss_family == AF_INET6) setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), addressSize) != 0 ||
      listen(descriptor, 128) != 0) {
    // The message is made before close, which may change errno.
    std::snprintf(bound, boundSize, "Kan niet luisteren op %s: %s", addressAndPort,
                  std::strerror(errno));
    close(descriptor);
    return -1;
  }
  // Overwrites address with what was really bound, so for port 0 the v4 and v6 views below show
  // the port the system chose.
  socklen_t size = sizeof address;
  getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    std::snprintf(bound, boundSize, "%s:%u", text, static_cast<unsigned>(ntohs(v4->sin_port)));
  } else {
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    std::snprintf(bound, boundSize, "[%s]:%u", text, static_cast<unsigned>(ntohs(v6->sin6_port)));
  }
  return descriptor;
}

void CloseSocket(int descriptor) {
  if (descriptor >= 0) close(descriptor);
}

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // This holds for the whole process, whereas the mask above belongs to the thread and is
  // inherited by those it starts.
  signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
  sigset_t set = StopSignals();
  int signal = 0;
  // sigwait returns an error number instead of setting errno; the loop repeats until a signal has
  // really been taken.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

bool IdentityOf(const char* path, FileIdentity* identity) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->inode = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

void ShutdownSocket(int descriptor) {
  if (descriptor >= 0) shutdown(descriptor, SHUT_RDWR);
}

namespace {

// RLIM_INFINITY is not the same number on every system, so it is mapped to one value callers can
// compare with.
std::uint64_t LimitValue(rlim_t value) {
  return value == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(value);
}

}  // namespace

DescriptorLimit CurrentDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return DescriptorLimit{};
  return DescriptorLimit{LimitValue(limit.rlim_cur), LimitValue(limit.rlim_max)};
}

DescriptorLimit RaiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A hard limit of "unlimited" is refused for the soft one on some
    // systems; the soft limit then stays as it was.
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  // Reads the limits back, so the caller sees what is in force even when setrlimit refused.
  return CurrentDescriptorLimit();
}

bool SetDescriptorSoftLimit(std::uint64_t soft) {
  struct rlimit limit;
  // The current limits are read first so that the hard one is passed back unchanged; an
  // unprivileged process could not raise it again.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(soft);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::uint64_t OpenDescriptorCount() {
  // Linux lists them in /proc/self/fd (with the one that lists them);
  // elsewhere each number below the soft limit is asked.
  if (DIR* listing = opendir("/proc/self/fd")) {
    std::uint64_t count = 0;
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(listing);
    // Takes off the descriptor of the listing itself: with 0, 1 and 2 open and the listing on 3,
    // four entries give 3.
    return count > 0 ? count - 1 : 0;
  }
  std::uint64_t limit = CurrentDescriptorLimit().soft;
  // Bounds the loop when the limit is huge or unlimited; numbers from 65536 up are not asked.
  if (limit > 65536) limit = 65536;
  std::uint64_t count = 0;
  for (std::uint64_t d = 0; d < limit; ++d) {
    if (fcntl(static_cast<int>(d), F_GETFD) != -1) ++count;
  }
  return count;
}

bool NetworkAddress::IsIpv4() const {
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes, kMapped, sizeof kMapped) == 0;
}

namespace {

void SetIpv4(const in_addr& v4, NetworkAddress* address) {
  *address = NetworkAddress{};
  address->bytes[10] = 0xff;
  address->bytes[11] = 0xff;
  std::memcpy(address->bytes + 12, &v4, 4);
}

}  // namespace

bool ParseNetworkAddress(const char* text, std::size_t length, NetworkAddress* address) {
  // Fits the longest IPv6 text (45 characters) with two brackets, a colon, five port digits and
  // the terminator: 54 bytes.
  char copy[INET6_ADDRSTRLEN + 8];
  if (length == 0 || length >= sizeof copy) return false;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  char* host = copy;
  if (host[0] == '[') {
    // [v6] or [v6]:PORT
    char* close = std::strchr(host, ']');
    if (close == nullptr) return false;
    if (close[1] != '\0' && (close[1] != ':' || ReadPort(close + 2) < 0)) return false;
    *close = '\0';
    ++host;
    in6_addr v6;
    if (inet_pton(AF_INET6, host, &v6) != 1) return false;
    std::memcpy(address->bytes, &v6, 16);
    return true;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, host, &v6) == 1) {
    std::memcpy(address->bytes, &v6, 16);
    return true;
  }
  // v4 or v4:PORT
  char* colon = std::strchr(host, ':');
  if (colon != nullptr) {
    if (ReadPort(colon + 1) < 0) return false;
    *colon = '\0';
  }
  in_addr v4;
  if (inet_pton(AF_INET, host, &v4) != 1) return false;
  SetIpv4(v4, address);
  return true;
}

bool AddressOfSocketAddress(const void* socketAddress, NetworkAddress* address) {
  if (socketAddress == nullptr) return false;
  sa_family_t family;
  // The family is copied out on its own first, as it tells how many bytes may be read; memcpy asks
  // no alignment of the pointer.
  std::memcpy(&family, static_cast<const char*>(socketAddress) + offsetof(sockaddr, sa_family),
              sizeof family);
  if (family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, socketAddress, sizeof v4);
    SetIpv4(v4.sin_addr, address);
    return true;
  }
  if (family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, socketAddress, sizeof v6);
    std::memcpy(address->bytes, &v6.sin6_addr, 16);
    return true;
  }
  return false;
}

void FormatNetworkAddress(const NetworkAddress& address, char* text, std::size_t size) {
  char out[INET6_ADDRSTRLEN] = "?";
  if (address.IsIpv4()) {
    inet_ntop(AF_INET, address.bytes + 12, out, sizeof out);
  } else {
    inet_ntop(AF_INET6, address.bytes, out, sizeof out);
  }
  std::snprintf(text, size, "%s", out);
}

}  // namespace platform
