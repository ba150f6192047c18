// The socket table (1024 ids, each a socket or a server), the process-wide
// network settings, the networking event (other event 68) and the passes
// over the table.
#pragma once
#include <cstdint>

class NetSocket;
class NetServer;

constexpr int32_t kNetSlotCount = 1024;
// A server's client limit must stay below this.
constexpr int32_t kNetClientLimit = 1014;

// Networking event types (the "type" key).
enum : int32_t { NET_TYPE_CONNECT = 1, NET_TYPE_DISCONNECT = 2, NET_TYPE_DATA = 3, NET_TYPE_NON_BLOCKING_CONNECT = 4 };

struct NetworkSettings {
  int32_t connectTimeout = 50000;  // milliseconds
  bool nonBlockingConnect = false;
  int32_t eventMap = -1;  // the one map of every networking event
  // -networkdebug: sent and received packets are dumped to the debug console.
  bool debugDump = false;
  // The address servers and network_create_socket_ext bind to: every local
  // address (0) unless set otherwise (the tests bind the loopback address).
  uint32_t bindAddress = 0;
};
extern NetworkSettings g_NetworkSettings;

struct SocketSlot {
  bool inUse = false;
  bool accepted = false;  // a client a server took: that server reads it
  NetSocket* socket = nullptr;
  NetServer* server = nullptr;
};
SocketSlot* Socket_Slot(int32_t id);  // null outside 0..1023

// The lowest free slot, taken (in use, nothing in it); -1 when all are.
int32_t Socket_AllocSlot();
// Destroys what the slot holds (ignored for a free slot or an id outside
// the table).
void Socket_Destroy(int32_t id);
// Destroys the slot that holds this socket; its id, or -1.
int32_t Socket_DestroyByPointer(NetSocket* socket);

// Runs every server's pass (a blocking connect does, so that a game can
// connect to its own server).
void Network_ServiceServers();
// The pass of the frame over the table, then the reliable datagrams' timers.
void Network_PollSockets();

// The three events, performed at once.
void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, const char* ip, bool connected);
void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size);
void Network_PostConnectResult(int32_t socket, bool succeeded, const char* ip, int32_t port);

// Performs other event 68 on every instance of the objects that have it;
// `filtered`: through the filter of a pending room change. Set by the game.
using NetworkEventPerformer = void (*)(bool filtered);
void Network_SetEventPerformer(NetworkEventPerformer perform);
NetworkEventPerformer Network_EventPerformer();

// Held by every pass that reads sockets: what is destroyed during it is only
// closed and is deleted when the outermost pass ends.
class NetworkPassGuard {
 public:
  NetworkPassGuard();
  ~NetworkPassGuard();
  NetworkPassGuard(const NetworkPassGuard&) = delete;
  NetworkPassGuard& operator=(const NetworkPassGuard&) = delete;
};
// Deletes a socket or server now, or when the outermost pass ends.
void Network_Retire(NetSocket* socket);
void Network_Retire(NetServer* server);

// Registers the network built-ins (after emptying the table).
void Network_RegisterFunctions();
// Destroys every slot and forgets the settings and the reliable datagrams'
// state, as a fresh run has them.
void Network_ResetRunState();
