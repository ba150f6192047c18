// Sockets against Python peers on the loopback address: name resolution,
// datagrams with and without the packet header, framing over TCP (split,
// joined, unframed and oversized packets), the client handshake against a
// Python server, servers against Python clients (handshake, refusal, wrong
// answer, silent client), the socket table and its messages, the networking
// event's map, a socket destroyed inside its own event, and reliable
// datagrams through a lossy relay.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "io/net_socket.h"
#include "network_fixture.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace {

using nettest::Event;
using nettest::EventRecorder;
using nettest::PythonPeer;

// The words of the framed protocol as a peer in another language writes them.
const std::string kPeerWords = R"(
MARKER = 0x7E4E5401
ANSWER = struct.pack('<IIII', 0x7E4E5402, 0x7E4E5403, 16, 0)
REPLY = struct.pack('<III', 0x7E4E5404, 0x7E4E5405, 12)
GREETING = b'TS:Strova-Connect\0'
def frame(payload):
    return struct.pack('<III', MARKER, 12, len(payload)) + payload
def recv_exact(c, n):
    data = b''
    while len(data) < n:
        part = c.recv(n - len(data))
        if not part:
            break
        data += part
    return data
MiB = 1 << 20
def connect_framed(port, timeout=20):
    c = socket.create_connection(('127.0.0.1', port)); c.settimeout(timeout)
    assert recv_exact(c, 18) == GREETING
    c.sendall(ANSWER)
    assert recv_exact(c, 12) == REPLY
    return c
)";

class NetworkTest : public NetworkFixture {
 protected:
  static int32_t MakeBuffer(const std::string& bytes) {
    const int32_t id = Buffer_Create((int32_t)std::max<size_t>(bytes.size(), 1), BUFFER_FIXED, 1);
    std::memcpy(Buffer_Get(id)->data, bytes.data(), bytes.size());
    return id;
  }
  std::vector<Event> OfType(int type) const {
    std::vector<Event> out;
    for (const Event& e : net->events)
      if (e["type"] == type) out.push_back(e);
    return out;
  }
};

// ---- Names and datagrams ----

TEST_F(NetworkTest, ResolvesLocalhostAndDottedTextWithoutLookUp) {
  EXPECT_EQ(CallText("network_resolve", {Str("localhost")}), "127.0.0.1");
  EXPECT_EQ(CallText("network_resolve", {Str("10.0.0.7")}), "10.0.0.7");
  EXPECT_EQ(CallText("network_resolve", {Str("")}), "");
}

TEST_F(NetworkTest, UdpSendsCarryTheHeaderOnlyWhenFramed) {
  PythonPeer peer(kPeerWords + R"(
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0)); s.settimeout(5)
print(s.getsockname()[1])
for _ in range(3):
    d, a = s.recvfrom(70000)
    print(len(d), d.hex())
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(1)});
  const int32_t buffer = MakeBuffer("0123456789");
  EXPECT_EQ(CallReal("network_send_udp", {Num(sock), Str("localhost"), Num(port), Num(buffer), Num(10)}), 22);
  EXPECT_EQ(CallReal("network_send_udp_raw", {Num(sock), Str("127.0.0.1"), Num(port), Num(buffer), Num(10)}), 10);
  // A host that does not resolve sends nothing; a size beyond the buffer is
  // clipped to it, never read past it.
  EXPECT_EQ(CallReal("network_send_udp", {Num(sock), Str(""), Num(port), Num(buffer), Num(10)}), -1);
  EXPECT_EQ(CallReal("network_send_udp_raw", {Num(sock), Str(""), Num(port), Num(buffer), Num(10)}), -1);
  EXPECT_EQ(CallReal("network_send_udp_raw", {Num(sock), Str("localhost"), Num(port), Num(buffer), Num(5000)}), 10);
  const std::string framed = Python(
      "import struct\nprint(struct.pack('<III',0x7E4E5401,12,10).hex() + b'0123456789'.hex())");
  EXPECT_EQ(peer.Line(), "22 " + framed);
  EXPECT_EQ(peer.Line(), "10 " + std::string("30313233343536373839"));
  EXPECT_EQ(peer.Line(), "10 " + std::string("30313233343536373839"));
}

TEST_F(NetworkTest, ReceivedDatagramsLoseAValidHeaderButNotOneClaimingMoreThanCame) {
  const int port = FreePort(true);
  const double sock = CallReal("network_create_socket_ext", {Num(1), Num(port)});
  ASSERT_GE(sock, 0);
  PythonPeer peer(kPeerWords + "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n" +
                  "s.sendto(frame(b'hello'), ('127.0.0.1', " + std::to_string(port) + "))\n" +
                  // A 12-byte datagram whose header claims a megabyte.
                  "s.sendto(struct.pack('<III', MARKER, 12, 1 << 20), ('127.0.0.1', " + std::to_string(port) +
                  "))\n" + "s.sendto(b'raw', ('127.0.0.1', " + std::to_string(port) + "))\nprint('sent')\n");
  EXPECT_EQ(peer.Line(), "sent");
  ASSERT_TRUE(net->WaitEvents(3));
  const auto& e = net->events;
  EXPECT_EQ(e[0]["type"], 3);
  EXPECT_EQ(e[0]["id"], sock);
  EXPECT_EQ(e[0].bytes, "hello");
  EXPECT_EQ(e[0].ip, "127.0.0.1");
  EXPECT_EQ(e[1]["size"], 12);
  EXPECT_EQ(e[1].bytes.size(), 12u);
  EXPECT_EQ(e[2].bytes, "raw");
  // One map carries every event, and async_load is -1 again after each.
  EXPECT_EQ(e[0].map, e[2].map);
  EXPECT_EQ(g_AsyncLoadMap, -1);
}

// ---- Framing over TCP ----

TEST_F(NetworkTest, PacketsSplitOrJoinedArriveWholeAndUnframedBytesAsOneChunk) {
  PythonPeer peer(kPeerWords + R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept()
p = frame(b'A' * 3000)
c.sendall(p[:5]); time.sleep(0.1); c.sendall(p[5:1000]); time.sleep(0.1); c.sendall(p[1000:])
time.sleep(0.2)
c.sendall(frame(b'one') + frame(b'two'))
time.sleep(0.2)
c.sendall(b'no header here, just bytes')
print(sys.stdin.readline() if False else 'done')
time.sleep(1)
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(0)});
  ASSERT_EQ(CallReal("network_connect_raw", {Num(sock), Str("127.0.0.1"), Num(port)}), 0);
  ASSERT_TRUE(net->WaitEvents(4));
  const auto& e = net->events;
  EXPECT_EQ(e[0].bytes, std::string(3000, 'A'));
  EXPECT_EQ(e[1].bytes, "one");
  EXPECT_EQ(e[2].bytes, "two");
  EXPECT_EQ(e[3].bytes, "no header here, just bytes");
  EXPECT_EQ(e[0]["id"], sock);
}

// A block grown for a large packet goes back to the usual size once the
// packet is handed over: a socket left idle keeps no large block.
TEST_F(NetworkTest, ABlockGrownForALargePacketShrinksOnceItIsHandedOver) {
  PythonPeer peer(kPeerWords + R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept()
c.sendall(frame(b'L' * (1 << 20)) + frame(b'after'))
time.sleep(3)
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(0)});
  ASSERT_EQ(CallReal("network_connect_raw", {Num(sock), Str("127.0.0.1"), Num(port)}), 0);
  ASSERT_TRUE(net->WaitEvents(2));
  EXPECT_EQ(net->events[0].bytes.size(), (size_t)1 << 20);
  EXPECT_EQ(net->events[1].bytes, "after");
  // It held the whole megabyte once (the packet is handed over from it).
  EXPECT_LE(Socket_Slot((int32_t)sock)->socket->block.size(), (size_t)kNetTableBlock);
}

// Packets of every size from empty to beyond a read's block, many to one
// read and some split between reads, reach a server's client whole and in
// order. The peer writes what it sent to a file (length, bytes) as the model.
TEST_F(NetworkTest, AStreamOfPacketsOfManySizesArrivesWholeAndInOrder) {
  const int port = FreePort();
  const double server = CallReal("network_create_server_raw", {Num(0), Num(port), Num(2)});
  ASSERT_GE(server, 0);
  PythonPeer peer(kPeerWords + R"(
import random, tempfile
rng = random.Random(7)
sizes = [(i * 97) % 700 for i in range(400)] + [100000] + [rng.randrange(0, 90) for _ in range(50)] + [70000, 3]
payloads = [bytes(rng.randrange(256) for _ in range(n)) for n in sizes]
f = tempfile.NamedTemporaryFile(delete=False)
for p in payloads:
    f.write(struct.pack('<I', len(p)) + p)
f.close()
c = socket.create_connection(('127.0.0.1', )" + std::to_string(port) + R"())
stream = b''.join(frame(p) for p in payloads)
# Cut where a header or a payload is split, not at packet bounds.
cuts = [0, 5000, 5007, 40001, 120000, len(stream)]
for a, b in zip(cuts, cuts[1:]):
    c.sendall(stream[a:b]); time.sleep(0.05)
print(f.name)
print(len(payloads))
time.sleep(2)
)");
  const std::string model = peer.Line();
  const size_t count = std::stoul(peer.Line());
  ASSERT_TRUE(net->PollUntil([&] { return OfType(3).size() >= count; }, 10000));
  std::ifstream in(model, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(model);
  const std::vector<Event> data = OfType(3);
  ASSERT_EQ(data.size(), count);
  size_t at = 0;
  for (size_t i = 0; i < count; i++) {
    ASSERT_LE(at + 4, bytes.size());
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    const std::string payload = bytes.substr(at + 4, length);
    at += 4 + length;
    EXPECT_EQ(data[i]["size"], (double)length) << "packet " << i;
    EXPECT_TRUE(data[i].bytes == payload) << "packet " << i;
  }
}

// One map serves every data event; what the game did to it in one event
// never shows in the next: each sees exactly its own six keys. Its keys are
// made once: a map filled again holds the same text records (a record the
// test holds from the first event cannot be made again at its address).
TEST_F(NetworkTest, EachDataEventSeesOnlyItsOwnKeysWhateverTheLastOneDidToTheMap) {
  PythonPeer peer(kPeerWords + R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept()
c.sendall(frame(b'abc') + frame(b'hello') + frame(b'z') + frame(b'four'))
time.sleep(1)
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(0)});
  std::vector<int32_t> sizes;
  std::vector<bool> extra;
  int32_t step = 0;
  std::map<std::string, RValue> firstKeys;
  int32_t otherRecords = 0;
  net->react = [&](const Event& e) {
    CDS_Map* map = DsMap_Get(e.map);
    ASSERT_NE(map, nullptr);
    sizes.push_back(map->Size());
    for (DsMapEntry* entry = map->FindFirst(); entry != nullptr; entry = map->After(entry)) {
      ASSERT_EQ(entry->key.Kind(), KIND_STRING);
      auto [at, made] = firstKeys.try_emplace(entry->key.str->text, entry->key);
      if (made)
        ++entry->key.str->count;
      else if (at->second.str != entry->key.str)
        ++otherRecords;
    }
    RValue key = RValue_MakeUndefined();
    RValue_InitString(&key, "extra");
    extra.push_back(map->Find(&key) != nullptr);
    // The game changes the map in ways of its own each time.
    RValue value = RValue_MakeReal(1);
    map->Add(&key, &value);
    RValue_Release(&key);
    const char* changed[] = {"size", "ip", "type", "port"};
    RValue other = RValue_MakeUndefined();
    RValue_InitString(&other, changed[step++ % 4]);
    if (step % 2 == 0) {
      map->Delete(&other);
    } else {
      RValue text = RValue_MakeUndefined();
      RValue_InitString(&text, "changed");
      map->Replace(&other, &text);
      RValue_Release(&text);
    }
    RValue_Release(&other);
  };
  ASSERT_EQ(CallReal("network_connect_raw", {Num(sock), Str("127.0.0.1"), Num(port)}), 0);
  ASSERT_TRUE(net->WaitEvents(4));
  const std::vector<std::string> payloads = {"abc", "hello", "z", "four"};
  for (size_t i = 0; i < 4; i++) {
    const Event& e = net->events[i];
    EXPECT_EQ(sizes[i], 6) << i;
    EXPECT_FALSE(extra[i]) << i;
    EXPECT_EQ(e["type"], 3) << i;
    EXPECT_EQ(e["id"], sock) << i;
    EXPECT_EQ(e["size"], (double)payloads[i].size()) << i;
    EXPECT_EQ(e["port"], port) << i;
    EXPECT_EQ(e.ip, "127.0.0.1") << i;
    EXPECT_EQ(e.bytes, payloads[i]) << i;
  }
  EXPECT_EQ(firstKeys.size(), 6u);
  EXPECT_EQ(otherRecords, 0);
  for (auto& [text, held] : firstKeys) RValue_Release(&held);
}

TEST_F(NetworkTest, APeerClaimingAPacketBeyondTheBoundIsDropped) {
  PythonPeer peer(kPeerWords + R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept()
c.sendall(struct.pack('<III', MARKER, 12, 0x7FFFFFF0) + b'x' * 100)
c.settimeout(5)
try:
    print('closed' if c.recv(10) == b'' else 'open')
except Exception as e:
    print('error', e)
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(0)});
  ASSERT_EQ(CallReal("network_connect_raw", {Num(sock), Str("127.0.0.1"), Num(port)}), 0);
  net->PollFor(300);
  EXPECT_TRUE(net->events.empty());
  EXPECT_EQ(peer.Line(), "closed");
}

TEST_F(NetworkTest, SendingToAPeerThatHasGoneFailsWithoutASignal) {
  PythonPeer peer(R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept(); c.close()
print('closed')
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(0)});
  ASSERT_EQ(CallReal("network_connect_raw", {Num(sock), Str("127.0.0.1"), Num(port)}), 0);
  EXPECT_EQ(peer.Line(), "closed");
  const int32_t buffer = MakeBuffer(std::string(1000, 'x'));
  // The first send may still be taken by the system; a later one meets the
  // peer's reset and fails. The process is never stopped by a signal.
  double last = 0;
  for (int i = 0; i < 20 && last >= 0; i++) {
    last = CallReal("network_send_raw", {Num(sock), Num(buffer), Num(1000)});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(last, -1);
}

// ---- The client handshake ----

TEST_F(NetworkTest, ConnectCompletesTheHandshakeWithAPeerServer) {
  PythonPeer peer(kPeerWords + R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept(); c.settimeout(5)
c.sendall(GREETING)
a = recv_exact(c, 16)
print('answer', a == ANSWER)
c.sendall(REPLY + frame(b'welcome'))
time.sleep(1)
)");
  const int port = std::stoi(peer.Line());
  const double sock = CallReal("network_create_socket", {Num(0)});
  EXPECT_EQ(CallReal("network_connect", {Num(sock), Str("127.0.0.1"), Num(port)}), 0);
  EXPECT_EQ(peer.Line(), "answer True");
  // The packet right behind the reply is left for the reads.
  ASSERT_TRUE(net->WaitEvents(1));
  EXPECT_EQ(net->events[0].bytes, "welcome");
}

TEST_F(NetworkTest, ConnectChecksItsArgumentsAndIds) {
  EXPECT_EQ(CallReal("network_connect", {Num(0), Str("x")}), 0);
  EXPECT_TRUE(ErrorSays("Illegal argument count"));
  EXPECT_EQ(CallReal("network_connect", {Num(0), Num(1), Num(2)}), 0);
  EXPECT_TRUE(ErrorSays("Illegal argument type"));
  EXPECT_EQ(CallReal("network_connect", {Num(-1), Str("127.0.0.1"), Num(2)}), 0);
  EXPECT_TRUE(ErrorSays("Illegal socket index"));
  EXPECT_EQ(CallReal("network_connect_raw", {Num(5000), Str("127.0.0.1"), Num(2)}), 0);
  EXPECT_TRUE(ErrorSays("Illegal socket index"));
}

TEST_F(NetworkTest, NonBlockingConnectsReportTheirOutcomeAsAnEvent) {
  const int closedPort = FreePort();
  PythonPeer peer(kPeerWords + R"(
l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)
print(l.getsockname()[1])
c, _ = l.accept(); c.settimeout(5)
c.sendall(GREETING)
a = recv_exact(c, 16)
c.sendall(REPLY)
print('answer', a == ANSWER)
time.sleep(0.5)
)");
  const int port = std::stoi(peer.Line());
  EXPECT_EQ(CallReal("network_set_config", {Num(1), Num(1)}), 0);
  const double refused = CallReal("network_create_socket", {Num(0)});
  const double framed = CallReal("network_create_socket", {Num(0)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CallReal("network_connect_raw", {Num(refused), Str("127.0.0.1"), Num(closedPort)}), 0);
  EXPECT_EQ(CallReal("network_connect", {Num(framed), Str("127.0.0.1"), Num(port)}), 0);
  ASSERT_TRUE(net->WaitEvents(2));
  // A refused connect is a failure at once, not a wait for the 50 s timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::map<double, Event> bySocket;
  for (const Event& e : net->events) bySocket[e["socket"]] = e;
  EXPECT_EQ(bySocket[refused]["type"], 4);
  EXPECT_EQ(bySocket[refused]["succeeded"], 0);
  EXPECT_EQ(bySocket[framed]["succeeded"], 1);
  EXPECT_EQ(bySocket[framed]["port"], port);
  EXPECT_EQ(bySocket[framed].ip, "127.0.0.1");
  EXPECT_EQ(peer.Line(), "answer True");
}

// ---- Servers ----

// A Python client that does the handshake (or not) and then acts.
std::string Client(int port, const std::string& then, bool answer = true) {
  return kPeerWords + "c = socket.create_connection(('127.0.0.1', " + std::to_string(port) +
         ")); c.settimeout(5)\n" + "g = recv_exact(c, 18)\nprint('greeting', g == GREETING)\n" +
         (answer ? "c.sendall(ANSWER)\nprint('reply', recv_exact(c, 12) == REPLY)\n" : "") + then;
}

TEST_F(NetworkTest, AFramedServerGreetsChecksAndReportsItsClient) {
  const int port = FreePort();
  const double server = CallReal("network_create_server", {Num(0), Num(port), Num(4)});
  ASSERT_GE(server, 0);
  PythonPeer peer(Client(port, "c.sendall(frame(b'ping'))\ntime.sleep(0.3)\nc.close()\nprint('closed')\n"));
  ASSERT_TRUE(net->WaitEvents(3));
  const auto& e = net->events;
  EXPECT_EQ(e[0]["type"], 1);
  EXPECT_EQ(e[0]["id"], server);
  EXPECT_EQ(e[0]["port"], port);
  EXPECT_EQ(e[0].ip, "127.0.0.1");
  const double client = e[0]["socket"];
  EXPECT_NE(client, server);
  EXPECT_EQ(e[1]["type"], 3);
  EXPECT_EQ(e[1]["id"], client);
  EXPECT_EQ(e[1].bytes, "ping");
  EXPECT_EQ(e[2]["type"], 2);
  EXPECT_EQ(e[2]["socket"], client);
  EXPECT_EQ(peer.Line(), "greeting True");
  EXPECT_EQ(peer.Line(), "reply True");
}

TEST_F(NetworkTest, AFullServerRefusesAndAWrongOrMissingAnswerIsDroppedWithoutEvent) {
  const int port = FreePort();
  EventRecorder::SetConnectTimeout(300);
  const double server = CallReal("network_create_server", {Num(0), Num(port), Num(1)});
  ASSERT_GE(server, 0);
  // The first client holds the only place without ever answering; the second
  // is refused; once the first is dropped for its silence a third with a
  // wrong answer gets the place and is dropped too.
  PythonPeer peer(kPeerWords + "P = " + std::to_string(port) + R"(
a = socket.create_connection(('127.0.0.1', P)); a.settimeout(5)
print('first', recv_exact(a, 18) == GREETING)
time.sleep(0.1)
b = socket.create_connection(('127.0.0.1', P)); b.settimeout(5)
print('second', recv_exact(b, 6))
print('first dropped', a.recv(10) == b'')
c = socket.create_connection(('127.0.0.1', P)); c.settimeout(5)
print('third', recv_exact(c, 18) == GREETING)
c.sendall(struct.pack('<IIII', 1, 2, 16, 0))
print('third dropped', c.recv(10) == b'')
)");
  ASSERT_TRUE(net->PollUntil([&] { return peer.Ended(); }, 30000)) << "the peer did not end";
  EXPECT_EQ(peer.Line(), "first True");
  EXPECT_EQ(peer.Line(), "second b'TS:BYE'");
  EXPECT_EQ(peer.Line(), "first dropped True");
  EXPECT_EQ(peer.Line(), "third True");
  EXPECT_EQ(peer.Line(), "third dropped True");
  EXPECT_TRUE(net->events.empty());
  // Every place is given back: only the server's slot is taken, once the
  // server has had a pass after the peer's last drop.
  auto used = [] {
    int32_t n = 0;
    for (int32_t id = 0; id < kNetSlotCount; id++) n += Socket_Slot(id)->inUse;
    return n;
  };
  net->PollUntil([&] { return used() == 1; }, 5000);
  EXPECT_EQ(used(), 1);
}

// The partial packets a server's clients hold are bounded all told: four
// peers hold 57 MiB of unfinished 16 MiB packets; when a fifth's read would
// take the total past the 64 MiB bound, the peer holding the largest partial
// packet is dropped (with its disconnect event) and the others stay.
TEST_F(NetworkTest, TheServersPartialPacketsAreBoundedAndTheLargestIsDropped) {
  static testsupport::StringConsole console;  // outlives the settings that name it
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  const int port = FreePort();
  const double server = CallReal("network_create_server", {Num(0), Num(port), Num(8)});
  ASSERT_GE(server, 0);
  PythonPeer peer(kPeerWords + "P = " + std::to_string(port) + R"(
def unfinished(c, n):
    c.sendall(struct.pack('<III', MARKER, 12, 16 * MiB) + b'x' * n)
peers = []
for name, n in (('A', 15 * MiB), ('B', 29 * MiB // 2), ('C', 14 * MiB), ('D', 27 * MiB // 2)):
    c = connect_framed(P)
    unfinished(c, n)
    peers.append((name, c))
time.sleep(1.5)
e = connect_framed(P)
unfinished(e, 10 * MiB)
peers.append(('E', e))
time.sleep(1.0)
for name, c in peers:
    c.settimeout(0.2)
    try:
        print(name, 'closed' if c.recv(1) == b'' else 'data')
    except socket.timeout:
        print(name, 'open')
    except ConnectionResetError:
        print(name, 'closed')
)", 40);
  auto disconnects = [&] { return OfType(2).size(); };
  ASSERT_TRUE(net->PollUntil([&] { return disconnects() >= 1; }, 30000)) << "no peer was dropped";
  net->PollFor(3000);
  EXPECT_EQ(peer.Line(), "A closed");
  EXPECT_EQ(peer.Line(), "B open");
  EXPECT_EQ(peer.Line(), "C open");
  EXPECT_EQ(peer.Line(), "D open");
  EXPECT_EQ(peer.Line(), "E open");
  // One drop, of the 15 MiB packet with its header (the peers' own closing
  // at their end is seen as their going away).
  size_t drops = 0;
  for (size_t at = 0; (at = console.text.find("holds the largest partial packet", at)) != std::string::npos; ++at)
    ++drops;
  EXPECT_EQ(drops, 1u) << console.text;
  EXPECT_NE(console.text.find("holds the largest partial packet (15728652 bytes)"), std::string::npos) << console.text;
}

// The kilobytes of a line of this process's status ("VmRSS", "VmHWM"); -1
// when it has none.
long StatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Two hundred peers each send most of a 16 MiB packet and a well-behaved one
// sends 1 MiB packets meanwhile: the server drops the crowd in turn, each
// dropped peer's memory given back at once, so the process's resident memory
// stays near the bound (each dropped peer kept its block till the end of the
// pass, 200 of them hundreds of MiB), every packet of the well-behaved peer
// arrives, and each drop is a warning that a headless run shows (the -output
// file). Measured in a process of its own, whose peak is this test's alone,
// with the sanitizer's quarantine of freed blocks kept small.
TEST_F(NetworkTest, ACrowdHoldingPartialPacketsKeepsTheMemoryNearTheBound) {
  const char* name = "NetworkTest.ACrowdHoldingPartialPacketsKeepsTheMemoryNearTheBound";
  if (std::getenv("RUNNER_TEST_RESIDENT_CHILD") == nullptr) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                                "quarantine_size_mb=16";
    const std::string log = std::filesystem::temp_directory_path() / ("crowd_" + std::to_string(getpid()) + ".txt");
    const std::string command = "RUNNER_TEST_RESIDENT_CHILD=1 ASAN_OPTIONS='" + options + "' timeout -s KILL 600 '" +
                                self + "' --gtest_filter=" + name + " >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    EXPECT_EQ(status, 0) << output;
    return;
  }
  static testsupport::StringConsole console;  // outlives the settings that name it
  harness::RunSettings settings;
  settings.DebugConsole(&console).Headless();
  harness::ErrorCapture capture;
  const int port = FreePort();
  const double server = CallReal("network_create_server", {Num(0), Num(port), Num(300)});
  ASSERT_GE(server, 0);
  // The peak from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS");
  ASSERT_GT(before, 0);
  PythonPeer peer(kPeerWords + "P = " + std::to_string(port) + R"(
import threading
crowd = [connect_framed(P, 60) for _ in range(200)]
good = connect_framed(P, 60)
first = threading.Semaphore(0)
stop = threading.Event()
front = struct.pack('<III', MARKER, 12, 16 * MiB) + b'x' * (4 * MiB)
rest = b'x' * (11 * MiB)
def hold(c):
    try:
        c.sendall(front)
        first.release()
        c.sendall(rest)
    except OSError:
        first.release()
    stop.wait(300)
threads = [threading.Thread(target=hold, args=(c,), daemon=True) for c in crowd]
for t in threads:
    t.start()
for _ in crowd:
    first.acquire(timeout=240)
for i in range(16):
    good.sendall(frame(bytes([i]) * MiB))
print('sent')
good.settimeout(300)
try:
    good.recv(1)
except OSError:
    pass
stop.set()
print('done')
)", 540);
  auto connects = [&] { return OfType(1).size(); };
  ASSERT_TRUE(net->PollUntil([&] { return connects() >= 201; }, 240000)) << connects();
  const double good = OfType(1)[200]["socket"];
  auto fromGood = [&] {
    std::vector<Event> out;
    for (const Event& e : OfType(3))
      if (e["id"] == good) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(net->PollUntil([&] { return fromGood().size() >= 16; }, 280000)) << fromGood().size();
  const long peak = StatusKb("VmHWM");
  const std::vector<Event> packets = fromGood();
  ASSERT_EQ(packets.size(), 16u);
  for (size_t i = 0; i < packets.size(); i++) EXPECT_EQ(packets[i].bytes, std::string(1 << 20, (char)i)) << i;
  EXPECT_EQ(peer.Line(), "sent");
  // The bound's 64 MiB, the blocks they sit in, and what the events copy.
  EXPECT_LT(peak - before, 320L * 1024) << "peak " << peak << " kB from " << before << " kB";
  EXPECT_NE(capture.Reports().find("holds the largest partial packet"), std::string::npos);
  // Closing the well-behaved peer's connection lets the peer end.
  Call("network_destroy", {Num(good)});
  EXPECT_EQ(peer.Line(), "done");
}

TEST_F(NetworkTest, ARawServerReportsAtAcceptAndItsClientsChunks) {
  const int port = FreePort();
  const double server = CallReal("network_create_server_raw", {Num(0), Num(port), Num(2)});
  ASSERT_GE(server, 0);
  PythonPeer peer("c = socket.create_connection(('127.0.0.1', " + std::to_string(port) +
                  "))\ntime.sleep(0.2)\nc.sendall(b'plain')\ntime.sleep(0.3)\nc.close()\n");
  ASSERT_TRUE(net->WaitEvents(3));
  EXPECT_EQ(net->events[0]["type"], 1);
  EXPECT_EQ(net->events[1].bytes, "plain");
  EXPECT_EQ(net->events[2]["type"], 2);
}

TEST_F(NetworkTest, AUdpServerDeliversEachDatagramWithItsSender) {
  const int port = FreePort(true);
  const double server = CallReal("network_create_server", {Num(1), Num(port), Num(2)});
  ASSERT_GE(server, 0);
  PythonPeer peer("s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\ns.bind(('127.0.0.1', 0))\n"
                  "print(s.getsockname()[1])\nfor m in (b'a', b'bb'):\n    s.sendto(m, ('127.0.0.1', " +
                  std::to_string(port) + "))\n");
  const int from = std::stoi(peer.Line());
  ASSERT_TRUE(net->WaitEvents(2));
  EXPECT_EQ(net->events[0]["id"], server);
  EXPECT_EQ(net->events[0].bytes, "a");
  EXPECT_EQ(net->events[1].bytes, "bb");
  EXPECT_EQ(net->events[1]["port"], from);
}

// ---- Destroying inside an event ----

TEST_F(NetworkTest, ASocketOrServerDestroyedInsideItsEventStopsItsReadSafely) {
  const int port = FreePort();
  const double server = CallReal("network_create_server_raw", {Num(0), Num(port), Num(2)});
  int32_t replacement = -1;
  net->react = [&](const Event& e) {
    if (e["type"] != 3) return;
    // The game frees the event's buffer and makes one of its own, which
    // takes the same id: it must survive the event.
    Buffer_Free((int32_t)e["buffer"]);
    replacement = Buffer_Create(8, BUFFER_FIXED, 1);
    EXPECT_EQ(replacement, (int32_t)e["buffer"]);
    Socket_Destroy((int32_t)e["id"]);
    Socket_Destroy((int32_t)server);
  };
  PythonPeer peer(kPeerWords + "c = socket.create_connection(('127.0.0.1', " + std::to_string(port) +
                  "))\ntime.sleep(0.2)\nc.sendall(frame(b'first') + frame(b'second'))\ntime.sleep(1)\n");
  ASSERT_TRUE(net->PollUntil([&] { return OfType(3).size() >= 1; }));
  net->PollFor(200);
  EXPECT_EQ(OfType(3).size(), 1u);
  EXPECT_NE(Buffer_Get(replacement), nullptr);
}

// ---- The table ----

TEST_F(NetworkTest, TheTableHoldsTenTwentyFourIdsAndReusesTheLowestFree) {
  for (int i = 0; i < kNetSlotCount; i++) ASSERT_EQ(CallReal("network_create_socket", {Num(0)}), i);
  EXPECT_EQ(CallReal("network_create_socket", {Num(0)}), -1);
  EXPECT_TRUE(ErrorSays("Cannot allocate any more sockets"));
  Call("network_destroy", {Num(700)});
  Call("network_destroy", {Num(300)});
  EXPECT_EQ(CallReal("network_create_socket", {Num(0)}), 300);
}

// Registering the functions (a run's start) and resetting the run state each
// destroy every socket the table holds, wherever it sits, and free its slot:
// ids start again at 0 and a server's port can be listened on again.
TEST_F(NetworkTest, StartingAndResettingARunDestroyEverySocketInTheTable) {
  struct Case {
    const char* name;
    void (*clear)();
  };
  for (const Case c : {Case{"register", Network_RegisterFunctions}, Case{"reset", Network_ResetRunState}}) {
    SCOPED_TRACE(c.name);
    const int port = FreePort();
    const double server = CallReal("network_create_server_raw", {Num(0), Num(port), Num(2)});
    ASSERT_EQ(server, 0);
    for (int i = 1; i < kNetSlotCount; i++) ASSERT_EQ(CallReal("network_create_socket", {Num(0)}), i);
    // Only a few slots in use, the last one among them.
    for (int i = 1; i < kNetSlotCount - 1; i++) {
      if (i != 1 && i != 511) Call("network_destroy", {Num(i)});
    }
    c.clear();
    for (int i = 0; i < kNetSlotCount; i++) ASSERT_FALSE(Socket_Slot(i)->inUse) << "slot " << i;
    EXPECT_EQ(CallReal("network_create_socket", {Num(0)}), 0);
    Call("network_destroy", {Num(0)});
    EXPECT_EQ(CallReal("network_create_server_raw", {Num(0), Num(port), Num(2)}), 0);
    Network_ResetRunState();
  }
}

TEST_F(NetworkTest, BuiltInsAnswerFixedValuesForBadArguments) {
  const int32_t buffer = MakeBuffer("abc");
  EXPECT_EQ(CallReal("network_create_server", {Num(0), Num(FreePort()), Num(1014)}), -1);
  EXPECT_TRUE(ErrorSays("must be less than 1014 on this platform"));
  EXPECT_EQ(CallReal("network_create_server", {Num(0), Num(FreePort()), Num(0)}), -1);
  EXPECT_TRUE(ErrorSays("cannot be less than 1"));
  EXPECT_GE(CallReal("network_create_socket", {Num(2)}), 0);
  EXPECT_TRUE(ErrorSays("Bluetooth not yet implemented"));
  EXPECT_EQ(CallReal("network_send_packet", {Num(1024), Num(buffer), Num(3)}), -1);
  EXPECT_EQ(CallReal("network_send_raw", {Num(9), Num(buffer), Num(3)}), -1);
  EXPECT_EQ(TakeError(), "");
  EXPECT_EQ(CallReal("network_send_broadcast", {Num(0), Num(9), Num(999), Num(3)}), -1);
  EXPECT_TRUE(ErrorSays("Illegal Buffer ID"));
  EXPECT_EQ(CallReal("network_set_config", {Num(7), Num(1)}), -1);
  EXPECT_TRUE(ErrorSays("network_set_config : unknown parameter"));
  // A TCP socket that has not connected has no OS socket to time out.
  const double tcp = CallReal("network_create_socket", {Num(0)});
  EXPECT_EQ(CallReal("network_set_timeout", {Num(tcp), Num(10), Num(10)}), -1);
}

// ---- Broadcast, inside a network namespace of the test's own ----

// Outside, the test runs itself again in a new network namespace whose only
// network is its loopback interface (the route of every address), where a
// broadcast cannot leave the machine; without namespaces it is skipped.
TEST_F(NetworkTest, ABroadcastGoesOutOnASocketOfItsOwnEvenForATcpId) {
  if (std::getenv("RUNNER_TEST_IN_NETNS") == nullptr) {
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "cannot make a network namespace here";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "unshare -rn env RUNNER_TEST_IN_NETNS=1 " + self +
                                " --gtest_filter=NetworkTest.ABroadcastGoesOutOnASocketOfItsOwnEvenForATcpId"
                                " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  ASSERT_EQ(std::system("ip link set lo up && ip route add default dev lo"), 0);
  PythonPeer peer(R"(
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('', 0)); s.settimeout(5)
print(s.getsockname()[1])
d, a = s.recvfrom(100)
print(d)
)");
  const int port = std::stoi(peer.Line());
  const double tcp = CallReal("network_create_socket", {Num(0)});
  const int32_t buffer = MakeBuffer("hi all");
  EXPECT_EQ(CallReal("network_send_broadcast", {Num(tcp), Num(port), Num(buffer), Num(6)}), 6);
  EXPECT_EQ(peer.Line(), "b'hi all'");
}

// ---- -networkdebug ----

TEST_F(NetworkTest, WithTheDebugDumpAFramedSendLogsItsPayload) {
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  EventRecorder::SetDebugDump(true);
  const double sock = CallReal("network_create_socket", {Num(0)});
  const int32_t buffer = MakeBuffer(std::string("ab\x01", 3) + std::string(16, 'z'));
  CallReal("network_send_packet", {Num(sock), Num(buffer), Num(19)});
  EXPECT_EQ(console.text,
            "WRI : 00000000 ::  61 62 01 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a\t a b . z z z z z z z z z z z z z\n"
            "00000010 ::  7a 7a 7a\t z z z\n");
}

}  // namespace
