// The start-up wiring: Runner_WireServices fills every row of the wiring
// table, and the game model's collector roots keep what they hold.
#include "runner/wiring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/hash.h"
#include "game/instance.h"
#include "game/room_instances.h"
#include "runner/room_loader.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/script_instance.h"
#include "world/room_services.h"
#include "run_settings_builder.h"
#include "run_tables.h"
#include "wiring_rows.h"

namespace {

// Every row of the table is emptied, reads as empty, and reads as filled
// after the wiring; wiring again changes nothing. A row this test cannot
// empty, or an emptier for a row the table lost, fails too.
TEST(Wiring, FillsEveryRowOfTheTable) {
  const auto& emptiers = harness::WiringEmptiers();
  std::set<std::string> names;
  for (const WiringRow& row : Runner_WiringTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " appears twice";
    EXPECT_TRUE(emptiers.count(row.name)) << row.name << " has no emptier (wiring_rows.h)";
  }
  for (const auto& [name, empty] : emptiers) EXPECT_TRUE(names.count(name)) << name << " is not in the table";

  for (const WiringRow& row : Runner_WiringTable()) {
    if (auto found = emptiers.find(row.name); found != emptiers.end()) found->second();
  }
  for (const WiringRow& row : Runner_WiringTable()) {
    EXPECT_FALSE(row.isFilled()) << row.name << " stays filled when emptied";
  }
  Runner_WireServices();
  for (const WiringRow& row : Runner_WiringTable()) EXPECT_TRUE(row.isFilled()) << row.name;
  Runner_WireServices();
  for (const WiringRow& row : Runner_WiringTable()) EXPECT_TRUE(row.isFilled()) << row.name;
}

// The collector roots of the game model: the instances of the room in play,
// the carried persistent instances and those of a kept room each keep the
// objects they hold.
TEST(Wiring, GameModelRootsKeepWhatInstancesHold) {
  CRC32_Init();
  harness::RunSettings settings;
  settings.Collector(true);
  CRoom current;
  CRoom kept;
  settings.CurrentRoom(&current);
  harness::SetRunRooms({&current, &kept});

  auto* inRoom = new CInstance(0, 0, 100001, -1, false);
  auto* inKeptRoom = new CInstance(0, 0, 100002, -1, false);
  auto* carried = new CInstance(0, 0, 100003, -1, false);
  InstanceChain_Append(&current.activeInstances, inRoom);
  InstanceChain_Append(&kept.activeInstances, inKeptRoom);
  harness::SetPersistentCarry({carried});

  std::vector<KvObjectBase*> held;
  for (CInstance* instance : {inRoom, inKeptRoom, carried}) {
    KvObjectBase* object = KvObjectBase_Alloc(2, KIND_UNSET, true);
    instance->AddObject("held", object, FLAGS_NEW_VARIABLE);
    held.push_back(object);
  }
  VM_CollectGarbage(nullptr);
  const char* names[] = {"room in play", "kept room", "persistent carry"};
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(g_GlobalObjectTable[held[i]->tableIndex], held[i]) << names[i];
  }

  InstanceChain_Unlink(&current.activeInstances, inRoom);
  InstanceChain_Unlink(&kept.activeInstances, inKeptRoom);
  harness::SetPersistentCarry({});
  harness::SetRunRooms({});
  settings.CurrentRoom(nullptr);
  for (CInstance* instance : {inRoom, inKeptRoom, carried}) KvObjectBase_Free(instance);
  VM_CollectGarbage(nullptr);
  KvObjectBase_FreePool();
}

}  // namespace
