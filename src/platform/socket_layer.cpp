/*
 * Wraps the system's IPv4 socket calls in functions that work on a bare descriptor, which the
 * caller owns and must close. Byte order is converted here on the way in and out. A client creates
 * a socket, connects and, when it is non-blocking, waits for the connection to finish; a server
 * creates, binds, listens and accepts. No state is kept besides errno, so the error code has to be
 * read before another system call replaces it.
 */
#include "platform/socket_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

sockaddr_in MakeAddress(uint32_t address, int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

bool SetInt(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// 1500 ms becomes 1 s and 500000 microseconds. To the socket options a zero time means no timeout
// at all, so a negative value, raised to 0 here, also waits without limit.
bool SetTimeout(int fd, int name, int ms) {
  if (ms < 0) ms = 0;
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv) == 0;
}

}  // namespace

bool OsSocket_Available() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int OsSocket_Create(bool udp) {
  // Close-on-exec keeps the socket from leaking into programs this process starts, where an open
  // copy would hold the connection or port.
  int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, udp ? IPPROTO_UDP : IPPROTO_TCP);
  return fd < 0 ? kNoOsSocket : fd;
}

// Turns off Nagle's algorithm, so small sends go out at once instead of being gathered.
bool OsSocket_SetNoDelay(int fd) { return SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1); }

bool OsSocket_SetLingerOff(int fd) {
  // With lingering off, close returns at once and the system still tries to deliver queued data in
  // the background.
  linger l{0, 0};
  return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool OsSocket_SetNonBlocking(int fd, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Must be set before the bind to matter; it lets a server take its port again while old
// connections are still in TIME_WAIT.
bool OsSocket_SetReuseAddress(int fd) { return SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1); }
bool OsSocket_SetBroadcast(int fd) { return SetInt(fd, SOL_SOCKET, SO_BROADCAST, 1); }

int OsSocket_SetTimeouts(int fd, int receiveMs, int sendMs) {
  // When the send timeout fails, the receive timeout set here stays in force.
  if (!SetTimeout(fd, SO_RCVTIMEO, receiveMs)) return -1;
  return SetTimeout(fd, SO_SNDTIMEO, sendMs) ? 0 : -1;
}

int OsSocket_Bind(int fd, uint32_t address, int port) {
  sockaddr_in a = MakeAddress(address, port);
  return bind(fd, (sockaddr*)&a, sizeof a) == 0 ? 0 : -1;
}

int OsSocket_LocalPort(int fd) {
  sockaddr_in a;
  socklen_t length = sizeof a;
  if (getsockname(fd, (sockaddr*)&a, &length) != 0 || a.sin_family != AF_INET) return -1;
  return ntohs(a.sin_port);
}

int OsSocket_Listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : -1; }

int OsSocket_Accept(int fd, uint32_t* address, int* port) {
  sockaddr_in a;
  socklen_t length = sizeof a;
  // The flags of the listening socket don't carry over on Linux: close-on-exec is asked for again
  // here, and the new socket starts out blocking.
  int client = accept4(fd, (sockaddr*)&a, &length, SOCK_CLOEXEC);
  if (client < 0) return kNoOsSocket;
  if (address) *address = ntohl(a.sin_addr.s_addr);
  if (port) *port = ntohs(a.sin_port);
  return client;
}

int OsSocket_Connect(int fd, uint32_t address, int port) {
  sockaddr_in a = MakeAddress(address, port);
  if (connect(fd, (sockaddr*)&a, sizeof a) == 0) return 0;
  // A non-blocking connect normally ends here with EINPROGRESS; OsSocket_WaitConnected then tells
  // how it turned out.
  return (errno == EINPROGRESS || errno == EWOULDBLOCK) ? 1 : -1;
}

int OsSocket_WaitConnected(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  // A signal cut the wait short, which counts as not yet connected, so the caller can ask again.
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  // A refused connection also wakes poll, so waking up proves nothing. SO_ERROR holds the real
  // outcome, and reading it clears it.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  if (error != 0) {
    // Puts the connect's own error where OsSocket_LastError finds it, as getsockopt succeeded and
    // left errno alone.
    errno = error;
    return -1;
  }
  if (p.revents & (POLLERR | POLLNVAL)) return -1;
  return (p.revents & POLLOUT) ? 1 : 0;
}

int OsSocket_WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (n < 0) return errno == EINTR ? 0 : -1;
  return n > 0 ? 1 : 0;
}

int OsSocket_PollReadableSet(const int* fds, int n, uint8_t* ready) {
  std::vector<pollfd> set((size_t)n);
  for (int i = 0; i < n; i++) set[(size_t)i] = {fds[i], POLLIN, 0};
  const int count = poll(set.data(), (nfds_t)n, 0);
  // A hang-up or error counts as ready, so the caller goes on to receive and learns of it. When
  // poll fails or finds nothing, every entry is set to 0.
  for (int i = 0; i < n; i++) ready[i] = count > 0 && (set[(size_t)i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return count < 0 ? -1 : count;
}

int OsSocket_BytesWaiting(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n > 0 ? n : 0;
}

int OsSocket_Send(int fd, const void* bytes, int size) {
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that would end the
  // process. The count may be smaller than size on a stream, and the caller sends the rest.
  ssize_t n = send(fd, bytes, (size_t)size, MSG_NOSIGNAL);
  return n < 0 ? -1 : (int)n;
}

int OsSocket_Receive(int fd, void* bytes, int size) {
  // On a stream, 0 means that the peer closed. Having nothing to read gives -1 with EWOULDBLOCK,
  // even on a blocking socket.
  ssize_t n = recv(fd, bytes, (size_t)size, MSG_DONTWAIT);
  return n < 0 ? -1 : (int)n;
}

int OsSocket_SendTo(int fd, uint32_t address, int port, const void* bytes, int size) {
  sockaddr_in a = MakeAddress(address, port);
  ssize_t n = sendto(fd, bytes, (size_t)size, MSG_NOSIGNAL, (sockaddr*)&a, sizeof a);
  return n < 0 ? -1 : (int)n;
}

int OsSocket_ReceiveFrom(int fd, void* bytes, int size, uint32_t* address, int* port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  socklen_t length = sizeof a;
  // Takes one datagram per call; whatever doesn't fit in size bytes is lost. A result of 0 is an
  // empty datagram, not a close.
  ssize_t n = recvfrom(fd, bytes, (size_t)size, MSG_DONTWAIT, (sockaddr*)&a, &length);
  if (n < 0) return -1;
  if (address) *address = ntohl(a.sin_addr.s_addr);
  if (port) *port = ntohs(a.sin_port);
  return (int)n;
}

int OsSocket_Close(int fd) {
  if (fd < 0) return -1;
  // Ends the connection even if another process holds a copy of the descriptor. The result is
  // ignored because shutdown fails on a socket that isn't connected.
  shutdown(fd, SHUT_RDWR);
  return close(fd);
}

bool OsSocket_ParseDotted(const char* text, uint32_t* address) {
  in_addr a;
  // On failure *address is left as it was.
  if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return false;
  *address = ntohl(a.s_addr);
  return true;
}

bool OsSocket_Resolve(const char* host, uint32_t* address, int* error) {
  if (error) *error = 0;
  if (host == nullptr || *host == 0) {
    if (error) *error = EAI_NONAME;
    return false;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Asking for IPv4 only is what makes the sockaddr_in cast below valid.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  // May block while the name server is asked. The first address in the list is used.
  int code = getaddrinfo(host, nullptr, &hints, &list);
  if (code != 0 || list == nullptr) {
    // These are EAI_ codes of the resolver, a different set from the errno values
    // OsSocket_ErrorText knows.
    if (error) *error = code != 0 ? code : EAI_NONAME;
    return false;
  }
  *address = ntohl(((sockaddr_in*)list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  return true;
}

int OsSocket_LastError() { return errno; }

// The texts are string literals, so the caller must not free them.
const char* OsSocket_ErrorText(int code) {
  switch (code) {
    case EINTR: return "Error (EINTR): interrupted system call\n";
    case EBADF: return "Error (EBADF): bad file number\n";
    case EACCES: return "Error (EACCES): permission denied\n";
    case EFAULT: return "Error (EFAULT): bad address\n";
    case EINVAL: return "Error (EINVAL): invalid argument\n";
    case EMFILE: return "Error (EMFILE): too many open files\n";
    case EWOULDBLOCK: return "Error (EWOULDBLOCK): operation would block\n";
    case EINPROGRESS: return "Error (EINPROGRESS): operation now in progress\n";
    case EALREADY: return "Error (EALREADY): operation already in progress\n";
    case ENOTSOCK: return "Error (ENOTSOCK): socket operation on non-socket\n";
    case EDESTADDRREQ: return "Error (EDESTADDRREQ): destination address required\n";
    case EMSGSIZE: return "Error (EMSGSIZE): message too long\n";
    case EPROTOTYPE: return "Error (EPROTOTYPE): protocol wrong type for socket\n";
    case ENOPROTOOPT: return "Error (ENOPROTOOPT): bad protocol option / protocol not available\n";
    case EPROTONOSUPPORT: return "Error (EPROTONOSUPPORT): protocol not supported\n";
    case EOPNOTSUPP: return "Error (EOPNOTSUPP): operation not supported on socket\n";
    case ETIMEDOUT: return "Error (ETIMEDOUT): Connection timed out.\n";
    case ECONNREFUSED: return "Error (ECONNREFUSED): Connection refused.\n";
    case EADDRINUSE: return "Error (EADDRINUSE): address already in use\n";
    default: return nullptr;
  }
}
