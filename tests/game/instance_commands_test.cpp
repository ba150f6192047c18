// The instance and room commands, called from event code of a small game:
// creation (plain, at a depth, on a layer) with its create event, destroy
// with and without events, change of object, the commands at a point, the
// room requests and their errors, the screen save without a screen, and the
// archive extraction against archives made by Python's zipfile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "python_oracle.h"
#include "sprite_fixture.h"
#include "run_harness.h"
#include "game/event_passes.h"
#include "game/instance_commands.h"
#include "step_world.h"

namespace {

using Lines = std::vector<std::string>;
using steptest::Rec;
using steptest::RecId;

constexpr uint32_t kCreate = 0, kDestroy = 1, kStep = 3, kOther = 7, kCleanUp = 12;

// What t_cmd(kind, a, b, c, d) does; its result is the id of the instance a
// creation returned (-1 for none) or the command's own result.
enum Cmd : int {
  kCreateAt = 0,       // object a at (b, c)
  kCreateDepth = 1,    // object a at (b, c), depth d
  kCreateLayer = 2,    // object a at (b, c) on layer id d
  kCreateNamed = 3,    // object a at (b, c) on the layer named "lyr_top"
  kDestroySelf = 4,
  kDestroyQuiet = 5,   // without the destroy event
  kChangeSelf = 6,     // into object a, events when b
  kDestroyAt = 7,      // at (a, b)
  kChangeAt = 8,       // at (a, b) into object c, events when d
  kGoto = 9,           // room a
  kNext = 10,
  kPrevious = 11,
  kRestartRoom = 12,
  kEndGame = 13,
  kRestartGame = 14,
};

void T_Cmd(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  int v[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < argc && i < 5; ++i) v[i] = (int)RValue_ToReal(&args[i]);
  CInstance* made = nullptr;
  double answer = 0;
  switch (v[0]) {
    case kCreateAt: made = Command_CreateInstance(v[1], (float)v[2], (float)v[3]); break;
    case kCreateDepth: made = Command_CreateInstanceDepth(v[1], (float)v[2], (float)v[3], v[4]); break;
    case kCreateLayer: made = Command_CreateInstanceOnLayer(v[1], (float)v[2], (float)v[3], v[4]); break;
    case kCreateNamed: made = Command_CreateInstanceOnNamedLayer(v[1], (float)v[2], (float)v[3], "lyr_top"); break;
    case kDestroySelf: Command_DestroyInstance(self); break;
    case kDestroyQuiet: Command_DestroyInstanceNoEvents(self); break;
    case kChangeSelf: Command_ChangeInstance(self, v[1], v[2] != 0); break;
    case kDestroyAt: Command_DestroyAtPosition((float)v[1], (float)v[2]); break;
    case kChangeAt: Command_ChangeAtPosition((float)v[1], (float)v[2], v[3], v[4] != 0); break;
    case kGoto: answer = Command_GotoRoom(v[1]) ? 1 : 0; break;
    case kNext: Command_NextRoom(); break;
    case kPrevious: Command_PreviousRoom(); break;
    case kRestartRoom: Command_RestartRoom(); break;
    case kEndGame: Command_EndGame(); break;
    case kRestartGame: Command_RestartGame(); break;
  }
  if (v[0] <= kCreateNamed) answer = made != nullptr ? made->i_id : -1;
  result = RValue_MakeReal(answer);
}

// t_recnum(tag, value) records "tag=value" with the value as a whole number.
void T_RecNum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* tag = RValue_GetStringPointer(&args[0]);
  steptest::Lines().push_back(std::string(tag != nullptr ? tag : "?") + "=" +
                              std::to_string((long long)RValue_ToReal(&args[1])));
  result = RValue_MakeReal(0);
}

const BuiltinDef kCommandBuiltins[] = {{"t_cmd", T_Cmd, 1, 5}, {"t_recnum", T_RecNum, 2, 2}};

// Assembly of t_cmd(kind, args...) whose result is recorded as "tag=<result>"
// when a tag is given.
std::string CallCmd(int kind, std::vector<int> args = {}, const std::string& tag = "") {
  std::string code;
  for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
  code += "push.i.e " + std::to_string(kind) + "\nconv.i.v\ncall.i t_cmd, " + std::to_string(args.size() + 1) + "\n";
  if (tag.empty()) return code + "popz.v\n";
  return code + "push.s \"" + tag + "\"\nconv.s.v\ncall.i t_recnum, 2\npopz.v\n";
}

class InstanceCommandTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    harness::RegisterFunctions(kCommandBuiltins);
    steptest::SetBoxSprite(0, 10);
  }
  void TearDown() override {
    StepWorld::TearDown();
    Sprite_Reset();
  }

  // One room (index 0) holding instances of the objects at the given spots.
  void RoomWith(const std::vector<std::tuple<std::string, int, int>>& instances, int rooms = 1) {
    for (int r = 0; r < rooms; ++r) {
      tools::RoomDef room;
      room.name = "rm_" + std::to_string(r);
      for (const auto& [object, x, y] : instances) {
        if (r != 0) break;
        tools::RoomInstanceDef inst;
        inst.x = x;
        inst.y = y;
        inst.object = object;
        room.instances.push_back(inst);
      }
      builder.add_room(room);
      builder.general().room_order.push_back(r);
    }
    Load();
    Start();
  }

  std::vector<int32_t> RoomObjects() {
    std::vector<int32_t> out;
    for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext)
      if (!p->i_marked) out.push_back(p->i_objindex);
    return out;
  }
};

TEST_F(InstanceCommandTest, CreationRunsTheCreateEventBeforeReturningAndHonoursTheDepth) {
  Object("obj_made", {{kCreate, 0, RecId("made create")}}, false, -1, 10);  // object 0
  Object("obj_maker", {{kStep, 0,
                         CallCmd(kCreateAt, {0, 5, 6}, "plain") + CallCmd(kCreateDepth, {0, 7, 8, -20}, "deep") +
                             CallCmd(kCreateAt, {42, 0, 0}, "missing")}});  // object 1
  RoomWith({{"obj_maker", 0, 0}});
  TakeLines();
  Run_GameStep();
  EXPECT_EQ(TakeLines(),
            (Lines{"made create:101001:5", "plain=101001", "made create:101002:7", "deep=101002", "missing=-1"}));
  // Depth order from the head: the requested depth -20 first, the maker at
  // 0, the object's own depth 10 last.
  ASSERT_EQ(g_CurrentRoom->activeInstances.head->i_id, 101002);
  EXPECT_EQ(g_CurrentRoom->activeInstances.head->i_depth, -20.0f);
  EXPECT_EQ(g_CurrentRoom->activeInstances.tail->i_id, 101001);
  EXPECT_EQ(Instance_GetById(101001)->createDone, 1);
  EXPECT_NE(capture_.Reports().find("Creating instance for non-existing object: 42"), std::string::npos);
}

TEST_F(InstanceCommandTest, AnInstanceDestroyedInItsCreateEventIsReturnedAndItsEventsRunOnce) {
  // The made instance destroys itself twice in its create event: its destroy
  // and clean-up events run once and it is counted once.
  Object("obj_doomed", {{kCreate, 0, CallCmd(kDestroySelf) + CallCmd(kDestroySelf)},
                     {kDestroy, 0, Rec("doomed destroy")},
                     {kCleanUp, 0, Rec("doomed clean up")}});
  Object("obj_maker", {{kStep, 0, CallCmd(kCreateAt, {0, 1, 1}, "made")}});
  RoomWith({{"obj_maker", 0, 0}});
  TakeLines();
  counters_.PendingDestroy(0);
  HandleStep(0);
  EXPECT_EQ(TakeLines(), (Lines{"doomed destroy", "doomed clean up", "made=101001"}));
  ASSERT_NE(Instance_GetById(101001), nullptr);
  EXPECT_TRUE(Instance_GetById(101001)->i_marked);
  EXPECT_EQ(g_InstancesPendingDestroy, 1);
}

TEST_F(InstanceCommandTest, DestroyWithoutEventsRunsOnlyTheCleanUp) {
  Object("obj_quiet", {{kStep, 0, CallCmd(kDestroyQuiet)},
                    {kDestroy, 0, Rec("destroy")},
                    {kCleanUp, 0, Rec("clean up")}});
  RoomWith({{"obj_quiet", 0, 0}});
  TakeLines();
  Run_GameStep();
  EXPECT_EQ(TakeLines(), (Lines{"clean up"}));
  EXPECT_EQ(g_CurrentRoom->activeInstances.count, 0);
}

struct ChangeCase {
  const char* name;
  int into;
  int events;
  Lines expected;
  int32_t object;  // the object afterwards
};

class ObjectChangeTest : public InstanceCommandTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ObjectChangeTest, TheOldEndAndTheNewCreateRunOnlyWithEvents) {
  const ChangeCase& c = GetParam();
  Object("obj_a", {{kStep, 0, CallCmd(kChangeSelf, {c.into, c.events})},
                {kDestroy, 0, Rec("A destroy")},
                {kCleanUp, 0, Rec("A clean up")}});
  Object("obj_b", {{kCreate, 0, Rec("B create")}, {kStep, 2, Rec("B end step")}});
  RoomWith({{"obj_a", 0, 0}});
  TakeLines();
  Run_GameStep();
  EXPECT_EQ(TakeLines(), c.expected);
  // After the pass the object lists follow the change.
  EXPECT_EQ(RoomObjects(), std::vector<int32_t>{c.object});
  ASSERT_NE(Object_Get(c.object)->instances.head, nullptr);
  EXPECT_EQ(Object_Get(c.object)->instances.head->value->i_objindex, c.object);
  if (c.object != 0) {
    EXPECT_EQ(Object_Get(0)->instances.head, nullptr);
  }
  if (c.into == 77) {
    EXPECT_NE(capture_.Reports().find("Asking to change into non-existing object: 77"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectChangeTest,
    testing::Values(ChangeCase{"WithEvents", 1, 1, {"A destroy", "A clean up", "B create", "B end step"}, 1},
                    ChangeCase{"WithoutEvents", 1, 0, {"B end step"}, 1},
                    ChangeCase{"IntoItsOwnObject", 0, 1, {}, 0},
                    ChangeCase{"IntoAMissingObject", 77, 1, {}, 0}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(InstanceCommandTest, CommandsAtAPointReachOnlyTheInstancesThatHoldIt) {
  // Three 10 x 10 instances at x 0, 5 and 30: the point (7, 3) lies in the
  // first two.
  Object("obj_box", {{kDestroy, 0, RecId("box destroy")}, {kCleanUp, 0, RecId("box clean up")}}, false, 0);
  Object("obj_other", {{kCreate, 0, RecId("other create")}}, false, 0);
  Object("obj_caller", {});
  RoomWith({{"obj_box", 0, 0}, {"obj_box", 5, 0}, {"obj_box", 30, 0}, {"obj_caller", 100, 100}});
  TakeLines();
  CInstance* caller = g_CurrentRoom->activeInstances.tail;

  RValue result = RValue_MakeReal(0);
  RValue args[5] = {RValue_MakeReal(kChangeAt), RValue_MakeReal(7), RValue_MakeReal(3), RValue_MakeReal(1),
                    RValue_MakeReal(1)};
  T_Cmd(result, caller, caller, 5, args);
  EXPECT_EQ(TakeLines(), (Lines{"box destroy:100001:0", "box clean up:100001:0", "other create:100001:0",
                                "box destroy:100002:5", "box clean up:100002:5", "other create:100002:5"}));
  UpdateActiveLists();

  args[0] = RValue_MakeReal(kDestroyAt);
  args[1] = RValue_MakeReal(35);
  T_Cmd(result, caller, caller, 3, args);
  T_Cmd(result, caller, caller, 3, args);  // already destroyed: nothing more
  EXPECT_EQ(TakeLines(), (Lines{"box destroy:100003:30", "box clean up:100003:30"}));
  EXPECT_EQ(g_InstancesPendingDestroy, 1);

  args[0] = RValue_MakeReal(kChangeAt);
  args[3] = RValue_MakeReal(55);
  T_Cmd(result, caller, caller, 5, args);
  EXPECT_NE(capture_.Reports().find("Asking to change into non-existing object: 55"), std::string::npos);
}

TEST_F(InstanceCommandTest, LayerFormsUseTheRoomsLayersAndReportMissingOnes) {
  Object("obj_made", {{kCreate, 0, RecId("made create")}});
  Object("obj_maker",
         {{kStep, 0, CallCmd(kCreateLayer, {0, 1, 2, 5}, "by id") + CallCmd(kCreateNamed, {0, 3, 4}, "by name")}});
  RoomWith({{"obj_maker", 0, 0}});
  TakeLines();
  Run_GameStep();
  // The missing name is fatal: the event's code ends there.
  EXPECT_EQ(TakeLines(), (Lines{"by id=-1"}));
  EXPECT_NE(capture_.Reports().find("Specified layer does not exist"), std::string::npos);
  EXPECT_EQ(errors, (std::vector<std::string>{"instance_create_layer :: specified layer \"lyr_top\" does not exist"}));

  // A layer of id 5 named "LYR_TOP" at depth 300.
  settings_.PackageV2().LastLayerId(4);
  CLayer* top = Layer_Create(g_CurrentRoom, 300, "LYR_TOP");
  ASSERT_EQ(top->id, 5);
  errors.clear();
  Run_GameStep();
  EXPECT_EQ(TakeLines(), (Lines{"made create:101001:1", "by id=101001", "made create:101002:3", "by name=101002"}));
  EXPECT_TRUE(errors.empty());
  for (int32_t id : {101001, 101002}) {
    CInstance* made = Instance_GetById(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_depth, 300.0f);
    EXPECT_EQ(made->layerId, 5);
    EXPECT_EQ(made->onLayer, 1);
  }
  EXPECT_EQ(g_CurrentRoom->activeInstances.tail->i_depth, 300.0f);
}

TEST_F(InstanceCommandTest, RoomRequestsWaitForTheEndOfThePassAndCheckTheRoomOrder) {
  struct Case {
    const char* name;
    int room;  // where the request is made
    std::vector<int> call;
    int32_t request;
    const char* error;  // a fatal report, or null
  };
  const Case cases[] = {
      {"goto", 0, {kGoto, 2}, 2, nullptr},
      {"goto a missing room", 0, {kGoto, 9}, RoomRequest_Abort, "Unexisting room number: 9"},
      {"next", 1, {kNext}, 2, nullptr},
      {"next after the last", 2, {kNext}, RoomRequest_Abort, "Moving to next room after the last room."},
      {"previous", 1, {kPrevious}, 0, nullptr},
      {"previous before the first", 0, {kPrevious}, RoomRequest_Abort,
       "Moving to previous room before the first room."},
      {"restart the room", 1, {kRestartRoom}, 1, nullptr},
      {"end the game", 1, {kEndGame}, RoomRequest_EndGame, nullptr},
      {"restart the game", 1, {kRestartGame}, RoomRequest_Restart, nullptr},
  };
  Object("obj_caller", {});
  RoomWith({{"obj_caller", 0, 0}}, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ClearErrors();
    settings_.RoomRequest(RoomRequest_None);
    Room_Switch(c.room);
    settings_.Transition(7);
    RValue result = RValue_MakeReal(0);
    std::vector<RValue> args;
    for (int v : c.call) args.push_back(RValue_MakeReal(v));
    T_Cmd(result, nullptr, nullptr, (int)args.size(), args.data());
    EXPECT_EQ(g_NewRoom, c.request);
    EXPECT_EQ(CurrentRoom(), c.room);  // nothing switches at once
    if (c.call[0] == kGoto) {
      EXPECT_EQ(result.val, c.error == nullptr ? 1.0 : 0.0);
      EXPECT_EQ(g_TransitionKind, 0);
    }
    // A fatal error: the running code ends there.
    EXPECT_EQ(errors, c.error != nullptr ? Lines{c.error} : Lines{});
    errors.clear();
  }
  settings_.RoomRequest(RoomRequest_None);
  harness::ClearErrors();
}

TEST_F(InstanceCommandTest, ARoomRequestFromAStepEventIsActedOnAfterTheStep) {
  Object("obj_walker", {{kStep, 0, CallCmd(kNext) + Rec("after the request")}, {kOther, 5, Rec("room end")}});
  RoomWith({{"obj_walker", 0, 0}}, 2);
  TakeLines();
  settings_.GameRunning(true);
  RoomSpeedSync();
  EXPECT_EQ(TakeLines(), (Lines{"after the request", "room end"}));
  EXPECT_EQ(CurrentRoom(), 1);
}

TEST_F(InstanceCommandTest, SavingTheScreenWritesNothingWithoutAScreen) {
  EXPECT_FALSE(Command_SaveScreen(""));
  EXPECT_NE(capture_.Reports().find("Trying to save screen to empty image file name."), std::string::npos);
  const std::string file = (std::filesystem::temp_directory_path() / "instance_commands_shot.png").string();
  std::filesystem::remove(file);
  EXPECT_FALSE(Command_SaveScreen(file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(InstanceCommandUnzipTest, ExtractsOnlyInsideTheDestinationAndCountsTheArchivesEntries) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("instance_commands_unzip_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "save");
  const fs::path zip = root / "save" / "pack.zip", out = root / "save" / "out";
  oracle::RunPython("import zipfile\n"
                    "z = zipfile.ZipFile(r'" + zip.string() + "', 'w')\n"
                    "z.writestr('a.txt', 'alpha')\n"
                    "z.writestr('dir/b.txt', 'beta')\n"
                    "z.writestr('empty.txt', '')\n"
                    "z.writestr('only/', '')\n"
                    "z.writestr('../up.txt', 'bad')\n"
                    "z.writestr('/root.txt', 'bad')\n"
                    "z.writestr('dir/../../up2.txt', 'bad')\n"
                    "z.writestr('Name.txt', 'upper')\n"
                    "z.writestr('name.txt', 'lower')\n"
                    "z.close()\n",
                    "");
  // Every entry counts, the folder and the three that climb out included.
  EXPECT_EQ(Command_Unzip(zip.c_str(), out.c_str()), 9);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The tree as Python sees it: exactly the five files and the folders.
  const Lines tree = oracle::RunPython("import os\n"
                                       "root = r'" + root.string() + "'\n"
                                       "for base, dirs, files in sorted(os.walk(root)):\n"
                                       "    for f in sorted(files):\n"
                                       "        print(os.path.relpath(os.path.join(base, f), root))\n",
                                       "");
  EXPECT_EQ(tree, (Lines{"save/pack.zip", "save/out/Name.txt", "save/out/a.txt", "save/out/empty.txt",
                         "save/out/name.txt", "save/out/dir/b.txt"}));
  EXPECT_EQ(read(out / "a.txt"), "alpha");
  EXPECT_EQ(read(out / "Name.txt"), "upper");
  EXPECT_EQ(read(out / "name.txt"), "lower");
  EXPECT_TRUE(fs::is_directory(out / "only"));
  EXPECT_FALSE(fs::exists("/root.txt"));
  EXPECT_EQ(Command_Unzip((root / "missing.zip").c_str(), out.c_str()), 0);
  fs::remove_all(root);
}

}  // namespace
