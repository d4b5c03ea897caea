/*
 * Turns an address text into a listening TCP socket, and covers stop signals and file identity in
 * separate calls. Opening goes in stages: split the text, check the port, parse the host, then
 * create, bind and listen, and read back the address bound. A refused text or a failed socket,
 * bind or listen leaves its message in the buffer that otherwise receives the address.
 */
#include "platform/service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The port of text (1 to 5 digits, at most 65535), or -1.
long ReadPort(const char* text) {
  // At most five digits keep the sum within 99999, so it cannot overflow; 65536 gets through the
  // loop and is refused by the range check.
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
  // The last colon is the one before the port, so an IPv6 host keeps its own: "[::1]:8080" gives
  // hostLength 5, then 3 without the brackets.
  const char* colon = std::strrchr(addressAndPort, ':');
  std::size_t hostLength = colon != nullptr ? static_cast<std::size_t>(colon - addressAndPort) : 0;
  long port = colon != nullptr ? ReadPort(colon + 1) : -1;
  const char* hostStart = addressAndPort;
  bool bracketed = hostLength >= 2 && hostStart[0] == '[' && hostStart[hostLength - 1] == ']';
  if (bracketed) {
    ++hostStart;
    hostLength -= 2;
  }
  // An empty host, as in ":8080", is refused rather than taken as every address; 63 characters is
  // the longest host that leaves room for the terminator.
  if (port < 0 || hostLength == 0 || hostLength >= sizeof host) {
    std::snprintf(bound, boundSize, "Ongeldig adres %s (ADRES:POORT)", addressAndPort);
    return -1;
  }
  std::memcpy(host, hostStart, hostLength);
  host[hostLength] = '\0';

  sockaddr_storage address{};
  socklen_t addressSize = 0;
  // Both pointers view the same storage, so the family set below decides the socket type and how
  // the address is printed.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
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

  int descriptor = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    std::snprintf(bound, boundSize, "socket: %s", std::strerror(errno));
    return -1;
  }
  int on = 1;
  // Lets a restarted service bind again while old connections are still in TIME_WAIT.
  setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.ss_family == AF_INET6) setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), addressSize) != 0 ||
      listen(descriptor, 128) != 0) {
    // The message is made before close, which may change errno.
    std::snprintf(bound, boundSize, "Kan niet luisteren op %s: %s", addressAndPort,
                  std::strerror(errno));
    close(descriptor);
    return -1;
  }
  // Port 0 gets its real number only when the socket is bound, so the address is read back from
  // the system.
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
  signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal() {
  sigset_t set = StopSignals();
  int signal = 0;
  // sigwait returns an error number instead of setting errno; any failure just waits again.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

bool IdentityOf(const char* path, FileIdentity* identity) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  // An inode number is unique only within its device, so both are kept.
  identity->inode = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

}  // namespace platform
