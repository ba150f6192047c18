/*
 * Adds acknowledgement and resending to UDP datagrams. RUDP_SendReliable gives each packet a
 * checksum and a number and keeps a copy until the other side acknowledges it. RUDP_Receive checks
 * what arrives, drops numbers it has seen and queues new ones for the next acknowledgement, which
 * is itself a numbered packet. RUDP_Tick, run by the frame's network pass, sends the
 * acknowledgements that are due and resends the packet that has waited longest. They share
 * s_state, which lasts until RUDP_ResetRunState.
 */
#include "io/reliable_udp.h"

#include <list>
#include <set>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/hash.h"
#include "io/net_socket.h"
#include "io/network_table.h"

RudpSettings g_RudpSettings;

namespace {

// One remote sender, told apart by address, port and local socket id together, so two local
// sockets hearing the same host keep separate records.
struct Peer {
  std::string address;
  int32_t port = 0;
  int32_t socket = -1;
  std::set<uint32_t> seen;  // numbers at or above `floor` already received
  uint32_t floor = 0;       // numbers below it count as received
  std::vector<uint32_t> pending;
  int64_t lastAck = 0;
};

struct Packet {
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  std::string address;
  int32_t port = 0;
  int32_t socket = -1;
  int64_t sent = 0;
};

struct RudpState {
  uint32_t nextNumber = 1;
  std::list<Peer> peers;
  std::list<Packet> unacknowledged;
};
RudpState s_state;


// Sends bytes bare from the socket of an id: the count sent or a negative
// code; nothing goes out while the slot holds no socket.
int32_t SendBare(int32_t socketId, const char* address, int32_t port, const std::vector<uint8_t>& bytes) {
  SocketSlot* slot = Socket_Slot(socketId);
  if (slot == nullptr || !slot->inUse || slot->socket == nullptr) return -1;
  return slot->socket->SendTo(address, port, bytes.data(), (int32_t)bytes.size(), false);
}

// Builds, sends and lists a numbered packet; the send's result.
int32_t SendNumbered(uint8_t type, int32_t socketId, const char* address, int32_t port, const uint8_t* payload,
                     int32_t size) {
  Packet packet;
  packet.number = s_state.nextNumber++;
  // Twelve bytes precede the payload: checksum at 0, type at 4, three zero bytes, number at 8. The
  // checksum is written last because it covers everything from byte 4 on.
  packet.bytes.assign((size_t)size + 12, 0);
  packet.bytes[4] = type;
  WriteU32(packet.bytes.data() + 8, packet.number);
  for (int32_t i = 0; i < size; i++) packet.bytes[12 + (size_t)i] = payload[i];
  WriteU32(packet.bytes.data(), CRC32_Buffer(packet.bytes.data() + 4, packet.bytes.size() - 4));
  const int32_t result = SendBare(socketId, address, port, packet.bytes);
  packet.address = address;
  packet.port = port;
  packet.socket = socketId;
  packet.sent = Timing_Time();
  // Listed even when the send failed, so that RUDP_Tick tries it again.
  s_state.unacknowledged.push_back(std::move(packet));
  return result;
}

void SendAcks(Peer& peer) {
  if (peer.pending.empty()) return;
  std::vector<uint8_t> list(peer.pending.size() * 4);
  for (size_t i = 0; i < peer.pending.size(); i++) WriteU32(list.data() + 4 * i, peer.pending[i]);
  peer.pending.clear();
  SendNumbered(RUDP_ACK, peer.socket, peer.address.c_str(), peer.port, list.data(), (int32_t)list.size());
  peer.lastAck = Timing_Time();
}

// False for a number already received from that sender.
bool RecordReceived(int32_t socketId, const char* address, int32_t port, uint32_t number) {
  Peer* peer = nullptr;
  for (Peer& p : s_state.peers) {
    if (p.port == port && p.socket == socketId && p.address == address) {
      peer = &p;
      break;
    }
  }
  if (peer != nullptr) {
    if (number < peer->floor || peer->seen.count(number) != 0) {
      g_DebugConsole->Output("Already received packet %u from %s:%d\n", number, address, port);
      return false;
    }
  } else {
    s_state.peers.emplace_back();
    peer = &s_state.peers.back();
    peer->address = address;
    peer->port = port;
    peer->socket = socketId;
    peer->lastAck = Timing_Time();
  }
  peer->seen.insert(number);
  // The set stays bounded by dropping its lowest number and raising the floor past it: when 5 is
  // dropped, the floor becomes 6 and a late 4 counts as already received.
  if ((int32_t)peer->seen.size() > kRudpRememberedNumbers) {
    peer->floor = *peer->seen.begin() + 1;
    peer->seen.erase(peer->seen.begin());
  }
  peer->pending.push_back(number);
  // A full batch goes out at once rather than waiting for the timer: no
  // acknowledgement is ever lost to a full record.
  if ((int32_t)peer->pending.size() >= kRudpAckBatch) SendAcks(*peer);
  return true;
}

}  // namespace

int32_t RUDP_SendReliable(int32_t socketId, const char* host, int32_t port, const uint8_t* bytes, int32_t size) {
  if (size < 0) size = 0;
  const int32_t result = SendNumbered(RUDP_RELIABLE, socketId, host, port, bytes, size);
  if (result < 0) return result;
  // The answer counts payload only: 5 bytes go out as 17 and give 5. An empty payload sends
  // exactly 12 and gives -4.
  if (result <= 12) return -4;
  return result - 12;
}

bool RUDP_Receive(int32_t socketId, const uint8_t* datagram, int32_t length, const char* address, int32_t port,
                  int32_t* payloadOffset) {
  if (length < 8 || CRC32_Buffer(datagram + 4, (size_t)length - 4) != ReadU32(datagram)) {
    g_DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
    return false;
  }
  const uint8_t type = datagram[4];
  if (type == RUDP_UNRELIABLE) {
    *payloadOffset = 8;
    return true;
  }
  if (type != RUDP_RELIABLE && type != RUDP_ACK) {
    g_DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
    return false;
  }
  if (length < 12) {
    g_DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
    return false;
  }
  const uint32_t number = ReadU32(datagram + 8);
  // Acknowledgements pass through here too, so a repeated one is not applied twice, and each new
  // one is acknowledged in its turn.
  if (!RecordReceived(socketId, address, port, number)) return false;
  if (type == RUDP_RELIABLE) {
    *payloadOffset = 12;
    return true;
  }
  // Each four bytes after the header name one packet, so an acknowledgement of 20 bytes carries
  // two numbers. A number no longer listed is passed over.
  for (int32_t at = 12; at + 4 <= length; at += 4) {
    const uint32_t acked = ReadU32(datagram + at);
    for (auto it = s_state.unacknowledged.begin(); it != s_state.unacknowledged.end(); ++it) {
      if (it->number == acked) {
        s_state.unacknowledged.erase(it);
        break;
      }
    }
  }
  return false;
}

void RUDP_Tick() {
  int64_t now = Timing_Time();
  for (Peer& peer : s_state.peers) {
    // A peer with nothing pending keeps its old lastAck, so a number that arrives after a quiet
    // spell is acknowledged on the next tick.
    if ((double)(now - peer.lastAck) / 1000000.0 > g_RudpSettings.ackSendTime) SendAcks(peer);
  }
  now = Timing_Time();
  if (s_state.unacknowledged.empty()) return;
  // Looking at the head is enough: new and resent packets both join at the tail, so the head was
  // sent longest ago. At most one packet is resent per call.
  auto head = s_state.unacknowledged.begin();
  if ((double)(now - head->sent) / 1000000.0 > g_RudpSettings.resendTime) {
    SendBare(head->socket, head->address.c_str(), head->port, head->bytes);
    head->sent = now;
    s_state.unacknowledged.splice(s_state.unacknowledged.end(), s_state.unacknowledged, head);
  }
}

void RUDP_ForgetSocket(int32_t socketId) {
  s_state.unacknowledged.remove_if([socketId](const Packet& p) { return p.socket == socketId; });
  s_state.peers.remove_if([socketId](const Peer& p) { return p.socket == socketId; });
}

int32_t RUDP_UnacknowledgedCount() { return (int32_t)s_state.unacknowledged.size(); }

void RUDP_ResetRunState() {
  s_state = RudpState();
  g_RudpSettings = RudpSettings();
}
