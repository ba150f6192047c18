// 100,000 framed packets of 64 bytes from a client socket to a server of the
// same program over 127.0.0.1, through the network built-ins as a game calls
// them (network_create_server, network_create_socket, network_connect,
// network_send_packet) and the pass of the frame that reads the sockets and
// performs a networking event for each packet. The time runs from the first
// send until the server side has performed the data event of the last
// packet; the sender sends a batch, then the frame's pass runs, as a game
// that sends many packets in one step would. Prints the best of five runs.
// bench/network/run.sh runs the same work in LÖVE beside it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "data/ds_map.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/network_table.h"
#include "runner/wiring.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"

namespace {

constexpr int32_t kPackets = 100000;
constexpr int32_t kPayload = 64;
// Packets sent before each pass over the table; the kernel's buffers hold
// a few batches, so the sender never blocks on a server that has not read.
constexpr int32_t kBatch = 1000;

int32_t s_Received = 0;
int32_t s_OutOfOrder = 0;
int32_t s_ClientSocket = -1;

// A built-in's id, resolved once as a game's compiled code has it.
int32_t BuiltinId(const char* name) {
  int32_t id = -1;
  if (!Function_Find(name, &id)) {
    std::fprintf(stderr, "no built-in %s\n", name);
    std::exit(1);
  }
  return id;
}

double CallId(int32_t id, std::initializer_list<RValue> list) {
  std::vector<RValue> args(list);
  RValue result = RValue_MakeReal(0);
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)args.size(), args.data());
  for (RValue& a : args) RValue_Release(&a);
  const double d = result.Kind() == KIND_INT64 ? (double)result.v64 : result.val;
  RValue_Release(&result);
  return d;
}

double Call(const char* name, std::initializer_list<RValue> list) { return CallId(BuiltinId(name), list); }

RValue Num(double d) { return RValue_MakeReal(d); }
RValue Str(const char* text) {
  RValue v = RValue_MakeUndefined();
  RValue_InitString(&v, text);
  return v;
}

// The keys the event reads: constant texts, made once as a game's are.
struct EventKeys {
  RValue type, id, buffer, size;
  EventKeys() {
    for (auto [v, text] : {std::pair{&type, "type"}, {&id, "id"}, {&buffer, "buffer"}, {&size, "size"}}) {
      *v = RValue_MakeUndefined();
      RValue_InitString(v, text);
    }
  }
};

double MapNumber(CDS_Map* map, const RValue& key) {
  DsMapEntry* entry = map->Find(&key);
  return entry != nullptr && entry->value.Kind() != KIND_STRING ? entry->value.val : -1;
}

// The game's networking event: counts the packets the server's client
// socket receives and checks each is whole and in order (its first byte is
// its number's low byte).
void OnNetworkEvent(bool) {
  static const EventKeys keys;
  CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
  if (map == nullptr || (int32_t)MapNumber(map, keys.type) != NET_TYPE_DATA) return;
  if ((int32_t)MapNumber(map, keys.id) == s_ClientSocket) return;
  IBuffer* buffer = Buffer_Get((int32_t)MapNumber(map, keys.buffer));
  if (MapNumber(map, keys.size) != kPayload || buffer == nullptr ||
      ((const uint8_t*)buffer->data)[0] != (uint8_t)(s_Received & 0xFF))
    s_OutOfOrder++;
  s_Received++;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run: a fresh server and client; the seconds until all packets came,
// or a negative number when they did not within 30 s.
double Once() {
  Network_ResetRunState();
  g_NetworkSettings.bindAddress = 0x7F000001u;
  Network_SetEventPerformer(&OnNetworkEvent);
  int32_t server = -1, port = 0;
  for (port = 47311; port < 47411 && server < 0; port++) server = (int32_t)Call("network_create_server", {Num(0), Num(port), Num(4)});
  port--;
  if (server < 0) return -1;
  s_ClientSocket = (int32_t)Call("network_create_socket", {Num(0)});
  if (s_ClientSocket < 0 || Call("network_connect", {Num(s_ClientSocket), Str("127.0.0.1"), Num(port)}) < 0) return -1;
  // The server's connect event comes in the first pass.
  Network_PollSockets();
  const int32_t buffer = Buffer_Create(kPayload, BUFFER_FIXED, 1);
  auto* bytes = (uint8_t*)Buffer_Get(buffer)->data;
  std::memset(bytes, 0x5A, kPayload);
  s_Received = s_OutOfOrder = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = start + std::chrono::seconds(30);
  int32_t sent = 0;
  const int32_t sendPacket = BuiltinId("network_send_packet");
  while (s_Received < kPackets && std::chrono::steady_clock::now() < limit) {
    for (int32_t i = 0; i < kBatch && sent < kPackets; i++, sent++) {
      bytes[0] = (uint8_t)(sent & 0xFF);
      if (CallId(sendPacket, {Num(s_ClientSocket), Num(buffer), Num(kPayload)}) < 0) {
        std::fprintf(stderr, "a send failed\n");
        return -1;
      }
    }
    Network_PollSockets();
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  Buffer_Free(buffer);
  Network_ResetRunState();
  if (s_Received < kPackets || s_OutOfOrder != 0) {
    std::fprintf(stderr, "received %d of %d packets, %d damaged or out of order\n", s_Received, kPackets, s_OutOfOrder);
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  // The connection notices of the debug console are not part of the output.
  static DummyConsole quiet;
  g_DebugConsole = &quiet;
  Network_RegisterFunctions();
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  double best = 1e9;
  for (int i = 0; i < runs; i++) {
    const double s = Once();
    if (s < 0) return 1;
    best = std::min(best, s);
  }
  std::printf("ours: %d packets of %d bytes received in %.4f s (best of %d)\n", kPackets, kPayload, best, runs);
  return 0;
}
