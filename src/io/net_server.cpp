#include "io/net_server.h"

#include <algorithm>
#include <cstring>

#include "core/byte_reader.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "io/net_socket.h"
#include "io/network_table.h"
#include "core/buffer.h"
#include "platform/socket_layer.h"
#include "script/debug_wire.h"

namespace {
NetDebuggerHooks s_debuggerHooks;
}

void Net_SetDebuggerHooks(const NetDebuggerHooks& hooks) { s_debuggerHooks = hooks; }
const NetDebuggerHooks& Net_DebuggerHooks() { return s_debuggerHooks; }

NetServer::NetServer(bool raw) : block(65536), raw(raw) {}

NetServer::~NetServer() {
  if (listener != nullptr) Network_Retire(listener);
  listener = nullptr;
}

int32_t NetServer::Start(int32_t startKind, int32_t startPort, int32_t clientLimit) {
  return Start(startKind, startPort, clientLimit, false, false);
}

int32_t NetServer::Start(int32_t startKind, int32_t startPort, int32_t clientLimit, bool debuggerServer,
                         bool loopbackOnly) {
  limit = clientLimit;
  debugger = debuggerServer;
  kind = startKind;
  if (kind != 0 && kind != 1) return -1;
  auto* socket = new NetSocket(kind, 4096);
  socket->debugger = debugger;
  socket->Open();
  if (socket->fd < 0) {
    g_DebugConsole->Output("Error: Can't open main server socket\n");
    delete socket;
    return -1;
  }
  int32_t r = socket->Bind(loopbackOnly ? 0x7F000001u : g_NetworkSettings.bindAddress, startPort);
  if (r < 0) {
    g_DebugConsole->Output("cannot bind port ");
    delete socket;
    return r;
  }
  if (kind == 0) {
    r = socket->Listen(5);
    if (r < 0) {
      g_DebugConsole->Output("cannot listen on selected port");
      delete socket;
      return r;
    }
  }
  listener = socket;
  port = startPort;
  if (port == 0) port = OsSocket_LocalPort(socket->fd);
  listener->port = startPort;
  clients.fill(nullptr);
  clients[0] = listener;
  return 0;
}

void NetServer::SetSlot(int32_t id) {
  slot = id;
  if (listener != nullptr) listener->slot = id;
}

bool NetServer::AddClient(NetSocket* socket) {
  for (NetSocket*& entry : clients) {
    if (entry == nullptr) {
      entry = socket;
      return true;
    }
  }
  return false;
}

bool NetServer::RemoveClient(NetSocket* socket) {
  for (NetSocket*& entry : clients) {
    if (entry == socket && socket != listener) {
      entry = nullptr;
      count--;
      heldBytes -= socket->heldCounted;
      socket->heldCounted = 0;
      return true;
    }
  }
  return false;
}

void NetServer::CountHeld(NetSocket* client) {
  if (client == listener) return;
  const int32_t now = client->fd >= 0 ? client->held - client->start : 0;
  heldBytes += now - client->heldCounted;
  client->heldCounted = now;
}

int32_t NetServer::ReadAllowance(NetSocket* reader, int32_t wanted) {
  CountHeld(reader);
  while (heldBytes >= kNetServerHeldBound) {
    // Counted afresh: a client's last count may be from before hand-overs.
    for (NetSocket* c : clients) {
      if (c != nullptr) CountHeld(c);
    }
    if (heldBytes < kNetServerHeldBound) break;
    NetSocket* largest = nullptr;
    for (NetSocket* c : clients) {
      if (c != nullptr && c != listener && (largest == nullptr || c->heldCounted > largest->heldCounted)) largest = c;
    }
    if (largest == nullptr || largest->heldCounted == 0) break;
    Console_ReportWarning(Crt_Format("Client(%d) holds the largest partial packet (%d bytes) of a server at its "
                                     "bound of %lld bytes: connection dropped\n",
                                     largest->slot, largest->heldCounted, (long long)kNetServerHeldBound)
                              .c_str());
    if (largest == reader) {
      // Its read pass ends at the closed socket and drops it from the set.
      heldBytes -= reader->heldCounted;
      reader->heldCounted = 0;
      reader->Close();
      reader->expected = reader->start = reader->held = 0;
      return 0;
    }
    DropClient(largest, true);
    if (retired) return 0;
  }
  return (int32_t)std::clamp<int64_t>(kNetServerHeldBound - heldBytes, 0, wanted);
}

void NetServer::Process() {
  if (listener == nullptr || retired) return;
  if (kind == 1)
    ProcessUDP();
  else
    ProcessTCP();
}

void NetServer::Refuse(NetSocket* client) {
  g_DebugConsole->Output("Client Refused: %s\n", client->peer);
  if (OsSocket_Send(client->fd, kNetRefusal, kNetRefusalSize) < kNetRefusalSize)
    g_DebugConsole->Output("send error");
  delete client;
}

void NetServer::Accept() {
  // Every connection waiting is taken in one pass.
  for (int i = 0; i < 64 && !retired; i++) {
    uint32_t address = 0;
    int peerPort = 0;
    const int fd = OsSocket_Accept(listener->fd, &address, &peerPort);
    if (fd < 0) {
      if (i == 0) Net_LogError();
      return;
    }
    auto* client = new NetSocket(fd, kind, 4096);
    Net_FormatAddress(address, client->peer);
    if (count >= limit) {
      Refuse(client);
      continue;
    }
    if (debugger) {
      AcceptDebugger(client);
      continue;
    }
    const int32_t id = Socket_AllocSlot();
    if (id < 0) {
      Refuse(client);
      continue;
    }
    SocketSlot* s = Socket_Slot(id);
    s->accepted = true;
    s->socket = client;
    client->slot = id;
    client->port = port;
    client->acceptedAt = Timing_Time();
    if (!AddClient(client)) {
      Socket_Destroy(id);
      continue;
    }
    count++;
    g_DebugConsole->Output("Client(%d) Connected: %s\n", id, client->peer);
    if (!raw) {
      client->serverState = NET_CLIENT_GREETED;
      if (OsSocket_Send(client->fd, kNetGreeting, kNetGreetingSize) < kNetGreetingSize) {
        // A client that cannot be greeted gives back its place and its slot.
        g_DebugConsole->Output("send error");
        DropClient(client, false);
      }
      continue;
    }
    client->serverState = NET_CLIENT_CONNECTED;
    char ip[16];
    std::memcpy(ip, client->peer, sizeof ip);
    Network_PostConnectEvent(slot, id, port, ip, true);
  }
}

void NetServer::AcceptDebugger(NetSocket* client) {
  // A debugger's client takes no table slot: it has its own reply buffer,
  // and a send waits a bounded time for a peer that is slow to read.
  client->debugger = true;
  client->port = port;
  client->acceptedAt = Timing_Time();
  if (!AddClient(client)) {
    delete client;
    return;
  }
  count++;
  g_DebugConsole->Output("Client(%d) Connected: %s\n", -1, client->peer);
  client->debugBuffer = new Buffer_Standard(kNetDebuggerBufferSize, BUFFER_GROW, 1);
  client->SetTimeouts(client->receiveTimeout, kNetDebuggerSendTimeoutMs);
  client->serverState = NET_CLIENT_GREETED;
  if (OsSocket_Send(client->fd, kNetGreeting, kNetGreetingSize) < kNetGreetingSize) {
    g_DebugConsole->Output("send error");
    DropClient(client, false);
  }
}

void NetServer::DropClient(NetSocket* client, bool announce) {
  const bool wasConnected = client->serverState == NET_CLIENT_CONNECTED;
  if (client->debugger) {
    // A logged-in debugger that goes away lets the game go on without it;
    // the record is deleted once no pass reads it any more.
    RemoveClient(client);
    client->Close();
    client->serverState = NET_CLIENT_CLOSED;
    if (wasConnected && s_debuggerHooks.close != nullptr) s_debuggerHooks.close(client);
    Network_Retire(client);
    return;
  }
  char ip[16];
  std::memcpy(ip, client->peer, sizeof ip);
  RemoveClient(client);
  client->Close();
  client->serverState = NET_CLIENT_CLOSED;
  const int32_t id = Socket_DestroyByPointer(client);
  if (announce && wasConnected) Network_PostConnectEvent(slot, id, port, ip, false);
}

void NetServer::ProcessTCP() {
  // The handshake time: a framed server's client that has not answered
  // within the connect timeout is dropped without an event.
  const int64_t now = Timing_Time();
  for (NetSocket* client : clients) {
    if (client != nullptr && client != listener && client->serverState == NET_CLIENT_GREETED &&
        (now - client->acceptedAt) / 1000 > g_NetworkSettings.connectTimeout) {
      g_DebugConsole->Output("Client(%d) handshake timed out: %s\n", client->slot, client->peer);
      DropClient(client, false);
    }
  }
  std::vector<int> fds;
  std::vector<NetSocket*> who;
  for (NetSocket* s : clients) {
    if (s != nullptr && s->fd >= 0) {
      fds.push_back(s->fd);
      who.push_back(s);
    }
  }
  if (fds.empty()) return;
  std::vector<uint8_t> ready(fds.size());
  const int n = OsSocket_PollReadableSet(fds.data(), (int)fds.size(), ready.data());
  if (n < 0) Net_LogError();
  if (n <= 0) return;
  // A debugger server reads its clients before it accepts: a debugger that
  // closes and connects again at once finds its old place given back.
  bool acceptLater = false;
  for (size_t i = 0; i < fds.size() && !retired; i++) {
    if (!ready[i]) continue;
    NetSocket* s = who[i];
    if (s == listener) {
      if (debugger)
        acceptLater = true;
      else
        Accept();
      continue;
    }
    ReadClient(s);
    if (retired) return;
  }
  if (acceptLater && !retired) {
    // A client that sent its last bytes and closed is only seen closing on
    // the read after those bytes: when the server is full, its clients are
    // read once more before the newcomer is turned away.
    if (count >= limit) {
      for (NetSocket* c : clients) {
        if (retired) return;
        if (c != nullptr && c != listener && !c->retired && c->fd >= 0 && OsSocket_WaitReadable(c->fd, 0) > 0)
          ReadClient(c);
      }
    }
    if (!retired) Accept();
  }
}

void NetServer::ReadClient(NetSocket* s) {
  // Still in the set (an earlier event may have destroyed it)?
  bool present = false;
  for (NetSocket* c : clients) present = present || c == s;
  if (!present || s->retired) return;
  const NetRead read = s->ReadPackets(this);
  if (retired || s->retired) return;
  if (read != NetRead::Something) {
    g_DebugConsole->Output("Client(%d) Disconnected: %s\n", s->slot, s->peer);
    DropClient(s, true);
  }
}

void NetServer::ProcessUDP() {
  for (int i = 0; i < 4096 && !retired && listener->fd >= 0; i++) {
    const int32_t n = listener->ReceiveDatagram(block);
    if (n <= 0) return;
    HandlePacket(listener, block.data(), n);
  }
}

void NetServer::HandlePacket(NetSocket* client, const uint8_t* bytes, int32_t size) {
  if (client->serverState == NET_CLIENT_GREETED) {
    if (size >= 12 && ReadU32(bytes) == kNetAnswerWord1 && ReadU32(bytes + 4) == kNetAnswerWord2 &&
        ReadU32(bytes + 8) == (uint32_t)kNetAnswerSize) {
      uint8_t reply[kNetReplySize];
      WriteU32(reply, kNetReplyWord1);
      WriteU32(reply + 4, kNetReplyWord2);
      WriteU32(reply + 8, (uint32_t)kNetReplySize);
      OsSocket_Send(client->fd, reply, kNetReplySize);
      client->serverState = NET_CLIENT_CONNECTED;
      if (client->debugger) {
        if (s_debuggerHooks.login != nullptr) s_debuggerHooks.login(client);
        return;
      }
      char ip[16];
      std::memcpy(ip, client->peer, sizeof ip);
      Network_PostConnectEvent(slot, client->slot, port, ip, true);
    } else {
      g_DebugConsole->Output("ERROR: login failed\n");
      DropClient(client, false);
    }
    return;
  }
  if (client->debugger) {
    // A logged-in debugger speaks only in debugger packets (the read pass
    // completed this one by its length); anything else ends the connection
    // rather than reaching the game as network data.
    if (client->serverState != NET_CLIENT_CONNECTED) return;
    if (size >= kNetDebuggerMinPacket && ReadU32(bytes) == kDebugPacketMarker &&
        ReadU32(bytes + 4) == kDebugRequestKind && ReadU32(bytes + 8) == (uint32_t)size) {
      client->debugBuffer->Seek(0, 0);
      if (s_debuggerHooks.packet != nullptr) s_debuggerHooks.packet(client, client->debugBuffer, bytes, size);
      return;
    }
    g_DebugConsole->Output("Debugger client %s sent %d bytes that are not a debugger packet: dropped\n", client->peer,
                           size);
    DropClient(client, false);
    return;
  }
  if (client->serverState == NET_CLIENT_CONNECTED || kind == 1) client->DeliverData(bytes, size);
}
