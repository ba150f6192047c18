// A server: a listening socket that accepts TCP clients up to a limit (each
// in a table slot of its own), greets a framed server's clients and checks
// their answer, reads every client's packets, and reports connections and
// disconnections; a UDP server reads the datagrams of its one socket.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

class NetSocket;
struct IBuffer;

// What a debugger server does with its clients, filled by the layer that
// owns the debugger: a client that passed the handshake logs in; each
// complete packet with the debugger's header goes on with the client's reply
// buffer (set to position 0); a logged-in client that goes away closes.
struct NetDebuggerHooks {
  void (*login)(NetSocket* client) = nullptr;
  void (*packet)(NetSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t size) = nullptr;
  void (*close)(NetSocket* client) = nullptr;
};
void Net_SetDebuggerHooks(const NetDebuggerHooks& hooks);
const NetDebuggerHooks& Net_DebuggerHooks();

class NetServer {
 public:
  explicit NetServer(bool raw);
  ~NetServer();
  NetServer(const NetServer&) = delete;
  NetServer& operator=(const NetServer&) = delete;

  // 0, -1 (kind not 0 or 1, no socket), or the failing bind or listen result.
  int32_t Start(int32_t kind, int32_t port, int32_t clientLimit);
  // The debugger's server: its clients take no table slot and their
  // debugger packets go to the debugger hooks. `loopbackOnly` binds
  // 127.0.0.1 instead of the settings' address. Port 0 lets the system
  // choose; `port` then holds the chosen one.
  int32_t Start(int32_t kind, int32_t port, int32_t clientLimit, bool debugger, bool loopbackOnly);
  void SetSlot(int32_t id);
  // The pass of the frame; never waits.
  void Process();
  // One complete packet or chunk of a client.
  void HandlePacket(NetSocket* client, const uint8_t* bytes, int32_t size);
  // Takes the socket out of the client set; whether it was there.
  bool RemoveClient(NetSocket* socket);
  // Counts the bytes a client holds afresh (after its reads and hand-overs).
  void CountHeld(NetSocket* client);
  // Before a client reads up to `wanted` bytes: how many it may read without
  // taking the bytes the clients hold past kNetServerHeldBound. While the
  // total is at the bound the client holding the largest partial packet is
  // dropped (another client, with its disconnect event; or the reader, and
  // then 0 is answered and the reader is closed, left for its read pass to
  // drop).
  int32_t ReadAllowance(NetSocket* reader, int32_t wanted);

  // The bytes its clients hold, as they were last counted.
  int64_t heldBytes = 0;

  NetSocket* listener = nullptr;
  // The listening socket and every client; null marks a free entry.
  std::array<NetSocket*, 1024> clients{};
  std::vector<uint8_t> block;
  int32_t slot = -1;
  bool raw = false;
  int32_t kind = 0;
  int32_t limit = 1014;
  int32_t count = 0;
  int32_t port = 0;
  bool retired = false;
  bool debugger = false;

 private:
  void ProcessTCP();
  void ProcessUDP();
  void Accept();
  void Refuse(NetSocket* client);
  void AcceptDebugger(NetSocket* client);
  // Reads a client of the set; one that has gone is dropped.
  void ReadClient(NetSocket* client);
  // A client that went away, failed its greeting or its handshake time:
  // out of the set, closed, its slot destroyed; a disconnect event when it
  // had been connected and `announce`.
  void DropClient(NetSocket* client, bool announce);
  bool AddClient(NetSocket* socket);
};
