// The start-up wiring: Runner_WireServices fills every row of the wiring
// table, and the game model's collector roots keep what they hold.
#include "runner/wiring.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/file_system.h"
#include "core/hash.h"
#include "core/rvalue.h"
#include "core/show_message.h"
#include "data/misc_builtins.h"
#include "graphics/frame_pacing.h"
#include "graphics/primitive_builtins.h"
#include "graphics/textured_quads.h"
#include "graphics/debug_overlay.h"
#include "graphics/surfaces.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "io/json_values.h"
#include "platform/event_pump.h"
#include "resources/sprite_builtins.h"
#include "script/interpreter/vm_operands.h"
#include "script/interpreter/vm_property_access.h"
#include "script/variables.h"
#include "world/camera.h"
#include "world/room_drawing.h"
#include "game/instance.h"
#include "game/room_instances.h"
#include "io/buffer_builtins.h"
#include "io/file_builtins.h"
#include "resources/sprite_draw_args.h"
#include "runner/room_loader.h"
#include "script/constants.h"
#include "script/error_report.h"
#include "script/function_registry.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/script_instance.h"
#include "world/layer_builtins.h"
#include "world/room_services.h"
#include "run_settings_builder.h"

namespace {

void EmptyObjectModel() {
  g_VMObjectModel = {};
  g_VMPropertyAccess = {};
  g_ValueToNumberHook = nullptr;
  g_ObjectToStringHook = nullptr;
  g_BuiltinFunctionObjectHook = nullptr;
  g_AccessorGetHook = nullptr;
  g_AccessorSetHook = nullptr;
}

void EmptyFinders() {
  for (size_t kind = 0; kind < (size_t)ConstantResourceKind::Count; ++kind)
    Constants_SetResourceFinder((ConstantResourceKind)kind, nullptr);
}

// How to empty each row of the wiring table, by the row's name.
const std::map<std::string, void (*)()> kEmptiers = {
    {"value services", [] { Value_SetServices({}); }},
    {"instance services", [] { Instance_SetServices({}); }},
    {"extension hooks", [] { Function_SetExtensionHooks({}); }},
    {"object model", EmptyObjectModel},
    {"window hooks of the error report",
     [] {
       ShowMessage_SetWindowHooks({});
       g_ErrorReportHooks.leaveFullscreen = nullptr;
     }},
    {"input hooks of the error report", [] { g_ErrorReportHooks.clearInput = g_ErrorReportHooks.postQuit = nullptr; }},
    {"event hook of the error report", [] { g_ErrorReportHooks.describeEvent = nullptr; }},
    {"window event sink", [] { EventPump_SetSink(nullptr); }},
    {"JSON data-structure hooks", [] { g_JsonDsListHook = g_JsonDsMapHook = nullptr; }},
    {"room instance and camera hooks",
     [] {
       Room_SetInstanceHooks({});
       Camera_SetHooks({});
     }},
    {"layer instance hooks", [] { Layer_SetInstanceHooks({}); }},
    {"layer built-in hooks", [] { LayerBuiltins_SetHooks({}); }},
    {"active camera query", [] { GR_Quads_SetActiveCameraIs2DQuery(nullptr); }},
    {"instance drawing hooks",
     [] {
       SpriteDrawArgs_SetImageIndexReader(nullptr);
       Room_SetDrawHooks({});
     }},
    {"sprite changed hook", [] { SpriteBuiltins_SetChangedHook(nullptr); }},
    {"constant resource finders", EmptyFinders},
    {"misc group services", [] { g_MiscRunnerServices = {}; }},
    {"file parameters", [] { File_SetParameterSource(nullptr); }},
    {"surface world hooks", [] { GR_Surface_InstallWorldHooks({}); }},
    {"buffer graphics hooks", [] { Buffer_SetGraphicsHooks({}); }},
    {"window view hooks",
     [] {
       WindowViewHooks hooks = GR_Window_ViewHooks();
       hooks.currentRoom = nullptr;
       hooks.roomView = nullptr;
       hooks.camera = nullptr;
       GR_Window_InstallViewHooks(hooks);
     }},
    {"window device positions",
     [] {
       WindowViewHooks hooks = GR_Window_ViewHooks();
       hooks.devicePosition = nullptr;
       GR_Window_InstallViewHooks(hooks);
     }},
    {"cursor shown query", [] { GR_Window_SetCursorShownQuery(nullptr); }},
    {"debug overlay hooks", [] { DebugOverlay_InstallHooks({}); }},
    {"resource texture routines",
     [] {
       PrimitiveRunRoutines& r = GR_PrimitiveRunRoutines();
       const auto drawPath = r.drawPath;
       r = {};
       r.drawPath = drawPath;
     }},
    {"path draw routine", [] { GR_PrimitiveRunRoutines().drawPath = nullptr; }},
    {"wait pumps",
     [] {
       Timing_SetPumpHook(nullptr);
       g_ExecuteWaitHook = nullptr;
     }},
    {"frame pacing source", [] { Graphics_SetFramePacingSource({}); }},
};

// Every row of the table is emptied, reads as empty, and reads as filled
// after the wiring; wiring again changes nothing. A row this test cannot
// empty, or an emptier for a row the table lost, fails too.
TEST(Wiring, FillsEveryRowOfTheTable) {
  std::set<std::string> names;
  for (const WiringRow& row : Runner_WiringTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " appears twice";
    EXPECT_TRUE(kEmptiers.count(row.name)) << row.name << " has no emptier here";
  }
  for (const auto& [name, empty] : kEmptiers) EXPECT_TRUE(names.count(name)) << name << " is not in the table";

  for (const WiringRow& row : Runner_WiringTable()) {
    if (auto found = kEmptiers.find(row.name); found != kEmptiers.end()) found->second();
  }
  for (const WiringRow& row : Runner_WiringTable()) EXPECT_FALSE(row.isFilled()) << row.name << " stays filled when emptied";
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
  g_CurrentRoom = &current;
  g_RunRooms.SetLength(2);
  g_RunRooms.items[0] = &current;
  g_RunRooms.items[1] = &kept;

  auto* inRoom = new CInstance(0, 0, 100001, -1, false);
  auto* inKeptRoom = new CInstance(0, 0, 100002, -1, false);
  auto* carried = new CInstance(0, 0, 100003, -1, false);
  InstanceChain_Append(&current.activeInstances, inRoom);
  InstanceChain_Append(&kept.activeInstances, inKeptRoom);
  g_PersistentCarry.SetCapacity(1);
  g_PersistentCarry.items[g_PersistentCarry.length++] = carried;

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
  g_PersistentCarry.length = 0;
  g_PersistentCarry.SetCapacity(0);
  g_RunRooms.SetLength(0);
  g_CurrentRoom = nullptr;
  for (CInstance* instance : {inRoom, inKeptRoom, carried}) KvObjectBase_Free(instance);
  VM_CollectGarbage(nullptr);
  KvObjectBase_FreePool();
}

}  // namespace
