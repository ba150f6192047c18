// Reliable datagrams against Python peers on the loopback address: a lossy
// relay that drops the first copy of every packet and doubles every resend,
// a sender of hand-made packets (CRC-32 worked out by zlib), and a silent
// receiver that counts what reaches it.
#include <algorithm>
#include <optional>

#include "network_fixture.h"

namespace {

using nettest::Event;
using nettest::EventRecorder;
using nettest::PythonPeer;

// The packet of the reliable layer as a peer in another language builds it:
// the CRC register starts at all ones and is not inverted at the end, which
// is zlib's CRC-32 with its final inversion undone.
const std::string kPacket = R"(
def packet(kind, number, payload):
    body = struct.pack('<B3xI', kind, number) + payload
    return struct.pack('<I', zlib.crc32(body) ^ 0xFFFFFFFF) + body
)";

class ReliableUdpTest : public NetworkFixture {
 protected:
  static int32_t MakeBuffer(const std::string& bytes) {
    const int32_t id = Buffer_Create((int32_t)bytes.size(), BUFFER_FIXED, 1);
    std::memcpy(Buffer_Get(id)->data, bytes.data(), bytes.size());
    return id;
  }
  double ReliableSocket(int port) {
    const double id = CallReal("network_create_socket_ext", {Num(1), Num(port)});
    EXPECT_GE(id, 0);
    CallReal("network_set_config", {Num(2), Num(id)});
    return id;
  }
};

TEST_F(ReliableUdpTest, EveryPacketArrivesExactlyOnceThroughALossyRelay) {
  EventRecorder::SetReliableTimes(0.05, 0.02);
  const int portA = FreePort(true), portB = FreePort(true);
  const double a = ReliableSocket(portA);
  const double b = ReliableSocket(portB);
  PythonPeer relay("B = " + std::to_string(portB) + R"(
r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); r.bind(('127.0.0.1', 0))
print(r.getsockname()[1])
r.settimeout(0.2)
seen = set(); a = None; dropped = doubled = 0
end = time.time() + 6
while time.time() < end:
    try:
        d, src = r.recvfrom(70000)
    except socket.timeout:
        continue
    if src[1] == B:
        if a: r.sendto(d, a)
        continue
    a = src
    if d not in seen:
        seen.add(d); dropped += 1
        continue
    r.sendto(d, ('127.0.0.1', B)); r.sendto(d, ('127.0.0.1', B)); doubled += 1
print(dropped, doubled)
)");
  const int relayPort = std::stoi(relay.Line());
  for (int i = 0; i < 20; i++) {
    const int32_t buffer = MakeBuffer("m" + std::to_string(i));
    const std::string expectLength = std::to_string(i < 10 ? 2 : 3);
    EXPECT_EQ(CallReal("network_send_udp", {Num(a), Str("127.0.0.1"), Num(relayPort), Num(buffer), Num(i < 10 ? 2 : 3)}),
              std::stod(expectLength));
    Buffer_Free(buffer);
  }
  std::vector<std::string> got;
  net->react = [&](const Event& e) {
    if (e["id"] == b) got.push_back(e.bytes);
  };
  ASSERT_TRUE(net->PollUntil([&] { return got.size() >= 20; }, 8000)) << got.size();
  net->PollFor(300);  // late doubled resends must not show up again
  std::sort(got.begin(), got.end());
  std::vector<std::string> want;
  for (int i = 0; i < 20; i++) want.push_back("m" + std::to_string(i));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(ReliableUdpTest, DamagedForeignAndRepeatedPacketsAreDroppedAndTheRestAcknowledged) {
  EventRecorder::SetReliableTimes(3.0, 0.05);
  const int port = FreePort(true);
  const double b = ReliableSocket(port);
  PythonPeer peer(kPacket + "B = ('127.0.0.1', " + std::to_string(port) + R"()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); s.settimeout(5)
good = packet(1, 7, b'x')
bad = bytearray(packet(1, 8, b'bad')); bad[-1] ^= 1
s.sendto(good, B); s.sendto(good, B); s.sendto(bytes(bad), B)
s.sendto(struct.pack('<III', 0x7E4E5401, 12, 3) + b'abc', B)
s.sendto(b'\x01\x02', B)
d, _ = s.recvfrom(70000)
crc, kind, number = struct.unpack('<IB3xI', d[:12])
print('ack', kind, crc == zlib.crc32(d[4:]) ^ 0xFFFFFFFF, list(struct.unpack('<%dI' % ((len(d) - 12) // 4), d[12:])))
)");
  ASSERT_TRUE(net->WaitEvents(1));
  net->PollFor(400);
  ASSERT_EQ(net->events.size(), 1u);
  EXPECT_EQ(net->events[0]["id"], b);
  EXPECT_EQ(net->events[0].bytes, "x");
  EXPECT_EQ(peer.Line(), "ack 2 True [7]");
}

TEST_F(ReliableUdpTest, AFullBatchOfAcknowledgementsGoesOutAtOnceAndNoneIsLost) {
  // The ack timer is far away: only a full batch makes acks go out.
  EventRecorder::SetReliableTimes(30.0, 30.0);
  const int port = FreePort(true);
  ReliableSocket(port);
  PythonPeer peer(kPacket + "B = ('127.0.0.1', " + std::to_string(port) + R"()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); s.settimeout(5)
for n in range(1, 301):
    s.sendto(packet(1, n, b'p'), B)
    if n % 50 == 0: time.sleep(0.05)
acked = []
while True:
    try:
        d, _ = s.recvfrom(70000)
    except socket.timeout:
        break
    if d[4] == 2: acked += list(struct.unpack('<%dI' % ((len(d) - 12) // 4), d[12:]))
    if len(acked) >= 254: break
print(len(acked), acked == list(range(1, 255)))
)");
  ASSERT_TRUE(net->WaitEvents(300, 8000)) << net->events.size();
  EXPECT_EQ(peer.Line(), "254 True");
}

TEST_F(ReliableUdpTest, ADestroyedSocketsPacketsNeverGoOutFromItsSuccessor) {
  EventRecorder::SetReliableTimes(0.05, 1.0);
  PythonPeer sink(R"(
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); s.settimeout(0.2)
print(s.getsockname()[1])
sizes = []
end = time.time() + 1.5
while time.time() < end:
    try:
        d, _ = s.recvfrom(70000); sizes.append(len(d))
    except socket.timeout:
        pass
print(sizes)
)");
  const int port = std::stoi(sink.Line());
  const double a = ReliableSocket(FreePort(true));
  const int32_t buffer = MakeBuffer(std::string(100, 'p'));
  // The payload count comes back; the datagram carries 12 bytes more.
  EXPECT_EQ(CallReal("network_send_udp", {Num(a), Str("127.0.0.1"), Num(port), Num(buffer), Num(100)}), 100);
  Call("network_destroy", {Num(a)});
  EXPECT_EQ(CallReal("network_create_socket", {Num(1)}), a);
  net->PollFor(600);
  EXPECT_EQ(sink.Line(), "[112]");
}

}  // namespace
