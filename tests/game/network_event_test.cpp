// The networking event reaches the game's instances: a datagram between two
// of the game's own sockets on the loopback address is performed as other
// event 68 on every instance whose object has it, with async_load set to the
// event's map during the event only.
#include <chrono>
#include <thread>

#include "builtin_call.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/network_table.h"
#include "network_peer.h"
#include "step_world.h"

namespace {

using steptest::Lines;

// Records "<type>:<size>:<self id>" from async_load.
void T_Net(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  result = RValue_MakeReal(0);
  double type = -1, size = -1;
  // A missing map or key leaves that number at -1, so a record such as "-1:-1:<id>" shows that the
  // event ran without its map, not that it carried wrong values.
  if (CDS_Map* map = DsMap_Get(g_AsyncLoadMap)) {
    for (auto [key, out] : {std::pair<const char*, double*>{"type", &type}, {"size", &size}}) {
      RValue k = RValue_MakeUndefined();
      RValue_InitString(&k, key);
      if (DsMapEntry* e = map->Find(&k)) *out = e->value.val;
      RValue_Release(&k);
    }
  }
  Lines().push_back(std::to_string((int)type) + ":" + std::to_string((int)size) + ":" +
                    std::to_string(self ? self->i_id : -1));
}

class NetworkEventTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    static const BuiltinDef kNetBuiltins[] = {{"t_net", T_Net, 0, 0}};
    harness::RegisterFunctions(kNetBuiltins);
    Network_RegisterFunctions();
  }
};

TEST_F(NetworkEventTest, ADatagramIsPerformedAsEventSixtyEightOnEveryListener) {
  constexpr uint32_t kOther = 7;
  Object("obj_net", {{kOther, 68, "call.i t_net, 0\npopz.v\n"}});
  Object("obj_quiet", {});
  // The quiet instance stands between two listeners, so the event has to pass over it and still
  // reach the second one.
  Room("rm", {"obj_net", "obj_quiet", "obj_net"});
  builder.general().room_order = {0};
  Load();
  Start();
  Lines().clear();

  nettest::LoopbackBinding loopback;
  // Binding to port 0 lets the system pick a free port; the Python socket is gone once the script
  // has ended, so the receiver can take the port itself.
  const int port = std::stoi(oracle::RunPythonText(
      "import socket\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\ns.bind(('127.0.0.1',0))\n"
      "print(s.getsockname()[1])"));
  const double receiver = builtincall::Number("network_create_socket_ext", {1.0, (double)port});
  const double sender = builtincall::Number("network_create_socket", {1.0});
  ASSERT_GE(receiver, 0);
  const int32_t buffer = Buffer_Create(5, BUFFER_FIXED, 1);
  std::memcpy(Buffer_Get(buffer)->data, "hello", 5);
  // The call returns 17 while the event reports 5, the size of the payload: the two numbers are
  // not meant to agree.
  EXPECT_EQ(builtincall::Number("network_send_udp",
                                {sender, std::string("127.0.0.1"), (double)port, (double)buffer, 5.0}),
            17);
  // Delivery is not immediate, so the sockets are polled until both records are in or five seconds
  // have passed; steady_clock keeps a change of the wall clock out of the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Lines().size() < 2 && std::chrono::steady_clock::now() < end) {
    Network_PollSockets();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(Lines().size(), 2u);
  std::vector<int32_t> listeners;
  // Object 0 is obj_net. The ids are gathered in the order of the room's active list, and the
  // records must come in that same order.
  for (CInstance* i = g_CurrentRoom->activeInstances.head; i != nullptr; i = i->roomListNext)
    if (i->i_objindex == 0) listeners.push_back(i->i_id);
  ASSERT_EQ(listeners.size(), 2u);
  EXPECT_EQ(Lines()[0], "3:5:" + std::to_string(listeners[0]));
  EXPECT_EQ(Lines()[1], "3:5:" + std::to_string(listeners[1]));
  EXPECT_EQ(g_AsyncLoadMap, -1);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
