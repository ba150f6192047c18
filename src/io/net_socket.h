// The game's socket record: one OS socket (TCP or UDP) with the framing of
// packets over a TCP stream, the client side of the framed handshake,
// non-blocking connects finished frame by frame, datagram sends and reads,
// and broadcast. The socket table, the built-ins and the networking event are
// network_table.h; servers are net_server.h.
#pragma once
#include <cstdint>
#include <vector>

class NetServer;
struct IBuffer;

// Socket kinds (the first argument of the create built-ins).
enum : int32_t { NET_KIND_TCP = 0, NET_KIND_UDP = 1, NET_KIND_BLUETOOTH = 2 };

// The state of a server's client.
enum : int32_t { NET_CLIENT_NONE = 0, NET_CLIENT_GREETED = 1, NET_CLIENT_CONNECTED = 2, NET_CLIENT_CLOSED = 3 };

// The framed protocol's words (docs/networking.md).
constexpr uint32_t kNetPacketMarker = 0x7E4E5401u;
constexpr uint32_t kNetHeaderSize = 12;
constexpr uint32_t kNetAnswerWord1 = 0x7E4E5402u;
constexpr uint32_t kNetAnswerWord2 = 0x7E4E5403u;
constexpr uint32_t kNetReplyWord1 = 0x7E4E5404u;
constexpr uint32_t kNetReplyWord2 = 0x7E4E5405u;
constexpr int32_t kNetAnswerSize = 16;
constexpr int32_t kNetReplySize = 12;
constexpr char kNetGreeting[] = "TS:Strova-Connect";  // sent with its zero byte: 18 bytes
constexpr int32_t kNetGreetingSize = 18;
constexpr char kNetRefusal[] = "TS:BYE";  // 6 bytes, no zero byte
constexpr int32_t kNetRefusalSize = 6;
// The largest payload a framed packet may claim; a peer whose header claims
// more is dropped. Unframed bytes are handed over in chunks of at most this.
constexpr int32_t kNetMaxPacket = 16 * 1024 * 1024;
// The receive block of a table socket, and the most one read asks for
// while packets keep coming (a server's client starts smaller and grows to
// it when a read fills its block).
constexpr int32_t kNetTableBlock = 65536;
// The partial-packet bytes all the clients of one server may hold together:
// when a read would take the total past it, the client holding the largest
// partial packet is dropped (so a crowd of peers that each send most of a
// large packet and stop cannot hold the memory of the bound per peer).
constexpr int64_t kNetServerHeldBound = 64 * 1024 * 1024;
// Reads of one socket in one pass: a peer that never stops sending cannot
// hold the frame.
constexpr int32_t kNetReadsPerPass = 64;

// A debugger connection's packets open with the debugger's own header:
// marker, the word 44, then the packet's total length (header included).
// A claimed total below the request header or above the bound drops the
// connection.
constexpr int32_t kNetDebuggerMinPacket = 16;
constexpr int32_t kNetDebuggerMaxPacket = 16 * 1024 * 1024;
// The reply buffer each debugger connection gets (it grows as replies need).
constexpr int32_t kNetDebuggerBufferSize = 131072;
// How long one reply to a debugger may wait for the peer to take it.
constexpr int32_t kNetDebuggerSendTimeoutMs = 5000;

// What a read pass found.
enum class NetRead { Nothing, Something, Dropped };

class NetSocket {
 public:
  // A socket of a kind; its OS socket comes later (`Open`, a connect, or
  // `MakeOsSocket`).
  explicit NetSocket(int32_t kind, int32_t blockSize = 0);
  // Around an OS socket that accept returned.
  NetSocket(int fd, int32_t kind, int32_t blockSize);
  ~NetSocket();
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  // Makes the OS socket of the kind when there is none; false on failure.
  bool MakeOsSocket();
  // A server's listening socket: made, options set, non-blocking, timeouts.
  int32_t Open();
  // bind, retried once with address reuse; 0 or -1.
  int32_t Bind(uint32_t address, int32_t port);
  int32_t Listen(int32_t backlog);
  int32_t SetTimeouts(int32_t receiveMs, int32_t sendMs);

  // Connect without handshake: 0 or -1 (see the connect settings).
  int32_t ConnectRaw(const char* host, int32_t port);
  // Connect with the client handshake: 0 or -1.
  int32_t Connect(const char* host, int32_t port);
  // Each frame: finishes a pending non-blocking connect, steps a deferred
  // handshake. Posts the connect result event.
  void PollConnect();
  // The deferred handshake's step: 0 failed (closed), 1 go on, 2 connected.
  int32_t StepHandshake();

  // One framed packet (header and payload in one send); what send answered.
  int32_t WritePacket(const uint8_t* bytes, int32_t size);
  int32_t WriteRaw(const uint8_t* bytes, int32_t size);
  // Sends all the bytes, taking as many sends as the peer needs (a blocking
  // socket with a send timeout); false when a send failed.
  bool WriteAll(const uint8_t* bytes, int32_t size);
  // A datagram with the packet header (framed) or bare: the bytes sent
  // (with the header), or -1 (host not resolved), -2 (send failed), -3
  // (sent short).
  int32_t SendTo(const char* host, int32_t port, const uint8_t* bytes, int32_t size, bool framed);
  int32_t SendToAddress(uint32_t address, int32_t port, const uint8_t* bytes, int32_t size);
  // To the broadcast address through a socket of its own: 0, -1, -2, -3.
  int32_t Broadcast(int32_t port, const uint8_t* bytes, int32_t size);

  // Reads and assembles packets; with a server, hands them to it.
  NetRead ReadPackets(NetServer* server);
  // Reads the waiting datagrams and delivers them.
  void ReadDatagrams();
  // One waiting datagram into `into` (grown to what is waiting), its sender
  // in peer and port: the bytes read, or 0 or less when none waits.
  int32_t ReceiveDatagram(std::vector<uint8_t>& into);
  // Turns received bytes into a data event on this socket's id: a packet
  // header in front (whose claim fits the bytes) is stripped.
  void DeliverData(const uint8_t* bytes, int32_t size);

  // Closes the OS socket (the record stays).
  int32_t Close();

  int fd = -1;
  int broadcastFd = -1;
  int32_t kind = NET_KIND_TCP;
  bool connectPending = false;
  bool deferredHandshake = false;
  bool handshakeRunning = false;
  bool reliable = false;
  // Set when the socket was destroyed while a read or event on it ran: every
  // loop over it stops, and the record is deleted once the pass is over.
  bool retired = false;
  int32_t handshakeState = 0;
  int64_t handshakeStart = 0;
  int64_t connectStart = 0;
  int64_t acceptedAt = 0;  // microseconds, a server's client
  int32_t serverState = NET_CLIENT_NONE;
  // The receive block: bytes [start, held) arrived and are not yet handed
  // over (the front of a packet, or packets an event cut short).
  std::vector<uint8_t> block;
  int32_t slot = -1;
  char peer[16] = {};
  int32_t port = 0;
  int32_t receiveTimeout = 120;
  int32_t sendTimeout = 120;
  // A debugger server's socket or client: no table slot, packets with the
  // debugger's header, and (a client) its reply buffer, owned.
  bool debugger = false;
  IBuffer* debugBuffer = nullptr;
  int32_t expected = 0;  // 0 none, -1 unframed bytes, else header + payload
  int32_t start = 0;
  int32_t held = 0;
  // The bytes (held - start) its server last counted for it.
  int32_t heldCounted = 0;

 private:
  enum class Held { NeedMore, Unframed, Stopped, Dropped };
  // Hands over every whole packet the block holds, front first.
  Held DeliverHeld(NetServer* server);
  // Room after `held` for the next read.
  void PrepareRoom();
  void HandOver(NetServer* server, const uint8_t* bytes, int32_t size);
  bool Stopped(const NetServer* server) const;
  int32_t ReadWithTimeout(int32_t ms, int32_t count);
  int32_t ReadBounded(int32_t count);
  void DropConnection(const char* why, uint32_t claim);
  std::vector<uint8_t> sendScratch_;
};

// Formats an IPv4 address (host order) as dotted text into out[16].
void Net_FormatAddress(uint32_t address, char out[16]);
// "localhost" is 127.0.0.1, dotted text is taken as it is, anything else is
// looked up; false when it does not resolve.
bool Net_Resolve(const char* host, uint32_t* address);
// The hex dump of -networkdebug onto the debug console.
void Net_HexDump(const uint8_t* bytes, int32_t size);
// Logs the text of the last socket error, when it has one.
void Net_LogError();
