// What a peer sends over a connection. The first byte chooses:
//   0  framed packets of a game's socket, 1  packets of a debugger
//      connection: the rest is pieces, each a 16-bit length (little-endian)
//      and that many bytes, sent one after another into a connected socket
//      whose reads assemble them into packets (a read after each piece, as
//      the network pass does, and one after the peer closed);
//   2  one request of a logged-in debugger: the rest is its command word and
//      payload, behind the request header, answered on a connection whose
//      replies are thrown away.
// A packet is handed over whole or the connection is dropped; nothing reads
// outside what arrived, and no claim makes a huge allocation.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "debugger_link.h"
#include "fuzz_support.h"
#include "interpreter_fakes.h"
#include "io/net_socket.h"
#include "platform/socket_layer.h"
#include "runner/debugger/debug_link.h"
#include "script/debug_wire.h"

namespace {

void Assemble(const uint8_t* data, size_t size, bool debugger) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  OsSocket_SetNonBlocking(fds[0], true);
  OsSocket_SetNonBlocking(fds[1], true);
  {
    NetSocket socket(fds[0], NET_KIND_TCP, 0);
    socket.debugger = debugger;
    size_t at = 0;
    while (size - at >= 2 && socket.fd >= 0) {
      size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
      at += 2;
      if (n > size - at) n = size - at;
      // What the socket's buffer takes; a read between sends makes room.
      for (size_t sent = 0, tries = 0; sent < n && socket.fd >= 0 && tries < 64; ++tries) {
        const ssize_t put = send(fds[1], data + at + sent, n - sent, MSG_NOSIGNAL);
        if (put > 0) sent += (size_t)put;
        socket.ReadPackets(nullptr);
      }
      at += n;
      socket.ReadPackets(nullptr);
    }
    close(fds[1]);
    socket.ReadPackets(nullptr);
  }  // the socket closes its end
}

void Request(const uint8_t* data, size_t size) {
  harness::DebuggerLink link;
  link.Connected();
  harness::FakeDebugger debugger;
  std::vector<uint8_t> packet(12 + size);
  const uint32_t header[3] = {kDebugPacketMarker, kDebugRequestKind, (uint32_t)packet.size()};
  std::memcpy(packet.data(), header, 12);
  if (size) std::memcpy(packet.data() + 12, data, size);
  Buffer_Standard reply(64, BUFFER_GROW, 1);
  DebugConnection connection;
  connection.reply = &reply;
  connection.send = [](void*, const uint8_t*, int32_t) {};
  ProcessDebugPacket(&connection, packet.data(), (int32_t)packet.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InitRuntime();
  if (size < 1 || size > (1u << 22)) return 0;
  switch (data[0] % 3) {
    case 0:
      Assemble(data + 1, size - 1, false);
      break;
    case 1:
      Assemble(data + 1, size - 1, true);
      break;
    default:
      Request(data + 1, size - 1);
      break;
  }
  fuzz::TakeErrors();
  return 0;
}
