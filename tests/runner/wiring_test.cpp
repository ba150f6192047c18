// The start-up wiring: Runner_WireServices fills every hook a lower layer
// offers, and the game model's collector roots keep what they hold.
#include "runner/wiring.h"

#include <gtest/gtest.h>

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
#include "world/room_services.h"
#include "run_settings_builder.h"

namespace {

void NoFatal(const char*) {}
const char* NoName() { return ""; }
uint32_t* NoStamp(KvObjectBase*) { return nullptr; }
void NoFullscreen() {}
const char* NoCaption() { return nullptr; }

// One hook: how to empty it (or put a stand-in there) and whether it holds
// a routine of its own again.
struct Hook {
  const char* name;
  void (*empty)();
  bool (*filled)();
};

bool AllFinders() {
  for (size_t kind = 0; kind < (size_t)ConstantResourceKind::Count; ++kind) {
    if (Constants_ResourceFinder((ConstantResourceKind)kind) == nullptr) return false;
  }
  return true;
}

const Hook kHooks[] = {
    {"value services", [] { Value_SetServices({NoFatal, NoName, NoStamp}); },
     [] {
       const ValueServices& s = Value_Services();
       return s.fatalError != NoFatal && s.currentBuiltinName != NoName && s.objectTextStamp != NoStamp;
     }},
    {"instance services", [] { Instance_SetServices({}); },
     [] {
       const InstanceServices& s = Instance_Services();
       return s.byId && s.forEachTarget && s.collectForWith && s.objectName;
     }},
    {"extension hooks", [] { Function_SetExtensionHooks({}); },
     [] { return Function_ExtensionHooks().find && Function_ExtensionHooks().call; }},
    {"message box window", [] { ShowMessage_SetWindowHooks({NoFullscreen, NoCaption}); },
     [] {
       return ShowMessage_WindowHooks().exitFullscreen != NoFullscreen && ShowMessage_WindowHooks().caption != NoCaption;
     }},
    {"error report: leave full screen", [] { g_ErrorReportHooks.leaveFullscreen = nullptr; },
     [] { return g_ErrorReportHooks.leaveFullscreen != nullptr; }},
    {"error report: input", [] { g_ErrorReportHooks.clearInput = g_ErrorReportHooks.postQuit = nullptr; },
     [] { return g_ErrorReportHooks.clearInput && g_ErrorReportHooks.postQuit; }},
    {"error report: event", [] { g_ErrorReportHooks.describeEvent = nullptr; },
     [] { return g_ErrorReportHooks.describeEvent != nullptr; }},
    {"room instance hooks", [] { Room_SetInstanceHooks({}); },
     [] { return Room_InstanceHooks().deleteInstances && Room_InstanceHooks().instantiateStored; }},
    {"camera hooks", [] { Camera_SetHooks({}); },
     [] { return Camera_Hooks().targetPosition && Camera_Hooks().runScript; }},
    {"active camera query", [] { GR_Quads_SetActiveCameraIs2DQuery(nullptr); },
     [] { return GR_Quads_ActiveCameraIs2DQuery() != nullptr; }},
    {"sprite-drawing image index", [] { SpriteDrawArgs_SetImageIndexReader(nullptr); },
     [] { return SpriteDrawArgs_ImageIndexReader() != nullptr; }},
    {"layer instance hooks", [] { Layer_SetInstanceHooks({}); },
     [] {
       const LayerInstanceHooks& h = Layer_InstanceHooks();
       return h.bind && h.unbind && h.destroyTarget && h.setInstanceLayer;
     }},
    {"constant resource finders",
     [] {
       for (size_t kind = 0; kind < (size_t)ConstantResourceKind::Count; ++kind)
         Constants_SetResourceFinder((ConstantResourceKind)kind, nullptr);
     },
     AllFinders},
    {"misc group services", [] { g_MiscRunnerServices = {}; },
     [] {
       const MiscRunnerServices& s = g_MiscRunnerServices;
       return s.performInstanceEvent && s.performObjectEvent && s.performInheritedEvent && s.getAlarm &&
              s.setAlarm && s.findInstance && s.anyInstance && s.frameTimer && s.debugOverlayFlags;
     }},
    {"file parameters", [] { File_SetParameterSource(nullptr); }, [] { return File_ParameterSource() != nullptr; }},
    {"frame wait pump", [] { Timing_SetPumpHook(nullptr); }, [] { return Timing_PumpHook() != nullptr; }},
    {"child program wait pump", [] { g_ExecuteWaitHook = nullptr; }, [] { return g_ExecuteWaitHook != nullptr; }},
    {"primitive run routines", [] { GR_PrimitiveRunRoutines() = {}; },
     [] {
       const PrimitiveRunRoutines& r = GR_PrimitiveRunRoutines();
       return r.drawPath && r.spriteGetUvs && r.backgroundGetUvs && r.fontGetUvs && r.spriteGetTexture &&
              r.backgroundGetTexture && r.fontGetTexture;
     }},
    {"buffer graphics hooks", [] { Buffer_SetGraphicsHooks({}); },
     [] {
       const BufferGraphicsHooks& h = Buffer_GraphicsHooks();
       return h.surfaceSize && h.readSurface && h.writeSurface && h.vertexBuffer;
     }},
    {"frame pacing source", [] { Graphics_SetFramePacingSource({}); },
     [] {
       const FramePacingSource& s = Graphics_FramePacingSource();
       return s.targetFps != nullptr && s.resetDue != nullptr;
     }},
};

TEST(Wiring, FillsEveryHook) {
  for (const Hook& hook : kHooks) hook.empty();
  for (const Hook& hook : kHooks) EXPECT_FALSE(hook.filled()) << hook.name << " stays filled when emptied";
  Runner_WireServices();
  for (const Hook& hook : kHooks) EXPECT_TRUE(hook.filled()) << hook.name;
  // Wiring again changes nothing.
  Runner_WireServices();
  for (const Hook& hook : kHooks) EXPECT_TRUE(hook.filled()) << hook.name;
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
