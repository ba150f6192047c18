// A thin layer over the operating system's IPv4 sockets: what the game's
// sockets, servers and reliable datagrams (io/) stand on. Addresses are IPv4
// in host byte order (127.0.0.1 is 0x7F000001); ports are host order. Sends
// never raise SIGPIPE on a closed peer, receives never wait, and every wait
// is a poll() with a bound in milliseconds.
#pragma once
#include <cstdint>

constexpr int kNoOsSocket = -1;

// Whether the system can make a socket at all (the back end's probe).
bool OsSocket_Available();

// A TCP stream socket, or a UDP datagram socket with `udp`; -1 on failure.
int OsSocket_Create(bool udp);
// Options; each answers whether it took.
bool OsSocket_SetNoDelay(int fd);
bool OsSocket_SetLingerOff(int fd);
bool OsSocket_SetNonBlocking(int fd, bool on);
bool OsSocket_SetReuseAddress(int fd);
bool OsSocket_SetBroadcast(int fd);
// The receive timeout, then (when that took) the send timeout; 0 or -1.
int OsSocket_SetTimeouts(int fd, int receiveMs, int sendMs);

// 0 or -1.
int OsSocket_Bind(int fd, uint32_t address, int port);
int OsSocket_Listen(int fd, int backlog);
// The local port a bound socket has (the one the system chose for port 0),
// or -1.
int OsSocket_LocalPort(int fd);
// The new socket with its peer's address and port, or -1.
int OsSocket_Accept(int fd, uint32_t* address, int* port);
// 0 connected, 1 under way (a non-blocking socket), -1 failed.
int OsSocket_Connect(int fd, uint32_t address, int port);
// Waits up to timeoutMs (0: only asks) for the socket to become writable:
// 1 connected, 0 not yet, -1 failed (refused, unreachable: a connect that
// ended badly is a failure, never a wait that runs out).
int OsSocket_WaitConnected(int fd, int timeoutMs);
// Waits up to timeoutMs for bytes (or the peer's close): 1, 0 or -1.
int OsSocket_WaitReadable(int fd, int timeoutMs);
// Asks, without waiting, which of n sockets have bytes (or a close, or an
// error) waiting: ready[i] becomes 1 for those. The count ready, or -1.
int OsSocket_PollReadableSet(const int* fds, int n, uint8_t* ready);
// The bytes waiting to be read (for a datagram socket, the size of the next
// datagram); 0 when none or on error.
int OsSocket_BytesWaiting(int fd);

// What the system call answered: bytes moved, or -1.
int OsSocket_Send(int fd, const void* bytes, int size);
int OsSocket_Receive(int fd, void* bytes, int size);
int OsSocket_SendTo(int fd, uint32_t address, int port, const void* bytes, int size);
int OsSocket_ReceiveFrom(int fd, void* bytes, int size, uint32_t* address, int* port);
// Shuts down both directions and closes; -1 for no socket, else close's result.
int OsSocket_Close(int fd);

// The IPv4 address of a host name or dotted text; false (with the resolver's
// code in *error) when it does not resolve.
bool OsSocket_Resolve(const char* host, uint32_t* address, int* error);
// Parses dotted IPv4 text only (no name look-up).
bool OsSocket_ParseDotted(const char* text, uint32_t* address);

// The code of the last failed socket call (errno).
int OsSocket_LastError();
// The log line of an error code (with its line break), or null for a code
// without one.
const char* OsSocket_ErrorText(int code);
