// The asynchronous pass of the game step: maps posted from another thread
// reach the instances through async_load, in posting order, each map living
// exactly as long as its event; events 66 and 68 are not performed here; the
// data-structure lock is free while event code runs; transfers in progress
// report once per pass.
#include <chrono>
#include <future>
#include <thread>

#include "data/ds_services.h"
#include "io/async_requests.h"
#include "io/ds_value_access.h"
#include "step_world.h"

namespace {

using steptest::Lines;

constexpr uint32_t kOther = 7;

// Records "<number>:<n key of async_load>:<lock free>" for the event being run.
void T_Async(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  result = RValue_MakeReal(0);
  double n = -1;
  if (CDS_Map* map = DsMap_Get(g_AsyncLoadMap)) {
    RValue key = RValue_MakeUndefined();
    RValue_InitString(&key, "n");
    if (DsMapEntry* e = map->Find(&key)) n = e->value.val;
    RValue_Release(&key);
  }
  // Another thread must be able to build a map while event code runs.
  auto other = std::async(std::launch::async, [] { return DsMap_CreateFromPairs(0); });
  bool free = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  DsMap_Destroy(other.get());
  char line[64];
  std::snprintf(line, sizeof line, "%d:%g:%s:%d", g_EventNumber, n, free ? "free" : "held", self ? self->i_id : -1);
  Lines().push_back(line);
}

class AsyncEventsTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    // The run reset of the previous test empties the registry.
    static const BuiltinDef kAsyncBuiltins[] = {{"t_async", T_Async, 0, 0}};
    harness::RegisterFunctions(kAsyncBuiltins);
  }
  void TearDown() override {
    AsyncRequests_Deliver(nullptr);  // nothing left for the next test
    StepWorld::TearDown();
  }
  void StartRoomWith(const std::vector<int32_t>& numbers) {
    std::vector<Ev> events;
    for (int32_t number : numbers) events.push_back({kOther, number, "call.i t_async, 0\npopz.v\n"});
    Object("obj_listener", events);
    tools::RoomDef room;
    room.name = "rm";
    room.speed = 30;
    tools::RoomInstanceDef inst;
    inst.object = "obj_listener";
    room.instances.push_back(inst);
    builder.add_room(room);
    builder.general().room_order = {0};
    Load();
    Start();
    Lines().clear();
  }
  static int32_t MapWithN(double n) { return DsMap_CreateFromPairs(1, "n", n, (const char*)nullptr); }
  static int32_t LiveMaps() {
    int32_t live = 0;
    for (int32_t i = 0; i < g_DsMaps.count; ++i) live += g_DsMaps.slots[i] != nullptr;
    return live;
  }
};

TEST_F(AsyncEventsTest, MapsPostedByAWorkerArriveInOrderThroughAsyncLoad) {
  StartRoomWith({63, 72, 75, 68});
  int32_t mapsBefore = LiveMaps();
  std::thread worker([] {
    AsyncEvent_PostMap(MapWithN(1), 72);
    AsyncEvent_PostMap(MapWithN(2), 68);  // networking: its own loop, not this pass
    AsyncEvent_PostMap(MapWithN(3), 75);
    AsyncEvent_PostMap(MapWithN(4), 63);
  });
  worker.join();
  EXPECT_EQ(g_AsyncLoadMap, -1);
  Run_GameStep();
  int32_t id = g_CurrentRoom->activeInstances.head->i_id;
  std::string self = ":" + std::to_string(id);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"72:1:free" + self, "75:3:free" + self, "63:4:free" + self}));
  EXPECT_EQ(g_AsyncLoadMap, -1);
  EXPECT_EQ(LiveMaps(), mapsBefore);  // every event map destroyed, the one of 68 too
  EXPECT_EQ(g_AsyncRequests, nullptr);
  EXPECT_TRUE(errors.empty());
}

TEST_F(AsyncEventsTest, ATransferInProgressReportsOncePerPassAndFinishedOnesOnce) {
  StartRoomWith({62, 72});
  // A transfer that is receiving, linked at the head, ahead of finished posts.
  struct Transfer : HTTP_REQ_CONTEXT {
    Transfer()
        : HTTP_REQ_CONTEXT("http://example.invalid/a", 0,
                           [](HTTP_REQ_CONTEXT*, void*, int32_t* map) {
                             *map = MapWithN(99);
                             return 62;
                           },
                           nullptr, nullptr, false) {}
  };
  AsyncEvent_PostMap(MapWithN(1), 72);
  AsyncEvent_PostMap(MapWithN(2), 72);
  Transfer* transfer = new Transfer();
  transfer->state = REQ_STATE_RECEIVING;
  transfer->received = 10;

  Run_GameStep();
  Run_GameStep();
  // The progress map has no "n": -1. One per pass, never repeated within it.
  EXPECT_EQ(Lines().size(), 4u);
  EXPECT_EQ(Lines()[0].substr(0, 5), "62:-1");
  EXPECT_EQ(Lines()[1].substr(0, 4), "72:1");
  EXPECT_EQ(Lines()[2].substr(0, 4), "72:2");
  EXPECT_EQ(Lines()[3].substr(0, 5), "62:-1");
  transfer->state = REQ_STATE_DONE;
  Lines().clear();
  Run_GameStep();
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].substr(0, 5), "62:99");
  EXPECT_EQ(g_AsyncRequests, nullptr);
}

TEST_F(AsyncEventsTest, ManyFinishedRecordsAreDeliveredInOneWalk) {
  StartRoomWith({});
  int32_t mapsBefore = LiveMaps();
  int delivered = 0;
  static int* counter;
  counter = &delivered;
  for (int i = 0; i < 5000; ++i) AsyncEvent_PostMap(MapWithN(i), 72);
  AsyncRequests_Deliver([](int32_t) { ++*counter; });
  EXPECT_EQ(delivered, 5000);
  EXPECT_EQ(LiveMaps(), mapsBefore);
}

}  // namespace
