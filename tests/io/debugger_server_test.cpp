// The socket server with the debugger flag: bound to the loopback address
// only, one client at a time with no table slot, the framed handshake, its
// clients' packets completed by the debugger header's length and handed to
// the debugger hooks whole, and peers that claim impossible lengths or send
// other bytes dropped. The peers are Python programs on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/buffer.h"
#include "io/net_server.h"
#include "io/net_socket.h"
#include "io/network_table.h"
#include "network_peer.h"

namespace {

using nettest::PythonPeer;

// What the hooks saw.
struct Seen {
  int logins = 0;
  int closes = 0;
  std::vector<std::string> packets;
  std::vector<int32_t> bufferPositions;
  std::vector<int32_t> bufferSizes;
  std::vector<int32_t> bufferKinds;
  std::vector<int32_t> bufferAlignments;
};
Seen s_seen;

// The peer's words: the handshake of a framed client, and debugger packets.
const std::string kPeerWords = R"(
GREETING = b"TS:Strova-Connect\x00"
def recv_exact(s, n):
    data = b""
    while len(data) < n:
        piece = s.recv(n - len(data))
        if not piece:
            return data
        data += piece
    return data
def login(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    assert recv_exact(s, 18) == GREETING
    s.sendall(struct.pack("<IIII", 0x7E4E5402, 0x7E4E5403, 16, 0))
    assert struct.unpack("<III", recv_exact(s, 12)) == (0x7E4E5404, 0x7E4E5405, 12)
    return s
def packet(command, payload=b""):
    return struct.pack("<IIII", 0x47554244, 44, 16 + len(payload), command) + payload
def closed(s):
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True
)";

class DebuggerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Net_DebuggerHooks();
    s_seen = Seen{};
    NetDebuggerHooks hooks;
    hooks.login = [](NetSocket*) { s_seen.logins++; };
    hooks.close = [](NetSocket*) { s_seen.closes++; };
    hooks.packet = [](NetSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t size) {
      s_seen.packets.emplace_back((const char*)bytes, (size_t)size);
      s_seen.bufferPositions.push_back(reply->position);
      s_seen.bufferSizes.push_back(reply->size);
      s_seen.bufferKinds.push_back(reply->kind);
      s_seen.bufferAlignments.push_back(reply->alignment);
      // Answer with the packet's length, raw, so that the peer knows it came whole.
      const std::string answer = "got " + std::to_string(size) + "\n";
      client->WriteAll((const uint8_t*)answer.data(), (int32_t)answer.size());
    };
    Net_SetDebuggerHooks(hooks);
    server_ = new NetServer(false);
    ASSERT_EQ(server_->Start(NET_KIND_TCP, 0, 1, true, true), 0);
  }
  void TearDown() override {
    {
      NetworkPassGuard guard;
      for (NetSocket* client : server_->clients) {
        if (client != nullptr && client != server_->listener) Network_Retire(client);
      }
      Network_Retire(server_);
    }
    Net_SetDebuggerHooks(saved_);
  }

  // Polls the server until `done` holds or five seconds have passed.
  bool PollUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      {
        NetworkPassGuard guard;
        server_->Process();
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::string Program(const std::string& body) const {
    return kPeerWords + "port = " + std::to_string(server_->port) + "\n" + body;
  }

  NetServer* server_ = nullptr;
  NetDebuggerHooks saved_;
};

// Port 0 lets the system choose, the listening socket is bound to
// 127.0.0.1 alone, and the debugger's clients take no table slot.
TEST_F(DebuggerServerTest, ListensOnTheLoopbackAddressOnly) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(server_->listener->fd, (sockaddr*)&address, &length), 0);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(ntohs(address.sin_port), server_->port);
  EXPECT_GT(server_->port, 0);

  PythonPeer peer(Program(R"(
s = login(port)
s.sendall(packet(1, b"abcd"))
print(s.recv(64).decode().strip())
s.close()
)"));
  ASSERT_TRUE(PollUntil([] { return s_seen.closes == 1; }));
  EXPECT_EQ(peer.Line(), "got 20");
  for (int32_t id = 0; id < kNetSlotCount; id++) EXPECT_FALSE(Socket_Slot(id)->inUse) << id;
}

// A packet sent in pieces over several passes, and two packets in one send,
// reach the hook whole and once each, from a reply buffer at position 0 that
// grows, 131072 bytes, alignment 1.
TEST_F(DebuggerServerTest, HandsOverWholePacketsWithTheReplyBuffer) {
  PythonPeer peer(Program(R"(
s = login(port)
p = packet(11, bytes(range(40)))
for piece in (p[:5], p[5:14], p[14:]):
    s.sendall(piece)
    time.sleep(0.15)
print(s.recv(64).decode().strip())
s.sendall(packet(1, b"xy\x00\x00") + packet(3))
print(recv_exact(s, len("got 20\ngot 16\n")).decode().replace("\n", " ").strip())
s.close()
)"));
  ASSERT_TRUE(PollUntil([] { return s_seen.closes == 1; }));
  EXPECT_EQ(peer.Line(), "got 56");
  EXPECT_EQ(peer.Line(), "got 20 got 16");
  EXPECT_EQ(s_seen.logins, 1);
  ASSERT_EQ(s_seen.packets.size(), 3u);
  // The first packet: header words and its 40 payload bytes as sent.
  std::string first;
  const uint32_t words[4] = {0x47554244u, 44u, 56u, 11u};
  first.append((const char*)words, 16);
  for (int i = 0; i < 40; i++) first.push_back((char)i);
  EXPECT_EQ(s_seen.packets[0], first);
  EXPECT_EQ(s_seen.packets[1].size(), 20u);
  EXPECT_EQ(s_seen.packets[2].size(), 16u);
  for (size_t i = 0; i < s_seen.packets.size(); i++) {
    EXPECT_EQ(s_seen.bufferPositions[i], 0);
    EXPECT_EQ(s_seen.bufferSizes[i], kNetDebuggerBufferSize);
    EXPECT_EQ(s_seen.bufferKinds[i], BUFFER_GROW);
    EXPECT_EQ(s_seen.bufferAlignments[i], 1);
  }
}

// A second debugger is turned away with the refusal and closed while the
// first stays logged in and is still served; once the first has gone, a new
// one logs in at once.
TEST_F(DebuggerServerTest, SecondDebuggerIsRefusedWhileTheFirstStays) {
  PythonPeer peer(Program(R"(
a = login(port)
b = socket.create_connection(("127.0.0.1", port), timeout=10)
print(recv_exact(b, 6).decode())
print("closed" if closed(b) else "open")
a.sendall(packet(1, b"abcd"))
print(a.recv(64).decode().strip())
a.close()
c = login(port)
c.sendall(packet(1))
print(c.recv(64).decode().strip())
c.close()
)"));
  ASSERT_TRUE(PollUntil([] { return s_seen.closes == 2; }));
  EXPECT_EQ(peer.Line(), "TS:BYE");
  EXPECT_EQ(peer.Line(), "closed");
  EXPECT_EQ(peer.Line(), "got 20");
  EXPECT_EQ(peer.Line(), "got 16");
  EXPECT_EQ(s_seen.logins, 2);
  EXPECT_EQ(s_seen.packets.size(), 2u);
}

// Hostile peers: a claimed total below the request header or beyond the
// bound, bytes that are no debugger packet, a wrong handshake answer. Each
// is dropped without a packet reaching the hook (a logged-in one closes,
// one that never logged in does not), and a debugger connecting afterwards
// is served.
TEST_F(DebuggerServerTest, HostilePeersAreDroppedAndANewDebuggerIsServed) {
  struct Case {
    const char* name;
    const char* send;  // Python: what the peer sends (s is logged in unless `login` is false)
    bool login;
  };
  const Case cases[] = {
      {"total 0", "struct.pack('<III', 0x47554244, 44, 0)", true},
      {"total 15", "struct.pack('<IIII', 0x47554244, 44, 15, 1)", true},
      {"total past the bound", "struct.pack('<IIII', 0x47554244, 44, 16 * 1024 * 1024 + 1, 1)", true},
      {"total 0xFFFFFFFF", "struct.pack('<IIII', 0x47554244, 44, 0xFFFFFFFF, 1)", true},
      {"not a debugger packet", "b'hello there, this is no packet'", true},
      {"a game packet", "struct.pack('<III', 0x7E4E5401, 12, 4) + b'abcd'", true},
      {"a wrong answer", "struct.pack('<IIII', 0x7E4E5402, 0x12345678, 16, 0)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_seen = Seen{};
    const std::string open = c.login ? "s = login(port)\n"
                                     : "s = socket.create_connection(('127.0.0.1', port), timeout=10)\n"
                                       "assert recv_exact(s, 18) == GREETING\n";
    PythonPeer peer(Program(open + "s.sendall(" + c.send + R"()
print("closed" if closed(s) else "open")
t = login(port)
t.sendall(packet(1, b"abcd"))
print(t.recv(64).decode().strip())
t.close()
)"));
    const int closes = c.login ? 2 : 1;
    ASSERT_TRUE(PollUntil([closes] { return s_seen.closes == closes; }));
    EXPECT_EQ(peer.Line(), "closed");
    EXPECT_EQ(peer.Line(), "got 20");
    EXPECT_EQ(s_seen.logins, c.login ? 2 : 1);
    ASSERT_EQ(s_seen.packets.size(), 1u);
    EXPECT_EQ(s_seen.packets[0].size(), 20u);
  }
}

}  // namespace
