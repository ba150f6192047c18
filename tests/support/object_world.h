// A small game world for the object, event and instance tests: objects built
// in code, events whose code entries are recognised by their index, a room
// to hold instances, a recorder of every event run, and the capture of
// run-time error reports (headless: no dialog, console output to a file).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/rvalue.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "script/code.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "world/room_services.h"

namespace objtest {

// One event run as the recorder saw it.
struct Ran {
  int32_t code;    // the code index the event was made with
  int32_t object;  // event_object
  int32_t type;
  int32_t number;
  int32_t self;    // instance ids, -1 for none
  int32_t other;
  int32_t depth;   // nesting depth while it ran
};

class World : public testing::Test {
 protected:
  CRoom room;
  std::vector<Ran> ran;
  // What the code of an event index does when it runs (besides being recorded).
  std::map<int32_t, std::function<void(CInstance* self, CInstance* other)>> actions;

  // Headless, run-time reports to a file instead of a dialog.
  harness::ErrorCapture capture_;
  harness::RunSettings settings_;

  void SetUp() override {
    s_current = this;
    settings_.Headless().RoomRequest(RoomRequest_None);
    ResetErrors();
    harness::ResetEvents();
    Object_InitTable();
  }

  void TearDown() override {
    room.Clear();
    // Every instance a test makes goes with the room or is deleted by the
    // test. One left in the id map (outside the room, or filed under an id
    // it no longer has) would be deleted again by a later test's reset, long
    // after it is gone: the test that leaves it fails here instead, and the
    // map is emptied (the instances themselves untouched) for the tests after.
    EXPECT_EQ(g_InstanceIdMap.Count(), 0) << "instances left in the instance-id map";
    g_InstanceIdMap.Clear();
    inRoom_.Set(nullptr);
    g_ObjectChangedInstances.Clear();
    g_ActivationChanges.Clear();
    g_DepthChangedInstances.Clear();
    Object_FreeEventLists();
    Object_FreeTable();
    for (CCode* code : codes_) delete code;
    codes_.clear();
    ResetErrors();
    s_current = nullptr;
  }

  // An object at index with a parent index and a name; parents are linked.
  CObject* AddObject(int32_t index, int32_t parent = -1, const char* name = nullptr) {
    auto* object = new CObject(index);
    object->parentIndex = parent;
    object->SetName(name);
    Object_Insert(object);
    Object_LinkParents();
    return object;
  }

  // An event of the object whose code entry has index `code`.
  CEvent* AddEvent(int32_t object, int32_t type, int32_t number, int32_t code) {
    auto* event = new CEvent();
    event->AttachCode(code);
    codes_.push_back(event->code);
    Object_Get(object)->SetEvent(type, number, event);
    return event;
  }

  // An instance of the object in the room (id map, room list, object lists).
  CInstance* Create(int32_t object, float depth = 0.0f) {
    CInstance* instance = Room_CreateInstance(&room, 0.0f, 0.0f, object);
    if (depth != 0.0f) {
      InstanceChain_Unlink(&room.activeInstances, instance);
      instance->i_depth = depth;
      InstanceChain_InsertByDepth(&room.activeInstances, instance);
    }
    return instance;
  }

  // The codes of the events run, in order.
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> out;
    for (const Ran& r : ran) out.push_back(r.code);
    return out;
  }

  static std::string ErrorLast() { return g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : std::string(); }

  static void ResetErrors() { harness::ClearErrors(); }

 private:
  static bool Run(CInstance* self, CInstance* other, CCode* code, RValue*) {
    World* w = s_current;
    int32_t index = code != nullptr ? code->index : -1;
    w->ran.push_back(Ran{index, g_EventObject, g_EventType, g_EventNumber, self ? self->i_id : -1,
                         other ? other->i_id : -1, g_PerformEventDepth});
    auto it = w->actions.find(index);
    if (it != w->actions.end()) it->second(self, other);
    return true;
  }

  static inline World* s_current = nullptr;
  std::vector<CCode*> codes_;
  harness::EventRunner runner_{&World::Run};
  // Code entries made for events carry their index and run nothing.
  harness::PackageCode code_{nullptr, 0};

 protected:
  harness::CurrentRoom inRoom_{&room};
  harness::FakeState state_;
  harness::RoomCounters counters_;
};

}  // namespace objtest
