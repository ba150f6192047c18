// The socket table, the network built-ins, the networking event and the
// passes of the frame.
#include "io/network_table.h"

#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/net_server.h"
#include "io/net_socket.h"
#include "io/reliable_udp.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

// network_set_config writes the connect settings here and ResetEventMap the event map's id;
// Network_ResetRunState puts back every default except debugDump.
NetworkSettings g_NetworkSettings;

namespace {

// A script's socket id is the index into this array. Between Socket_AllocSlot and the caller's
// assignment a slot is in use but holds nothing, so both pointers can be null.
SocketSlot s_slots[kNetSlotCount];
NetworkEventPerformer s_perform = nullptr;

// Passes under way, and what was destroyed during them.
int32_t s_passDepth = 0;
// The two lists own their objects from Network_Retire until FreeRetired deletes them. An object
// must be retired once only, or it would be deleted twice.
std::vector<NetSocket*> s_retiredSockets;
std::vector<NetServer*> s_retiredServers;

// Works in rounds until both lists are empty, because deleting a server adds its listener to the
// socket list. Servers go first so that one round can take both.
void FreeRetired() {
  while (!s_retiredSockets.empty() || !s_retiredServers.empty()) {
    std::vector<NetServer*> servers;
    // Swapped into a local before any delete: a destructor that retires something at depth 0 comes
    // back into this function, and must not find the pointers already being deleted here.
    servers.swap(s_retiredServers);
    for (NetServer* server : servers) delete server;  // retires its listener
    std::vector<NetSocket*> sockets;
    sockets.swap(s_retiredSockets);
    for (NetSocket* socket : sockets) delete socket;
  }
}

// The socket of an id to send on: a socket slot's socket, or a server slot's
// listening socket; null for a bad or free id.
NetSocket* SendingSocket(int32_t id) {
  SocketSlot* slot = Socket_Slot(id);
  if (slot == nullptr || !slot->inUse) return nullptr;
  if (slot->socket != nullptr) return slot->socket;
  if (slot->server != nullptr) return slot->server->listener;
  return nullptr;
}

// The first `size` bytes of a buffer, clipped to the buffer.
int32_t ClipSize(IBuffer* buffer, int32_t size) {
  // For a buffer of 100 bytes, -5 becomes 0, 40 stays 40 and 250 becomes 100.
  if (size < 0) return 0;
  return size > buffer->size ? buffer->size : size;
}

// The data event's map as the last data event left it: its six entries, in
// the order they were added, with their chain neighbours. While the map
// still holds exactly these entries, linked as they were, with plain values
// (nothing a clear would destroy), the next data event only rewrites the
// values: the map is then what emptying and refilling it would make, at a
// fraction of the cost.
constexpr int32_t kDataKeyCount = 6;
// The order matters: Network_PostDataEvent addresses entries and values by these positions, so
// entries[3] must be the one for "size".
constexpr const char* kDataKeys[kDataKeyCount] = {"type", "id", "buffer", "size", "ip", "port"};
// A valid shape has its keys made: RememberDataShape makes them before it sets valid, and
// ForgetDataShape clears valid before it releases them.
struct DataMapShape {
  bool valid = false;
  int32_t index = -1;
  CDS_Map* map = nullptr;
  DsMapEntry* entries[kDataKeyCount] = {};
  DsMapEntry* prev[kDataKeyCount] = {};
  DsMapEntry* next[kDataKeyCount] = {};
  RValue keys[kDataKeyCount];
  bool keysMade = false;
};
DataMapShape s_dataShape;

void ForgetDataShape() {
  s_dataShape.valid = false;
  if (!s_dataShape.keysMade) return;
  for (RValue& key : s_dataShape.keys) RValue_Release(&key);
  s_dataShape.keysMade = false;
}

bool PlainValue(const RValue& v) { return v.kind == KIND_NUMBER || v.kind == KIND_STRING; }

// The map of the data event when it can be rewritten in place; null when it
// must be emptied and refilled.
CDS_Map* ReusableDataMap() {
  const DataMapShape& shape = s_dataShape;
  if (!shape.valid || shape.index != g_NetworkSettings.eventMap) return nullptr;
  CDS_Map* map = DsMap_Get(shape.index);
  // A null look-up fails here too, as a valid shape never holds a null map. A seventh key added by
  // a script gives a size of 7 and so a refill.
  if (map != shape.map || map->Size() != kDataKeyCount) return nullptr;
  for (int32_t i = 0; i < kDataKeyCount; i++) {
    DsMapEntry* entry = map->Find(&shape.keys[i]);
    // The count alone is not enough: a key deleted and added again leaves six entries, but as
    // another entry or at another place in the chain.
    if (entry != shape.entries[i] || entry->prev != shape.prev[i] || entry->next != shape.next[i] ||
        !PlainValue(entry->value))
      return nullptr;
  }
  return map;
}

// The data event's keys, made once: the map is filled with these records,
// so that finding them again takes no comparison of their texts.
const RValue* DataKeys() {
  DataMapShape& shape = s_dataShape;
  // The records stay in s_dataShape, so the returned pointer is good until ForgetDataShape
  // releases them; the next call then makes them anew.
  if (!shape.keysMade) {
    for (int32_t i = 0; i < kDataKeyCount; i++) {
      shape.keys[i] = RValue_MakeUndefined();
      RValue_InitString(&shape.keys[i], kDataKeys[i]);
    }
    shape.keysMade = true;
  }
  return shape.keys;
}

// Notes the shape of the data event's map just filled.
void RememberDataShape(int32_t index) {
  DataMapShape& shape = s_dataShape;
  // Cleared first and set again last, so that a missing map or key leaves the shape unusable
  // instead of half filled, and the next data event refills the map.
  shape.valid = false;
  CDS_Map* map = DsMap_Get(index);
  if (map == nullptr) return;
  DataKeys();
  for (int32_t i = 0; i < kDataKeyCount; i++) {
    DsMapEntry* entry = map->Find(&shape.keys[i]);
    if (entry == nullptr) return;
    shape.entries[i] = entry;
  }
  for (int32_t i = 0; i < kDataKeyCount; i++) {
    shape.prev[i] = shape.entries[i]->prev;
    shape.next[i] = shape.entries[i]->next;
  }
  shape.index = index;
  shape.map = map;
  shape.valid = true;
}

void SetNumber(RValue& value, double d) {
  // A value of another kind may hold a string that overwriting would leak; a number has nothing to
  // release.
  if (value.kind != KIND_NUMBER) RValue_Release(&value);
  value = RValue_MakeReal(d);
}

void SetText(RValue& value, const char* text) {
  // When successive packets come from one peer, the address matches the text already held and no
  // new string is made.
  if (value.kind == KIND_STRING && value.str != nullptr && value.str->text != nullptr &&
      std::strcmp(value.str->text, text) == 0)
    return;
  RValue_Release(&value);
  // Made undefined after the release, so that RValue_InitString starts from a record that holds no
  // string.
  value = RValue_MakeUndefined();
  RValue_InitString(&value, text);
}

// Empties (or first makes) the one event map.
int32_t ResetEventMap() {
  // The noted entries may not outlive the clear, and connect events fill the map with other keys,
  // so the shape is dropped before the map changes.
  s_dataShape.valid = false;
  // A reference, so that the id of a newly made map lands in the settings and later events reuse
  // it.
  int32_t& map = g_NetworkSettings.eventMap;
  if (map >= 0 && DsMap_Get(map) != nullptr)
    DsMap_Clear(map);
  else
    map = DsMap_Create();
  return map;
}

// The guard puts off the deletion of sockets and servers that the event's code destroys, at least
// until the event is over. A caller that touches a socket after this returns needs a guard of its
// own.
void Perform(int32_t map, bool filtered) {
  NetworkPassGuard guard;
  const int32_t previous = g_AsyncLoadMap;
  g_AsyncLoadMap = map;
  if (s_perform != nullptr) s_perform(filtered);
  // The network events share one map, so one raised inside another has replaced the outer event's
  // entries. With map 7, a previous value of 7 becomes -1, while a previous 3 is put back.
  g_AsyncLoadMap = previous == map ? -1 : previous;
}

// ---- Built-ins ----

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

int32_t CreateSocket(int32_t kind) {
  if (kind == NET_KIND_BLUETOOTH) Error_ShowRuntime("Error: Bluetooth not yet implemented", false);
  const int32_t id = Socket_AllocSlot();
  if (id < 0) {
    Error_ShowRuntime("Cannot allocate any more sockets", false);
    return -1;
  }
  auto* socket = new NetSocket(kind, kNetTableBlock);
  socket->slot = id;
  s_slots[id].socket = socket;
  // UDP has no connect step to wait for, so its system socket is opened now; other kinds leave
  // here without one.
  if (kind == NET_KIND_UDP) socket->MakeOsSocket();
  return id;
}

void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, CreateSocket(Arg_Int32(args, 0)));
}

void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The failure answer goes in first, so that each early return below leaves a defined result.
  SetReal(result, -1);
  const int32_t kind = Arg_Int32(args, 0);
  const int32_t port = Arg_Int32(args, 1);
  const int32_t id = CreateSocket(kind);
  if (id < 0) return;
  NetSocket* socket = s_slots[id].socket;
  if (!socket->MakeOsSocket() || socket->Bind(g_NetworkSettings.bindAddress, port) != 0) {
    // Destroying by id also frees the slot, so a failed bind does not use up an id.
    Socket_Destroy(id);
    return;
  }
  SetReal(result, id);
}

// Limits from 1 to 1013 are accepted. Both bounds are tested before a slot is taken, so a refusal
// has nothing to undo.
void CreateServer(RValue& result, RValue* args, bool raw) {
  SetReal(result, -1);
  const int32_t kind = Arg_Int32(args, 0);
  const int32_t port = Arg_Int32(args, 1);
  const int32_t limit = Arg_Int32(args, 2);
  if (limit >= kNetClientLimit) {
    char message[128];
    std::snprintf(message, sizeof message,
                  "Maximum number of clients for server must be less than %d on this platform", kNetClientLimit);
    Error_ShowRuntime(message, false);
    return;
  }
  if (limit < 1) {
    Error_ShowRuntime("Maximum number of clients for server cannot be less than 1", false);
    return;
  }
  if (kind == NET_KIND_BLUETOOTH) Error_ShowRuntime("Error: Bluetooth not yet implemented", false);
  const int32_t id = Socket_AllocSlot();
  if (id < 0) {
    Error_ShowRuntime("Cannot allocate anymore sockets", false);
    return;
  }
  auto* server = new NetServer(raw);
  s_slots[id].server = server;
  // The server has no slot number yet, so a failed start is undone by hand: left as it was, the
  // slot would stay taken and hold a deleted pointer.
  if (server->Start(kind, port, limit) < 0) {
    delete server;
    s_slots[id] = SocketSlot();
    return;
  }
  server->SetSlot(id);
  SetReal(result, id);
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CreateServer(result, args, false);
}
void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CreateServer(result, args, true);
}

// The socket a connect built-in acts on, or null after the report.
NetSocket* ConnectingSocket(int32_t id) {
  // Server ids are refused here, unlike in SendingSocket, which would give their listener.
  SocketSlot* slot = Socket_Slot(id);
  if (slot == nullptr || !slot->inUse || slot->socket == nullptr) {
    Error_ShowRuntime("Illegal socket index", false);
    return nullptr;
  }
  return slot->socket;
}

void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  // The registry lets any count through for this function, so the count must be known before
  // args[0] to args[2] are read.
  if (argc != 3) {
    Error_ShowRuntime("Illegal argument count", false);
    return;
  }
  if (args[0].Kind() != KIND_NUMBER || args[1].Kind() != KIND_STRING || args[2].Kind() != KIND_NUMBER) {
    Error_ShowRuntime("Illegal argument type", false);
    return;
  }
  NetSocket* socket = ConnectingSocket(Arg_Int32(args, 0));
  if (socket == nullptr) return;
  const char* host = Arg_Text(args, 1);
  const int32_t port = Arg_Int32(args, 2);
  // A blocking connect runs the servers' passes, and the events they raise may destroy this very
  // socket. The guard keeps the object in being until Connect has returned.
  NetworkPassGuard guard;
  SetReal(result, socket->Connect(host ? host : "", port));
}

void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  NetSocket* socket = ConnectingSocket(Arg_Int32(args, 0));
  if (socket == nullptr) return;
  const char* host = Arg_Text(args, 1);
  const int32_t port = Arg_Int32(args, 2);
  SetReal(result, socket->ConnectRaw(host ? host : "", port));
}

// A bad socket or buffer id gives -1 without a message; otherwise the answer is what the socket's
// own write returns.
void Send(RValue& result, RValue* args, bool framed) {
  SetReal(result, -1);
  NetSocket* socket = SendingSocket(Arg_Int32(args, 0));
  IBuffer* buffer = Buffer_Get(Arg_Int32(args, 1));
  if (socket == nullptr || buffer == nullptr) return;
  const int32_t size = ClipSize(buffer, Arg_Int32(args, 2));
  SetReal(result, framed ? socket->WritePacket(buffer->data, size) : socket->WriteRaw(buffer->data, size));
}

void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int, RValue* args) { Send(result, args, true); }
void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) { Send(result, args, false); }

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, -1);
  const int32_t id = Arg_Int32(args, 0);
  const int32_t port = Arg_Int32(args, 1);
  IBuffer* buffer = Buffer_Get(Arg_Int32(args, 2));
  if (buffer == nullptr) {
    Error_ShowRuntime("Illegal Buffer ID", false);
    return;
  }
  NetSocket* socket = SendingSocket(id);
  if (socket == nullptr) return;
  const int32_t size = ClipSize(buffer, Arg_Int32(args, 3));
  const int32_t r = socket->Broadcast(port, buffer->data, size);
  // Success answers the clipped size, not Broadcast's return value: 250 bytes asked of a 100-byte
  // buffer give 100.
  SetReal(result, r < 0 ? r : size);
}

// Framed data on a socket marked reliable goes out as a numbered packet that is resent until
// acknowledged; everything else goes straight to SendTo. A server's id sends from its listener and
// never takes the reliable way, since its slot has no socket.
int32_t SendUDP(int32_t id, const char* host, int32_t port, int32_t bufferId, int32_t size, bool framed) {
  SocketSlot* slot = Socket_Slot(id);
  IBuffer* buffer = Buffer_Get(bufferId);
  if (slot == nullptr || !slot->inUse || buffer == nullptr) return -1;
  size = ClipSize(buffer, size);
  if (framed && slot->socket != nullptr && slot->socket->reliable)
    return RUDP_SendReliable(id, host, port, buffer->data, size);
  NetSocket* socket = SendingSocket(id);
  if (socket == nullptr) return -1;
  if (socket->fd < 0 && socket->kind == NET_KIND_UDP) socket->MakeOsSocket();
  return socket->SendTo(host, port, buffer->data, size, framed);
}

void F_NetworkSendUdp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* host = Arg_Text(args, 1);
  SetReal(result, SendUDP(Arg_Int32(args, 0), host ? host : "", Arg_Int32(args, 2), Arg_Int32(args, 3),
                          Arg_Int32(args, 4), true));
}
void F_NetworkSendUdpRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* host = Arg_Text(args, 1);
  SetReal(result, SendUDP(Arg_Int32(args, 0), host ? host : "", Arg_Int32(args, 2), Arg_Int32(args, 3),
                          Arg_Int32(args, 4), false));
}

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* host = Arg_Text(args, 0);
  uint32_t address = 0;
  // Room for four three-digit numbers, three dots and the ending zero. When the name does not
  // resolve, this initial text is the answer.
  char text[16] = "";
  if (Net_Resolve(host, &address)) Net_FormatAddress(address, text);
  RValue_InitString(&result, text);
}

void F_NetworkDestroy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t id = Arg_Int32(args, 0);
  if (Socket_Slot(id) != nullptr) Socket_Destroy(id);
}

void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  // Server ids are taken too, and their timeouts go to the listener. An id with no socket answers
  // 0.
  NetSocket* socket = SendingSocket(Arg_Int32(args, 0));
  const int32_t receiveMs = Arg_Int32(args, 1);
  const int32_t sendMs = Arg_Int32(args, 2);
  if (socket != nullptr) SetReal(result, socket->SetTimeouts(receiveMs, sendMs));
}

void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, 0);
  const int32_t parameter = Arg_Int32(args, 0);
  switch (parameter) {
    case 0: g_NetworkSettings.connectTimeout = Arg_Int32(args, 1); break;
    case 1: g_NetworkSettings.nonBlockingConnect = Arg_Bool(args, 1); break;
    // Parameter 2 turns reliable sending on and 3 turns it off, for later framed sends through
    // SendUDP. An id without a socket of its own, a server's included, is ignored and still
    // answers 0.
    case 2:
    case 3: {
      SocketSlot* slot = Socket_Slot(Arg_Int32(args, 1));
      if (slot != nullptr && slot->inUse && slot->socket != nullptr) slot->socket->reliable = parameter == 2;
      break;
    }
    default:
      Error_ShowRuntime("network_set_config : unknown parameter", false);
      SetReal(result, -1);
  }
}

// network_connect checks its own count and kinds; the registry records 3.
const BuiltinDef kNetworkFunctions[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2, 2},
    {"network_create_server", F_NetworkCreateServer, 3, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3, 3},
    {"network_connect", F_NetworkConnect, 0, BUILTIN_ARGS_ANY, BUILTIN_FLAG_NONE, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3, 3},
    {"network_send_packet", F_NetworkSendPacket, 3, 3},
    {"network_send_raw", F_NetworkSendRaw, 3, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4, 4},
    {"network_send_udp", F_NetworkSendUdp, 5, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5, 5},
    {"network_resolve", F_NetworkResolve, 1, 1},
    {"network_destroy", F_NetworkDestroy, 1, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3, 3},
    {"network_set_config", F_NetworkSetConfig, 2, 2},
};

}  // namespace

// ---- The table ----

SocketSlot* Socket_Slot(int32_t id) { return id >= 0 && id < kNetSlotCount ? &s_slots[id] : nullptr; }

int32_t Socket_AllocSlot() {
  for (int32_t i = 0; i < kNetSlotCount; i++) {
    if (!s_slots[i].inUse) {
      s_slots[i] = SocketSlot();
      s_slots[i].inUse = true;
      return i;
    }
  }
  return -1;
}

// Takes the pointer over. With no pass under way the socket is already deleted on return, so
// callers must not touch it afterwards.
void Network_Retire(NetSocket* socket) {
  if (socket == nullptr) return;
  socket->Close();
  socket->retired = true;
  // Its receive block goes at once, not when the pass ends: the clients a
  // server drops in one pass must not hold their partial packets meanwhile.
  std::vector<uint8_t>().swap(socket->block);
  // These describe the block just emptied, so they must go to zero with it, or they would point at
  // bytes that are gone.
  socket->expected = socket->start = socket->held = 0;
  s_retiredSockets.push_back(socket);
  if (s_passDepth == 0) FreeRetired();
}

// Only closes the listener; the listener itself is retired later, when FreeRetired deletes the
// server.
void Network_Retire(NetServer* server) {
  if (server == nullptr) return;
  // Its port is given back at once, even while its pass still runs.
  if (server->listener != nullptr) server->listener->Close();
  server->retired = true;
  s_retiredServers.push_back(server);
  if (s_passDepth == 0) FreeRetired();
}

// Passes nest, so this is a count, not a flag: an event performed inside the frame's pass makes it
// 2, and the event's end brings it to 1 without deleting anything.
NetworkPassGuard::NetworkPassGuard() { s_passDepth++; }
NetworkPassGuard::~NetworkPassGuard() {
  // The count is 0 before FreeRetired runs, so whatever the destructors retire is freed in the
  // same go.
  if (--s_passDepth == 0) FreeRetired();
}

void Socket_Destroy(int32_t id) {
  SocketSlot* slot = Socket_Slot(id);
  if (slot == nullptr || !slot->inUse) return;
  // Marked free before anything else, so that a second destroy of this id from within the steps
  // below returns at once.
  slot->inUse = false;
  slot->accepted = false;
  if (NetServer* server = slot->server) {
    // Its clients stay open as ordinary sockets under their own ids.
    for (SocketSlot& other : s_slots) {
      // The flag kept the frame's pass away from a client that its server read. With the server
      // going, clearing it lets Network_PollSockets read the client.
      if (other.accepted && other.socket != nullptr && server->RemoveClient(other.socket)) other.accepted = false;
    }
    Network_Retire(server);
  }
  if (NetSocket* socket = slot->socket) {
    for (SocketSlot& other : s_slots) {
      // A server that lists this socket as a client would be left with a pointer to a deleted
      // object, so each one drops it before it is retired.
      if (other.inUse && other.server != nullptr) other.server->RemoveClient(socket);
    }
    socket->serverState = NET_CLIENT_CLOSED;
    // Reliable packets and received numbers are filed by id; without this, the next socket given
    // the same id would inherit them.
    RUDP_ForgetSocket(id);
    Network_Retire(socket);
  }
  slot->socket = nullptr;
  slot->server = nullptr;
}

// A socket found in no slot is retired directly, so it must not have been retired before. The
// pointer must be a real one, since a server's slot holds a null socket.
int32_t Socket_DestroyByPointer(NetSocket* socket) {
  for (int32_t i = 0; i < kNetSlotCount; i++) {
    if (s_slots[i].inUse && s_slots[i].socket == socket) {
      Socket_Destroy(i);
      return i;
    }
  }
  Network_Retire(socket);
  return -1;
}

// Serves servers alone; pending connects, plain sockets and the reliable timers are left to the
// frame's pass.
void Network_ServiceServers() {
  NetworkPassGuard guard;
  for (SocketSlot& slot : s_slots) {
    if (slot.inUse && slot.server != nullptr) slot.server->Process();
  }
}

// Events raised for one slot may fill or empty others. The array never moves, so references into
// it stay good, and a slot filled during the pass is still served in it if its id lies ahead.
void Network_PollSockets() {
  NetworkPassGuard guard;
  for (int32_t i = 0; i < kNetSlotCount; i++) {
    SocketSlot& slot = s_slots[i];
    if (!slot.inUse) continue;
    if (NetSocket* socket = slot.socket) {
      socket->PollConnect();
      // An event's code may have destroyed this socket and put a new one under the same id. The
      // guard delays the delete, so the new one cannot have the old address and comparing pointers
      // is enough.
      if (!slot.inUse || slot.socket != socket) continue;
    }
    if (slot.server != nullptr) {
      slot.server->Process();
      continue;
    }
    NetSocket* socket = slot.socket;
    // An accepted client is left to its server's Process, since two readers would split its
    // stream. A socket still connecting or in its handshake is not ready for packets.
    if (socket == nullptr || socket->fd < 0 || socket->block.empty() || slot.accepted || socket->connectPending ||
        socket->handshakeRunning)
      continue;
    if (socket->kind == NET_KIND_TCP) {
      // A peer that sends a packet beyond the bound is dropped there.
      socket->ReadPackets(nullptr);
    } else if (socket->kind == NET_KIND_UDP) {
      socket->ReadDatagrams();
    }
  }
  // Comes after the reads, so that a packet acknowledged during them is no longer listed when the
  // resend timer is checked.
  RUDP_Tick();
}

// ---- Events ----

void Network_SetEventPerformer(NetworkEventPerformer perform) { s_perform = perform; }
NetworkEventPerformer Network_EventPerformer() { return s_perform; }

// Both cases use the same five keys and differ only in the type, 1 or 2. Unlike data events, they
// are performed filtered.
void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, const char* ip, bool connected) {
  const int32_t map = ResetEventMap();
  DsMap_AddRealDirect(map, "type", connected ? NET_TYPE_CONNECT : NET_TYPE_DISCONNECT);
  DsMap_AddRealDirect(map, "id", server);
  DsMap_AddRealDirect(map, "socket", client);
  DsMap_AddRealDirect(map, "port", port);
  DsMap_AddStringDirect(map, "ip", ip);
  Perform(map, true);
}

void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size) {
  SocketSlot* slot = Socket_Slot(socket);
  NetSocket* from = nullptr;
  // A server's id takes the address and port of its listener. An unknown id still raises the
  // event, with port 0.
  if (slot != nullptr && slot->inUse) from = slot->socket != nullptr ? slot->socket : slot->server ? slot->server->listener : nullptr;
  const char* ip = from != nullptr ? from->peer : "";
  const double port = from != nullptr ? from->port : 0;
  int32_t map = -1;
  {
    // Held over the check and the rewrite together, so that the entries found are the ones
    // written, and let go before the event runs.
    CDsLock lock;
    if (ReusableDataMap() != nullptr) {
      map = g_NetworkSettings.eventMap;
      DsMapEntry* const* e = s_dataShape.entries;
      // For 20 bytes on socket 5, the numbers written are 3, 5, the buffer's id and 20, then the
      // port after the address.
      SetNumber(e[0]->value, NET_TYPE_DATA);
      SetNumber(e[1]->value, socket);
      SetNumber(e[2]->value, buffer);
      SetNumber(e[3]->value, size);
      SetText(e[4]->value, ip);
      SetNumber(e[5]->value, port);
    }
  }
  // Still -1 when the shape did not match: on the first data event, after a connect event has
  // reset the map, or after a script has changed its entries. Noting the new shape at the end lets
  // the next data event rewrite in place.
  if (map < 0) {
    map = ResetEventMap();
    RValue values[kDataKeyCount] = {RValue_MakeReal(NET_TYPE_DATA), RValue_MakeReal(socket), RValue_MakeReal(buffer),
                                    RValue_MakeReal(size),          RValue_MakeUndefined(),  RValue_MakeReal(port)};
    RValue_InitString(&values[4], ip);
    const RValue* keys = DataKeys();
    for (int32_t i = 0; i < kDataKeyCount; i++) DsMap_AddKeyed(map, &keys[i], &values[i]);
    // The one record here that was given a string; the other five are numbers.
    RValue_Release(&values[4]);
    RememberDataShape(map);
  }
  Perform(map, false);
}

void Network_PostConnectResult(int32_t socket, bool succeeded, const char* ip, int32_t port) {
  const int32_t map = ResetEventMap();
  DsMap_AddRealDirect(map, "type", NET_TYPE_NON_BLOCKING_CONNECT);
  DsMap_AddRealDirect(map, "socket", socket);
  DsMap_AddRealDirect(map, "id", socket);
  DsMap_AddRealDirect(map, "succeeded", succeeded ? 1 : 0);
  DsMap_AddStringDirect(map, "ip", ip);
  DsMap_AddRealDirect(map, "port", port);
  Perform(map, true);
}

// ---- Registration and the run's end ----

namespace {
// Destroys every socket in the table; free slots are passed over here, not
// one call each.
void DestroyAllSockets() {
  for (int32_t i = 0; i < kNetSlotCount; i++) {
    if (s_slots[i].inUse) Socket_Destroy(i);
  }
}
}  // namespace

void Network_RegisterFunctions() {
  DestroyAllSockets();
  Builtins_Register(kNetworkFunctions);
}

void Network_ResetRunState() {
  DestroyAllSockets();
  // With no pass under way, the destroys above have freed everything already. This takes what a
  // running pass would hold back, so no code up the stack may use a socket afterwards.
  FreeRetired();
  RUDP_ResetRunState();
  // The reset below puts eventMap back to -1 and the next event makes a new map, so the old map's
  // shape and keys go too.
  ForgetDataShape();
  // -networkdebug is the command line's, not the run's.
  const bool debugDump = g_NetworkSettings.debugDump;
  g_NetworkSettings = NetworkSettings();
  g_NetworkSettings.debugDump = debugDump;
}
