/*
 * Connects sockets, runs the client handshake, frames outgoing packets and cuts arriving TCP
 * streams back into packets. A TCP read pass gathers bytes in `block`, where `start`, `held` and
 * `expected` track what has arrived and what is still awaited; a complete packet goes to the
 * server, or becomes a data event when there is none. A non-blocking connect is carried on by
 * PollConnect, which has to be called again and again until it posts the result. Events can close
 * or retire the socket being read, so the packet loops settle their own state before a hand-over
 * and check the socket again after it.
 */
#include "io/net_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/byte_reader.h"
#include "core/clock.h"
#include "core/console.h"
#include "io/net_server.h"
#include "io/network_table.h"
#include "io/reliable_udp.h"
#include "platform/socket_layer.h"
#include "script/debug_wire.h"

namespace {



// The length word counts the payload alone: 5 bytes of payload write 5 here and make a packet of
// 17 bytes.
void PutHeader(uint8_t* at, int32_t payload) {
  WriteU32(at, kNetPacketMarker);
  WriteU32(at + 4, kNetHeaderSize);
  WriteU32(at + 8, (uint32_t)payload);
}

// The client's answer to a server's greeting; false when it did not go out whole.
bool SendAnswer(int fd) {
  // Three words are filled in; the zeroed array supplies the last 4 of the 16 bytes.
  uint8_t answer[kNetAnswerSize] = {};
  WriteU32(answer, kNetAnswerWord1);
  WriteU32(answer + 4, kNetAnswerWord2);
  WriteU32(answer + 8, (uint32_t)kNetAnswerSize);
  return OsSocket_Send(fd, answer, kNetAnswerSize) == kNetAnswerSize;
}

// Reads 8 bytes, so callers first make sure that a full 12-byte header is there. The length word
// is not judged here; each caller checks it against its own limit.
bool IsHeader(const uint8_t* at) { return ReadU32(at) == kNetPacketMarker && ReadU32(at + 4) == kNetHeaderSize; }

bool IsDebuggerHeader(const uint8_t* at) {
  return ReadU32(at) == kDebugPacketMarker && ReadU32(at + 4) == kDebugRequestKind;
}

// Whether `have` (< 12) bytes could be the start of a header of this form.
bool CouldBeHeader(const uint8_t* at, int32_t have, uint32_t marker, uint32_t word) {
  // The length word may hold anything, so at most the 8 fixed bytes are compared: with 3 bytes all
  // 3 must match, with 10 the last 2 are ignored.
  uint8_t front[8];
  WriteU32(front, marker);
  WriteU32(front + 4, word);
  return std::memcmp(at, front, (size_t)std::min<int32_t>(have, 8)) == 0;
}

// Timing_Time counts microseconds and the division drops the remainder, so a test for more than
// 5000 first holds at 5001 ms.
int64_t ElapsedMs(int64_t since) { return (Timing_Time() - since) / 1000; }

// A data event's buffer: after the event it is deleted only when the slot
// still holds this very buffer, never a buffer the game made in its place.
struct NetEventBuffer : Buffer_Standard {
  NetEventBuffer(int32_t size, uint64_t serial) : Buffer_Standard(size, BUFFER_FIXED, 1), serial(serial) {}
  // Compared instead of the pointer, because a later buffer can be allocated at the address of a
  // deleted one.
  uint64_t serial;
};
uint64_t s_nextBufferSerial = 1;

}  // namespace

void Net_FormatAddress(uint32_t a, char out[16]) {
  std::snprintf(out, 16, "%d.%d.%d.%d", (int)(a >> 24), (int)((a >> 16) & 255), (int)((a >> 8) & 255),
                (int)(a & 255));
}

bool Net_Resolve(const char* host, uint32_t* address) {
  if (host == nullptr) return false;
  if (std::strcmp(host, "localhost") == 0) {
    *address = 0x7F000001u;
    return true;
  }
  if (OsSocket_ParseDotted(host, address)) return true;
  int error = 0;
  return OsSocket_Resolve(host, address, &error);
}

void Net_HexDump(const uint8_t* bytes, int32_t size) {
  // Each row covers up to 16 bytes, so 20 bytes give a row of 16 and a row of 4, and a size of 0
  // prints nothing.
  for (int32_t row = 0; row < size; row += 16) {
    const int32_t n = std::min(16, size - row);
    std::string line;
    char piece[16];
    std::snprintf(piece, sizeof piece, "%08x :: ", row);
    line += piece;
    for (int32_t i = 0; i < n; i++) {
      std::snprintf(piece, sizeof piece, " %02x", bytes[row + i]);
      line += piece;
    }
    line += "\t";
    for (int32_t i = 0; i < n; i++) {
      const uint8_t c = bytes[row + i];
      const bool shown = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      line += ' ';
      line += shown ? (char)c : '.';
    }
    g_DebugConsole->Output("%s\n", line.c_str());
  }
}

void Net_LogError() {
  if (const char* text = OsSocket_ErrorText(OsSocket_LastError())) g_DebugConsole->Output("%s", text);
}

// ---- The record ----

NetSocket::NetSocket(int32_t kind, int32_t blockSize) : kind(kind) {
  // With no block size the block stays empty, and ReadBounded then answers 0. A socket that is to
  // run the client handshake therefore needs a size above zero; the packet and datagram reads grow
  // the block themselves.
  if (blockSize > 0) block.resize((size_t)blockSize);
}

NetSocket::NetSocket(int osSocket, int32_t kind, int32_t blockSize) : fd(osSocket), kind(kind) {
  if (blockSize > 0) block.resize((size_t)blockSize);
}

NetSocket::~NetSocket() {
  Close();
  delete debugBuffer;
  debugBuffer = nullptr;
  // Close deals with `fd` alone, so the broadcast socket is released separately here.
  if (broadcastFd >= 0) OsSocket_Close(broadcastFd);
  broadcastFd = -1;
}

bool NetSocket::MakeOsSocket() {
  // An OS socket that already exists is kept, so calling this again does not leak a descriptor.
  if (fd < 0) fd = OsSocket_Create(kind == NET_KIND_UDP);
  return fd >= 0;
}

int32_t NetSocket::Close() {
  if (fd < 0) return -1;
  int32_t r = OsSocket_Close(fd);
  // The -1 is what the read loops and PollConnect look at to stop, and it makes a second Close
  // answer -1 without touching a descriptor number that the system may have given out again.
  fd = -1;
  return r;
}

int32_t NetSocket::Open() {
  if (!MakeOsSocket()) {
    g_DebugConsole->Output("Error: Can't create socket\n");
    return -1;
  }
  if (kind != NET_KIND_UDP) {
    if (!OsSocket_SetNoDelay(fd) || !OsSocket_SetLingerOff(fd)) {
      g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n", OsSocket_LastError());
      return -1;
    }
  }
  if (!OsSocket_SetNonBlocking(fd, true)) g_DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
  // Applies the timeouts stored in the record, which SetTimeouts may have changed before there was
  // an OS socket.
  return SetTimeouts(receiveTimeout, sendTimeout);
}

int32_t NetSocket::Bind(uint32_t address, int32_t bindPort) {
  if (fd < 0) return -1;
  if (OsSocket_Bind(fd, address, bindPort) == 0) return 0;
  g_DebugConsole->Output("Error (0x%8x): Can't bind port\n", OsSocket_LastError());
  // Address reuse is set after a plain bind has failed, so a port that is free at once is bound
  // without it.
  g_DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
  OsSocket_SetReuseAddress(fd);
  if (OsSocket_Bind(fd, address, bindPort) == 0) return 0;
  g_DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", OsSocket_LastError());
  return -1;
}

int32_t NetSocket::Listen(int32_t backlog) {
  if (OsSocket_Listen(fd, backlog) == 0) return 0;
  g_DebugConsole->Output("Error: Can't listen to socket\n");
  return -1;
}

int32_t NetSocket::SetTimeouts(int32_t receiveMs, int32_t sendMs) {
  // Stored before the descriptor check: without an OS socket the call answers -1, yet the values
  // remain for a later Open.
  receiveTimeout = receiveMs;
  sendTimeout = sendMs;
  if (fd < 0) return -1;
  return OsSocket_SetTimeouts(fd, receiveMs, sendMs);
}

// ---- Connecting ----

int32_t NetSocket::ConnectRaw(const char* host, int32_t toPort) {
  // Clears what an earlier connect left pending. Connect sets `deferredHandshake` after this
  // method returns, since setting it earlier would be undone here.
  deferredHandshake = false;
  handshakeRunning = false;
  connectPending = false;
  uint32_t address = 0;
  if (!Net_Resolve(host, &address)) return -1;
  // Peer and port are recorded before the attempt because PollConnect reports them with the
  // result, on failure as well.
  Net_FormatAddress(address, peer);
  port = toPort;
  if (!MakeOsSocket()) return -1;
  if (kind != NET_KIND_UDP) OsSocket_SetNoDelay(fd);
  if (!OsSocket_SetNonBlocking(fd, true)) g_DebugConsole->Output("ioctlsocket failed with error: %ld\n", -1L);
  // Bytes left from an earlier connection must not be taken for the front of the new stream's
  // first packet.
  expected = start = held = 0;
  const int r = OsSocket_Connect(fd, address, toPort);
  if (r < 0) {
    Net_LogError();
    Close();
    return -1;
  }
  // Even a connect that succeeded at once is left pending, so in this mode the outcome comes
  // through PollConnect and a return of 0 means no more than started.
  if (g_NetworkSettings.nonBlockingConnect) {
    connectPending = true;
    connectStart = Timing_Time();
    return 0;
  }
  // A result of 0 from the connect means already connected; a positive one means in progress, and
  // then the call waits up to the connect timeout. The answer is 1 for connected, 0 for timed out
  // and negative for an error.
  const int ready = r == 0 ? 1 : OsSocket_WaitConnected(fd, g_NetworkSettings.connectTimeout);
  if (ready == 1) {
    OsSocket_SetNonBlocking(fd, false);
    return 0;
  }
  if (ready == 0)
    g_DebugConsole->Output("Socket timeout connecting\n");
  else
    Net_LogError();
  Close();
  return -1;
}

int32_t NetSocket::Connect(const char* host, int32_t toPort) {
  int32_t r = ConnectRaw(host, toPort);
  if (r != 0) return r;
  if (g_NetworkSettings.nonBlockingConnect) {
    deferredHandshake = true;
    return 0;
  }
  // The greeting is compared with its zero byte, all 18 bytes. Greeting and reply each get a wait
  // of 5000 ms of their own, so a silent peer can hold this call for about 5 seconds at either
  // step.
  if (ReadWithTimeout(5000, kNetGreetingSize) != kNetGreetingSize ||
      std::memcmp(block.data(), kNetGreeting, kNetGreetingSize) != 0) {
    Close();
    return -1;
  }
  if (!SendAnswer(fd)) {
    Close();
    return -1;
  }
  if (ReadWithTimeout(5000, kNetReplySize) == kNetReplySize && ReadU32(block.data()) == kNetReplyWord1 &&
      ReadU32(block.data() + 4) == kNetReplyWord2 && ReadU32(block.data() + 8) == (uint32_t)kNetReplySize) {
    g_DebugConsole->Output("Socket Connected.\n");
    return 0;
  }
  Close();
  return -1;
}

int32_t NetSocket::ReadWithTimeout(int32_t ms, int32_t count) {
  const int64_t start = Timing_Time();
  int32_t got = 0;
  while (fd >= 0 && !retired) {
    got = ReadBounded(count);
    // Ends with the first read that brought bytes, even fewer than `count`, so the caller has to
    // compare the returned size.
    if (got > 0 || ElapsedMs(start) > ms) break;
    // Servers keep running during the wait, so a server in this same program can greet and answer
    // the connecting socket. That work may also close or retire this socket, hence the check right
    // after it.
    Network_ServiceServers();
    if (fd < 0 || retired) break;
    OsSocket_WaitReadable(fd, 1);
  }
  return got;
}

int32_t NetSocket::ReadBounded(int32_t count) {
  if (block.empty() || fd < 0) return 0;
  if ((int32_t)block.size() < count) block.resize((size_t)count);
  int32_t got = 0;
  // Asking for the waiting bytes before each receive keeps a blocking socket from stalling here.
  // Bytes go to the front of the block regardless of `start` and `held`, so this belongs to the
  // handshake, before packet reading begins. Anything past `count` stays with the OS.
  while (got < count && OsSocket_BytesWaiting(fd) > 0) {
    const int32_t n = OsSocket_Receive(fd, block.data() + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

void NetSocket::PollConnect() {
  // A socket closed in the meantime just loses its pending state; no result event is posted for
  // it.
  if (fd < 0) {
    connectPending = handshakeRunning = false;
  }
  if (connectPending) {
    const int ready = OsSocket_WaitConnected(fd, 0);
    if (ready == 1) {
      connectStart = 0;
      connectPending = false;
      if (deferredHandshake) {
        // The handshake starts in this same call, as the block below runs next.
        handshakeState = 0;
        handshakeRunning = true;
      } else {
        Network_PostConnectResult(slot, true, peer, port);
        return;
      }
    } else if (ready < 0 || ElapsedMs(connectStart) > g_NetworkSettings.connectTimeout) {
      // The flag is cleared and the socket closed before the event is posted, so whatever the
      // event leads to finds the final state. Nothing of the socket is touched after a post in
      // this method.
      connectPending = false;
      Close();
      Network_PostConnectResult(slot, false, peer, port);
      return;
    }
  }
  if (handshakeRunning) {
    const int32_t step = StepHandshake();
    if (step == 0) {
      connectPending = handshakeRunning = false;
      Close();
      Network_PostConnectResult(slot, false, peer, port);
    } else if (step == 2) {
      handshakeRunning = false;
      OsSocket_SetNonBlocking(fd, false);
      Network_PostConnectResult(slot, true, peer, port);
    }
  }
}

// Performs one state per call: 0 starts the clock, 1 waits for the greeting and answers it, 3
// waits for the reply. Closing the socket and returning 0 leaves the failure event to PollConnect.
int32_t NetSocket::StepHandshake() {
  if (fd < 0) return 0;
  const int64_t now = Timing_Time();
  const bool expired = (now - handshakeStart) / 1000 > g_NetworkSettings.connectTimeout;
  switch (handshakeState) {
    case 0:
      handshakeStart = now;
      g_DebugConsole->Output("handshake start %lld\n", (long long)handshakeStart);
      handshakeState = 1;
      return 1;
    case 1: {
      const int32_t waiting = OsSocket_BytesWaiting(fd);
      g_DebugConsole->Output("handshake wait1 peek %d\n", waiting);
      if (expired && waiting == 0) {
        g_DebugConsole->Output("handshake wait1 time_expired %lld %lld\n", (long long)handshakeStart, (long long)now);
        Close();
        return 0;
      }
      // Until the time is up a partial greeting is left unread in the OS. Once it is up, the read
      // below takes what is there: 10 bytes are not 18, so the handshake fails.
      if (!expired && waiting < kNetGreetingSize) {
        g_DebugConsole->Output("handshake wait1 %d < %d\n", waiting, kNetGreetingSize);
        return 1;
      }
      const int32_t got = ReadBounded(kNetGreetingSize);
      g_DebugConsole->Output("handshake wait1 read %d\n", got);
      if (got != kNetGreetingSize || std::memcmp(block.data(), kNetGreeting, kNetGreetingSize) != 0) {
        Close();
        return 0;
      }
      if (!SendAnswer(fd)) {
        Close();
        return 0;
      }
      // The clock starts again, giving the reply a full connect timeout of its own.
      handshakeStart = Timing_Time();
      handshakeState = 3;
      return 1;
    }
    case 3: {
      const int32_t waiting = OsSocket_BytesWaiting(fd);
      g_DebugConsole->Output("handshake wait2 peek %d\n", waiting);
      if (expired && waiting == 0) {
        Close();
        return 0;
      }
      // The server may send its first packet right behind the reply: the
      // reply is taken from the front and the rest left for the reads.
      if (waiting < kNetReplySize) return 1;
      if (ReadBounded(kNetReplySize) == kNetReplySize && ReadU32(block.data()) == kNetReplyWord1 &&
          ReadU32(block.data() + 4) == kNetReplyWord2 && ReadU32(block.data() + 8) == (uint32_t)kNetReplySize) {
        g_DebugConsole->Output("Socket Connected.\n");
        return 2;
      }
      Close();
      return 0;
    }
    default: return 1;
  }
}

// ---- Sending ----

int32_t NetSocket::WritePacket(const uint8_t* bytes, int32_t size) {
  if (size < 0) return -1;
  if (g_NetworkSettings.debugDump) {
    g_DebugConsole->Output("WRI : ");
    Net_HexDump(bytes, size);
  }
  if (fd < 0) return -1;
  const size_t total = (size_t)size + kNetHeaderSize;
  // The scratch buffer grows and is kept for later sends, so it can be longer than this packet;
  // the send is given `total`, not the buffer's size.
  if (sendScratch_.size() < total) sendScratch_.resize(total);
  PutHeader(sendScratch_.data(), size);
  if (size > 0) std::memcpy(sendScratch_.data() + kNetHeaderSize, bytes, (size_t)size);
  // The answer counts the header too: 5 payload bytes sent whole give 17. A short send is returned
  // as it is, without a retry.
  return OsSocket_Send(fd, sendScratch_.data(), (int)total);
}

int32_t NetSocket::WriteRaw(const uint8_t* bytes, int32_t size) {
  if (fd < 0 || size < 0) return -1;
  return OsSocket_Send(fd, bytes, size);
}

bool NetSocket::WriteAll(const uint8_t* bytes, int32_t size) {
  if (fd < 0 || size < 0) return false;
  int32_t sent = 0;
  // Each send waits at most the send timeout; a peer that takes nothing for
  // that long ends the loop.
  while (sent < size) {
    const int32_t n = OsSocket_Send(fd, bytes + sent, size - sent);
    // Earlier sends may already have gone out, so after false the peer can be holding the front of
    // an unfinished message.
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

int32_t NetSocket::SendToAddress(uint32_t address, int32_t toPort, const uint8_t* bytes, int32_t size) {
  if (fd < 0) return -2;
  const int n = OsSocket_SendTo(fd, address, toPort, bytes, size);
  if (n < 0) return -2;
  return n < size ? -3 : 0;
}

int32_t NetSocket::SendTo(const char* host, int32_t toPort, const uint8_t* bytes, int32_t size, bool framed) {
  if (size < 0) return -2;
  uint32_t address = 0;
  if (!Net_Resolve(host, &address)) return -1;
  const int32_t total = size + (framed ? (int32_t)kNetHeaderSize : 0);
  if (sendScratch_.size() < (size_t)total) sendScratch_.resize((size_t)total);
  const int32_t offset = framed ? (int32_t)kNetHeaderSize : 0;
  if (size > 0) std::memcpy(sendScratch_.data() + offset, bytes, (size_t)size);
  if (framed) PutHeader(sendScratch_.data(), size);
  const int32_t r = SendToAddress(address, toPort, sendScratch_.data(), total);
  // SendToAddress answers 0 for success, which is turned into the byte count here: 100 bytes
  // framed give 112. It needs an existing OS socket, and without one the answer is -2.
  return r < 0 ? r : total;
}

int32_t NetSocket::Broadcast(int32_t toPort, const uint8_t* bytes, int32_t size) {
  if (broadcastFd < 0) {
    broadcastFd = OsSocket_Create(true);
    if (broadcastFd < 0) return -1;
    OsSocket_SetBroadcast(broadcastFd);
  }
  const int n = OsSocket_SendTo(broadcastFd, 0xFFFFFFFFu, toPort, bytes, size);
  if (n < 0) return -2;
  return n < size ? -3 : 0;
}

// ---- Receiving ----

void NetSocket::DropConnection(const char* why, uint32_t claim) {
  g_DebugConsole->Output("%s (%u bytes) from %s: connection dropped\n", why, claim, peer);
  Close();
  // Packet boundaries in this stream can no longer be found, so the remaining bytes are discarded
  // along with the connection.
  expected = start = held = 0;
}

bool NetSocket::Stopped(const NetServer* server) const {
  return retired || fd < 0 || (server != nullptr && server->retired);
}

void NetSocket::HandOver(NetServer* server, const uint8_t* bytes, int32_t size) {
  // The bytes are copied (or looked at) before any event runs: a read of
  // this socket from inside the event may move the block.
  if (server != nullptr)
    server->HandlePacket(this, bytes, size);
  else
    DeliverData(bytes, size);
}

NetSocket::Held NetSocket::DeliverHeld(NetServer* server) {
  for (;;) {
    if (Stopped(server)) return Held::Stopped;
    const int32_t have = held - start;
    if (have == 0) {
      // With nothing left, both offsets return to 0, and the next read gets the whole block
      // without moving any bytes.
      start = held = 0;
      // A block grown for a large packet goes back to the usual size once
      // that packet is handed over: an idle client keeps no large block.
      if (block.size() > (size_t)kNetTableBlock) std::vector<uint8_t>(kNetTableBlock).swap(block);
      return Held::NeedMore;
    }
    // Worked out afresh on each round, because an event may have moved the block.
    const uint8_t* at = block.data() + start;
    if (have < (int32_t)kNetHeaderSize) {
      // The start of a header waits for the rest of it; anything else is
      // unframed bytes.
      if (CouldBeHeader(at, have, kNetPacketMarker, kNetHeaderSize) ||
          (debugger && CouldBeHeader(at, have, kDebugPacketMarker, kDebugRequestKind)))
        return Held::NeedMore;
      expected = -1;
      return Held::Unframed;
    }
    if (debugger && IsDebuggerHeader(at)) {
      // The debugger's header carries the whole packet's length; a claim
      // that cannot be a request, or is beyond the bound, is never waited
      // for nor allocated.
      const uint32_t total = ReadU32(at + 8);
      // Compared unsigned and before the cast: a claim of 0xFFFFFFFF would become -1 as an
      // int32_t, which is the mark for unframed bytes.
      if (total < (uint32_t)kNetDebuggerMinPacket || total > (uint32_t)kNetDebuggerMaxPacket) {
        DropConnection("Debugger packet of a length out of bounds", total);
        return Held::Dropped;
      }
      expected = (int32_t)total;
    } else if (IsHeader(at)) {
      const uint32_t payload = ReadU32(at + 8);
      if (payload > (uint32_t)kNetMaxPacket) {
        DropConnection("Packet of more than the bound", payload);
        return Held::Dropped;
      }
      expected = (int32_t)payload + (int32_t)kNetHeaderSize;
    } else {
      expected = -1;
      return Held::Unframed;
    }
    // `expected` keeps the packet's size, and PrepareRoom uses it to make room. For example, a
    // 17-byte packet followed by 6 bytes of the next one is handed over, and the 6 wait here as a
    // partial header.
    if (have < expected) return Held::NeedMore;
    // Taken off the block before the event: the event sees a socket whose
    // state is whole.
    const int32_t size = expected;
    start += size;
    expected = 0;
    HandOver(server, at, size);
  }
}

void NetSocket::PrepareRoom() {
  // The bytes from `start` that the next step needs at least.
  const int32_t need = expected > 0 ? expected : expected < 0 ? kNetMaxPacket : (int32_t)kNetHeaderSize;
  if (block.size() < 4096) block.resize(4096);
  // Moves the waiting bytes to the front when the block is full or its tail is too short. With a
  // block of 4096, start 4000, held 4090 and 200 expected, 96 is below 200, so the 90 bytes move
  // and held becomes 90. Called from ReadPackets, this method leaves room for at least one byte.
  if (start > 0 && (held == (int32_t)block.size() || (int32_t)block.size() - start < need)) {
    std::memmove(block.data(), block.data() + start, (size_t)(held - start));
    held -= start;
    start = 0;
  }
  // A full block grows toward what the packet needs, never by a claim alone
  // beyond twice what it held.
  if (held == (int32_t)block.size() && (int32_t)block.size() < need)
    block.resize((size_t)std::min<int64_t>(need, (int64_t)block.size() * 2));
}

NetRead NetSocket::ReadPackets(NetServer* server) {
  NetRead outcome = NetRead::Nothing;
  bool drained = false;
  for (int32_t reads = 0;;) {
    // Once bytes are known to be unframed they are no longer searched for headers; they gather
    // until the pass ends or a full chunk is reached.
    if (expected >= 0) {
      const Held step = DeliverHeld(server);
      if (step == Held::Stopped) return outcome;
      if (step == Held::Dropped) return NetRead::Dropped;
    }
    if (drained || reads == kNetReadsPerPass || fd < 0) break;
    if (expected < 0 && held - start >= kNetMaxPacket) {
      // Unframed bytes never grow the block past the bound: a full chunk is
      // handed over and gathering starts again.
      const uint8_t* at = block.data() + start;
      start += kNetMaxPacket;
      // Back to 0, so the bytes after the chunk are tested for a header again.
      expected = 0;
      HandOver(server, at, kNetMaxPacket);
      if (Stopped(server)) return outcome;
      continue;
    }
    PrepareRoom();
    // Unframed bytes gather up to the bound only.
    const int32_t end = expected < 0 ? (int32_t)std::min<int64_t>((int64_t)block.size(), (int64_t)start + kNetMaxPacket)
                                     : (int32_t)block.size();
    int32_t room = end - held;
    if (server != nullptr) {
      // What the server's clients hold together stays within its bound.
      room = server->ReadAllowance(this, room);
      // Making room may have picked this very socket as the one to drop, in which case it is
      // already closed.
      if (fd < 0) return NetRead::Dropped;
      if (Stopped(server)) return outcome;
      if (room == 0) break;
    }
    const int32_t n = OsSocket_Receive(fd, block.data() + held, room);
    reads++;
    if (n <= 0) break;
    held += n;
    outcome = NetRead::Something;
    // Fewer bytes than asked for means the OS had no more, so the loop hands over what is complete
    // and ends without another receive.
    drained = n < room;
    // A read that filled the block may have left more behind: the next
    // reads ask for more at once.
    if (!drained && (int32_t)block.size() < kNetTableBlock) block.resize(kNetTableBlock);
  }
  if (expected < 0 && held > start && !retired) {
    const uint8_t* at = block.data() + start;
    const int32_t size = held - start;
    // Reset before the hand-over, so a read from inside the event starts clean; the bytes
    // themselves still lie in the block.
    expected = start = held = 0;
    HandOver(server, at, size);
  }
  // A retired socket or server is left out. For the others the fresh count is what later
  // allowances are worked out from.
  if (server != nullptr && !retired && !server->retired) server->CountHeld(this);
  return outcome;
}

int32_t NetSocket::ReceiveDatagram(std::vector<uint8_t>& into) {
  const int32_t waiting = OsSocket_BytesWaiting(fd);
  // Some spare room is added to avoid growing for each slightly larger datagram: 1000 waiting
  // bytes and an empty vector give 33768, and the cap is kNetMaxPacket.
  if (waiting > (int32_t)into.size()) into.resize(std::min((size_t)waiting + 32768, (size_t)kNetMaxPacket));
  // A count of 0 can also mean a datagram without content, so readability decides; receiving it
  // takes it off the queue.
  if (waiting == 0 && OsSocket_WaitReadable(fd, 0) <= 0) return 0;
  uint32_t from = 0;
  int fromPort = 0;
  const int32_t n = OsSocket_ReceiveFrom(fd, into.data(), (int)into.size(), &from, &fromPort);
  if (n <= 0) return n;
  // Each datagram overwrites the sender, so peer and port describe the latest one.
  Net_FormatAddress(from, peer);
  port = fromPort;
  return n;
}

void NetSocket::ReadDatagrams() {
  for (;;) {
    // Checked for each datagram, since the event of the one before may have closed or destroyed
    // this socket.
    if (fd < 0 || retired) return;
    const int32_t n = ReceiveDatagram(block);
    if (n <= 0) return;
    if (reliable) {
      int32_t offset = 0;
      // When the reliable layer answers true, its `offset` says where the payload begins; on false
      // nothing is delivered.
      if (RUDP_Receive(slot, block.data(), n, peer, port, &offset)) DeliverData(block.data() + offset, n - offset);
    } else {
      DeliverData(block.data(), n);
    }
  }
}

void NetSocket::DeliverData(const uint8_t* bytes, int32_t size) {
  if (size < 0) return;
  if (g_NetworkSettings.debugDump) {
    g_DebugConsole->Output("RCV : ");
    Net_HexDump(bytes, size);
  }
  // A packet header in front is taken off when what it claims is there; a
  // claim beyond the bytes that came makes the bytes plain data.
  const uint8_t* payload = bytes;
  int32_t length = size;
  if (size >= (int32_t)kNetHeaderSize && IsHeader(bytes)) {
    const uint32_t claim = ReadU32(bytes + 8);
    // With 20 bytes, a claim of 8 fits exactly and 8 are delivered. A claim of 9 does not fit, so
    // all 20 go on as plain data, header included. A claim of 5 leaves the last 3 out.
    if (claim <= (uint32_t)(size - (int32_t)kNetHeaderSize)) {
      payload = bytes + kNetHeaderSize;
      length = (int32_t)claim;
    }
  }
  const uint64_t serial = s_nextBufferSerial++;
  auto* buffer = new NetEventBuffer(length, serial);
  if (length > 0) std::memcpy(buffer->data, payload, (size_t)length);
  const int32_t id = Buffer_Adopt(buffer);
  Network_PostDataEvent(slot, id, length);
  // The buffer is looked up again by id, because the event may have deleted it or put another in
  // its slot; the old pointer must not be used after the post.
  auto* still = dynamic_cast<NetEventBuffer*>(Buffer_Get(id));
  if (still != nullptr && still->serial == serial) Buffer_Free(id);
}
