// A small game for the frame-tick, game-step and room tests: objects and
// rooms written into a package with the package builder, event and creation
// code assembled from text and run by the interpreter, and test built-ins
// through which that code records lines and makes requests.
//
// Built-ins the code can call:
//   t_rec(text)         records text
//   t_recid(text)       records "text:<self id>:<self x>"
//   t_goto(n)           sets the room-change request to n
//   t_alarm(n, steps)   sets alarm n of self
//   t_destroy()         marks self for destruction
//   t_move(x)           sets x of self
//   t_create(object)    creates an instance of the object at self's x, y and
//                       performs its create event
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "script/function_registry.h"
#include "core/rvalue.h"
#include "package_view.h"
#include "package_writer.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "sprite_fixture.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "game/event.h"
#include "runner/frame_tick.h"
#include "runner/game_step.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "script/code.h"
#include "script/interpreter/vm_error.h"
#include "runner/room_loader.h"
#include "world/room_services.h"

namespace steptest {

inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void T_Rec(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  const char* text = argc > 0 ? RValue_GetStringPointer(&args[0]) : nullptr;
  Lines().push_back(text != nullptr ? text : "?");
}

inline void T_RecId(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  const char* text = argc > 0 ? RValue_GetStringPointer(&args[0]) : nullptr;
  char line[256];
  std::snprintf(line, sizeof line, "%s:%d:%g", text != nullptr ? text : "?", self != nullptr ? self->i_id : -1,
                self != nullptr ? (double)self->i_x : 0.0);
  Lines().push_back(line);
}

inline void T_Goto(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  if (argc > 0) g_NewRoom = (int32_t)RValue_ToReal(&args[0]);
}

inline void T_Alarm(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  if (self == nullptr || argc < 2) return;
  int32_t n = (int32_t)RValue_ToReal(&args[0]);
  if (n >= 0 && n < 12) self->i_timer[n] = (int32_t)RValue_ToReal(&args[1]);
}

inline void T_Destroy(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  result = RValue_MakeReal(0);
  if (self == nullptr || self->i_marked) return;
  self->i_marked = 1;
  ++g_InstancesPendingDestroy;
}

inline void T_Move(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  if (self != nullptr && argc > 0) self->i_x = (float)RValue_ToReal(&args[0]);
}

inline void T_Create(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  if (g_CurrentRoom == nullptr || argc < 1) return;
  float x = self != nullptr ? self->i_x : 0.0f, y = self != nullptr ? self->i_y : 0.0f;
  CInstance* made = Room_CreateInstance(g_CurrentRoom, x, y, (int32_t)RValue_ToReal(&args[0]));
  PerformInstanceEvent(made, made, 0, 0);
  result = RValue_MakeReal(made->i_id);
}

inline const BuiltinDef kStepBuiltins[] = {
    {"t_rec", T_Rec, 1, 1},         {"t_recid", T_RecId, 1, 1}, {"t_goto", T_Goto, 1, 1},
    {"t_alarm", T_Alarm, 2, 2},     {"t_destroy", T_Destroy, 0, 0}, {"t_move", T_Move, 1, 1},
    {"t_create", T_Create, 1, 1},
};

// Files sprite `index` as a size x size box with its origin at the top left.
inline void SetBoxSprite(int32_t index, int32_t size) {
  testsprite::Shape shape;
  shape.frames = 1;
  shape.width = shape.height = size;
  shape.right = shape.bottom = size - 1;
  testsprite::Make(index, shape);
}

inline void RegisterBuiltins() { harness::RegisterFunctions(kStepBuiltins); }

// Assembly of code that records text.
inline std::string Rec(const std::string& text) {
  return "push.s \"" + text + "\"\nconv.s.v\ncall.i t_rec, 1\npopz.v\n";
}
inline std::string RecId(const std::string& text) {
  return "push.s \"" + text + "\"\nconv.s.v\ncall.i t_recid, 1\npopz.v\n";
}
inline std::string Goto(int n) {
  return "push.i.e " + std::to_string(n) + "\nconv.i.v\ncall.i t_goto, 1\npopz.v\n";
}
inline std::string Alarm(int n, int steps) {
  return "push.i.e " + std::to_string(steps) + "\nconv.i.v\npush.i.e " + std::to_string(n) +
         "\nconv.i.v\ncall.i t_alarm, 2\npopz.v\n";
}
inline std::string Move(int x) { return "push.i.e " + std::to_string(x) + "\nconv.i.v\ncall.i t_move, 1\npopz.v\n"; }
inline std::string Create(int object) {
  return "push.i.e " + std::to_string(object) + "\nconv.i.v\ncall.i t_create, 1\npopz.v\n";
}
inline std::string Destroy() { return "call.i t_destroy, 0\npopz.v\n"; }

using ChunkAt = pkgview::ChunkInfo;
inline uint32_t ImageU32(const std::vector<uint8_t>& b, size_t pos) { return pkgview::u32(b, pos); }
inline ChunkAt FindChunk(const std::vector<uint8_t>& b, const char* tag) { return pkgview::locate(b, tag); }

class StepWorld : public testing::Test {
 protected:
  static constexpr int kVersion = 15;
  tools::GamePackageBuilder builder{kVersion};
  std::vector<uint8_t> image;
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors = capture_.Fatal();
  harness::RunSettings settings_;
  harness::RoomCounters counters_;
  harness::FakeState state_;

  void SetUp() override {
    // The run as a fresh process starts it, whatever the previous test left.
    harness::ResetRun();
    RegisterBuiltins();
    Lines().clear();
    harness::ClearErrors();
    settings_.NoRoomStart(false);
  }

  void TearDown() override {
    Run_GameEnd();
    harness::ResetRun();
  }

  // Adds a code entry and answers its name.
  std::string Code(const std::string& name, const std::string& body) {
    builder.add_code(name, body + "exit.i\n");
    return name;
  }

  // An object whose events run the given assembly (type, number, body).
  struct Ev {
    uint32_t type;
    int32_t number;
    std::string body;
  };
  int Object(const std::string& name, const std::vector<Ev>& events, bool persistent = false, int sprite = -1,
             int depth = 0) {
    tools::ObjectDef def;
    def.name = name;
    def.persistent = persistent;
    def.sprite = sprite;
    def.depth = depth;
    for (const Ev& e : events) {
      tools::ObjectEventDef ev;
      ev.type = e.type;
      ev.number = e.number;
      ev.code = Code(name + "_ev" + std::to_string(e.type) + "_" + std::to_string(e.number), e.body);
      def.events.push_back(ev);
    }
    return builder.add_object(def);
  }

  // A room with instances of the given objects at x = 10, 20, ... (y 0).
  int Room(const std::string& name, const std::vector<std::string>& objects, const std::string& code = "",
           bool persistent = false) {
    tools::RoomDef room;
    room.name = name;
    room.persistent = persistent;
    if (!code.empty()) room.code = Code(name + "_code", code);
    int x = 10;
    for (const std::string& o : objects) {
      tools::RoomInstanceDef inst;
      inst.object = o;
      inst.x = x;
      x += 10;
      room.instances.push_back(inst);
    }
    return builder.add_room(room);
  }

  // Loads the built package the way the loader's passes would for the chunks
  // the room life needs: strings, variables, functions, code, objects, rooms
  // and the room order.
  void Load() {
    image = builder.build();
    Package_SetImage(PackageImage{image.data(), image.size()});
    settings_.BytecodeV15().BytecodeVersion(kVersion);
    ChunkAt strg = FindChunk(image, "STRG"), vari = FindChunk(image, "VARI"), func = FindChunk(image, "FUNC"),
            code = FindChunk(image, "CODE"), objt = FindChunk(image, "OBJT"), room = FindChunk(image, "ROOM"),
            gen8 = FindChunk(image, "GEN8");
    ASSERT_TRUE(room.found && gen8.found);
    if (strg.found) {
      ASSERT_EQ((uintptr_t)(image.data() + strg.data) % 4, 0u);
      strings_.emplace(reinterpret_cast<const uint32_t*>(image.data() + strg.data + 4),
                       (int32_t)ImageU32(image, strg.data));
    }
    const PackageImage package{image.data(), image.size(), kVersion};
    std::string why;
    if (vari.found) {
      ASSERT_TRUE(Variable_LoadChunk(image.data() + vari.data, vari.size, package, &why)) << why;
    }
    if (func.found) {
      ASSERT_TRUE(Function_LoadChunk(image.data() + func.data, func.size, package, &why)) << why;
    }
    if (code.found) {
      code_.emplace(reinterpret_cast<const uint32_t*>(image.data() + code.data + 4), (int32_t)ImageU32(image, code.data));
      ASSERT_TRUE(Code_LoadChunk(image.data() + code.data, code.size, package, &why)) << why;
    }
    Object_InitTable();
    if (objt.found) {
      ASSERT_TRUE(Object_LoadChunk(image.data() + objt.data, objt.size, package, &why)) << why;
    }
    ASSERT_TRUE(Object_Prepare());
    ASSERT_TRUE(Room_Load(image.data() + room.data, room.size, package, &why)) << why;
    ASSERT_TRUE(Room_SetOrder(image.data() + gen8.data, gen8.size));
    counters_.LastId(100000 + 1000);
  }

  // Starts the game: the first room of the room order.
  void Start() {
    Run_GameStart();
    settings_.GameRunning();
  }

  std::vector<std::string> TakeLines() {
    std::vector<std::string> out = Lines();
    Lines().clear();
    return out;
  }

  int32_t CurrentRoom() const { return g_CurrentRoom != nullptr ? g_CurrentRoomIndex : -1; }

 private:
  std::optional<harness::PackageStrings> strings_;
  std::optional<harness::PackageCode> code_;
};

}  // namespace steptest
