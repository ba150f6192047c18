// The "Misc.." group: its registration order, events and alarms through the
// runner's services, the game speed, debug output, variables by name in the
// global scope and on instances, and the external-library front ends.
#include <gtest/gtest.h>

#include <optional>

#include "builtin_harness.h"
#include "core/clock.h"
#include "core/console.h"
#include "data/external_builtins.h"
#include "script/kv_object.h"
#include "string_console.h"
#include "interpreter_fakes.h"
#include "run_settings_builder.h"

using harness::Call;
using harness::Value;

namespace {

using CapturingConsole = testsupport::StringConsole;

// Looks up a sample of names and requires their ids to rise, then measures the distance between
// the first and last name of the group. A name added or lost between them is noticed even when it
// isn't in the sample.
TEST(MiscGroup, RegistersItsNamesInTheFixedOrder) {
  harness::EnsureRegistered();
  const char* order[] = {"event_inherited", "event_perform_object", "external_define", "external_free",
                         "external_define0", "external_call0", "external_define8", "external_call8",
                         "window_handle", "show_debug_message", "debug_get_callstack", "set_application_title",
                         "alarm_get", "variable_instance_get_names", "clipboard_get_text", "date_current_datetime",
                         "date_get_timezone", "game_set_speed", "game_get_speed"};
  // Starts below any valid id, so the first name passes even if it is registered as 0.
  int32_t previous = -1;
  for (const char* name : order) {
    int32_t id;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    EXPECT_GT(id, previous) << name;
    previous = id;
  }
  int32_t first, last;
  ASSERT_TRUE(Function_Find("event_inherited", &first));
  ASSERT_TRUE(Function_Find("game_get_speed", &last));
  EXPECT_EQ(last - first + 1, 45 + 49 + 2);
  int32_t id;
  ASSERT_TRUE(Function_Find("external_call3", &id));
  EXPECT_EQ(g_BuiltinFunctions[id].flag, 1);
  // Four arguments for external_call3: the index of the defined function and the three values to
  // pass on.
  EXPECT_EQ(g_BuiltinFunctions[id].argCount, 4);
}

// Fake runner services that record what the built-ins ask for.
struct FakeRunner {
  // The service lambdas below capture nothing, so whatever they record or look up has to live in
  // static members.
  static inline std::vector<std::string> calls;
  static inline int32_t alarms[12];
  // Only the VariablesByName fixture fills these two, and it also deletes what they point to.
  // FakeRunner itself doesn't own them.
  static inline KvObjectBase* instance = nullptr;  // id 100001
  static inline KvObjectBase* second = nullptr;    // id 100002
  CFrameTimer timer;
  int32_t overlay = 0;
  // Put back before the timer and the overlay flags go.
  harness::RunSettings settings;

  FakeRunner() {
    // Static members outlive a single test, so the recorded calls and the alarms are reset for
    // each new runner.
    calls.clear();
    for (int32_t& a : alarms) a = -1;
    // Starting from a copy of the current table leaves the services that aren't replaced here as
    // they were.
    MiscRunnerServices s = g_MiscRunnerServices;
    s.performInstanceEvent = [](CInstance*, CInstance*, int32_t type, int32_t number) {
      calls.push_back("instance " + std::to_string(type) + "," + std::to_string(number));
    };
    s.performObjectEvent = [](CInstance*, CInstance*, int32_t object, int32_t type, int32_t number) {
      calls.push_back("object " + std::to_string(object) + ":" + std::to_string(type) + "," + std::to_string(number));
    };
    s.performInheritedEvent = [](CInstance*, CInstance*) { calls.push_back("inherited"); };
    s.getAlarm = [](CInstance*, int32_t i) { return i >= 0 && i < 12 ? alarms[i] : -1; };
    s.setAlarm = [](CInstance*, int32_t i, int32_t steps) {
      if (i >= 0 && i < 12) alarms[i] = steps;
    };
    s.findInstance = [](int32_t id) { return id == 100001 ? instance : id == 100002 ? second : nullptr; };
    // Visiting stops at the first instance for which the callback returns true. A target that
    // matches no instance gives false without calling it.
    s.anyInstance = [](int32_t target, CInstance*, CInstance*, bool (*visit)(KvObjectBase*, const void*),
                       const void* context) {
      // Target 5 stands for an object with both instances.
      if (target == 5) return visit(instance, context) || visit(second, context);
      KvObjectBase* one = target == 100001 ? instance : target == 100002 ? second : nullptr;
      return one && visit(one, context);
    };
    // This pointer and the next lead into this very object. Members are destroyed in reverse
    // order, so settings has to stay declared last for the old table to return first.
    s.frameTimer = &timer;
    s.debugOverlayFlags = &overlay;
    settings.MiscServices(s);
  }
};

CInstance* const kSelf = reinterpret_cast<CInstance*>(0x10);  // never dereferenced by the fakes

TEST(MiscGroup, EventsAndAlarmsGoThroughTheRunner) {
  FakeRunner runner;
  std::vector<Value> none;
  std::vector<Value> user = {Value(0)};
  std::vector<Value> perform = {Value(3), Value(2)};
  std::vector<Value> object = {Value(4), Value(7), Value(11)};
  // User event 0 reaches the runner as type 7, number 10, while event_perform hands over its two
  // numbers unchanged.
  harness::CallWith("event_user", user, kSelf);
  harness::CallWith("event_perform", perform, kSelf);
  harness::CallWith("event_perform_object", object, kSelf);
  harness::CallWith("event_inherited", none, kSelf);
  EXPECT_EQ(FakeRunner::calls,
            (std::vector<std::string>{"instance 7,10", "instance 3,2", "object 4:7,11", "inherited"}));

  std::vector<Value> set = {Value(2), Value(30)};
  harness::CallWith("alarm_set", set, kSelf);
  std::vector<Value> get = {Value(2)};
  EXPECT_EQ(harness::CallWith("alarm_get", get, kSelf).Real(), 30);
  // Index -1 and, below, index 12 lie just outside the twelve alarms. The write has no effect and
  // the read gives -1, the same answer as for an alarm that isn't set.
  std::vector<Value> bad = {Value(-1), Value(5)};
  harness::CallWith("alarm_set", bad, kSelf);
  std::vector<Value> twelve = {Value(12)};
  EXPECT_EQ(harness::CallWith("alarm_get", twelve, kSelf).Real(), -1);
  // Without a calling instance nothing is read or written.
  EXPECT_EQ(Call("alarm_get", {2}).Real(), -1);
}

TEST(MiscGroup, GameSpeed) {
  FakeRunner runner;
  harness::Errors errors;
  // Type 0 counts frames per second and type 1 microseconds per frame, and both views share one
  // setting: 60 frames read back as 1000000 / 60, about 16666.67, and 20000 microseconds as 50
  // frames.
  Call("game_set_speed", {60, 0});
  EXPECT_EQ(Call("game_get_speed", {0}).Real(), 60);
  EXPECT_NEAR(Call("game_get_speed", {1}).Real(), 16666.666666, 1e-5);
  Call("game_set_speed", {20000, 1});
  EXPECT_EQ(Call("game_get_speed", {0}).Real(), 50);
  // A negative speed is reported and then dropped, so the 50 from the call before remains in
  // force.
  Call("game_set_speed", {-1, 0});
  EXPECT_NE(errors.TakeReport().find("game_set_speed() - game time can't run backwards"), std::string::npos);
  EXPECT_EQ(Call("game_get_speed", {0}).Real(), 50);
  Call("game_set_speed", {30, 2});  // an unknown type changes nothing
  EXPECT_EQ(Call("game_get_speed", {0}).Real(), 50);
  Call("game_set_speed", {0, 1});  // free running
  EXPECT_EQ(Call("game_get_speed", {0}).Real(), 0);
}

TEST(MiscGroup, DebugOutput) {
  FakeRunner runner;
  CapturingConsole console;
  {
    // The inner scope returns the release console to its former state while the capturing one is
    // still alive.
    harness::RunSettings settings;
    settings.ReleaseConsole(&console);
    Call("show_debug_message", {12});
    Call("show_debug_message", {0.5});
    Call("show_debug_message", {"text"});
  }
  // Whole numbers print without decimals and other numbers with two, and each message ends its own
  // line.
  EXPECT_EQ(console.text, "12\n0.50\ntext\n");

  // The flag word starts with its lowest bit set. Switching the overlay on adds the next bit, 1 to
  // 3, and switching it off removes only that one, so the unrelated bit survives both calls.
  runner.overlay = 1;
  Call("show_debug_overlay", {1});
  EXPECT_EQ(runner.overlay, 3);
  Call("show_debug_overlay", {0});
  EXPECT_EQ(runner.overlay, 1);
  Call("debug_event", {"%s%s%n"});  // logged as text, never as a format
  Value stack = Call("debug_get_callstack");
  EXPECT_EQ(stack.Kind(), KIND_ARRAY);
}

// Gives each test a global object and two instances without variables, reachable as 100001 and
// 100002 through the fake runner. The version setting comes before the objects are created,
// because it decides how their slots get names.
class VariablesByName : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.BytecodeV15();  // slots are named by the instance and global name tables
    global_.emplace(new KvObjectBase(0, KIND_UNSET), false);
    FakeRunner::instance = new KvObjectBase(0, KIND_UNSET);
    FakeRunner::second = new KvObjectBase(0, KIND_UNSET);
  }
  void TearDown() override {
    // The global object is deleted through the global pointer, so this has to happen while global_
    // still keeps the test's object installed there.
    delete g_GlobalObject;
    delete FakeRunner::instance;
    delete FakeRunner::second;
    global_.reset();
  }
  harness::RunSettings settings_;
  std::optional<harness::GlobalObject> global_;
  FakeRunner runner_;
};

TEST_F(VariablesByName, GlobalScope) {
  EXPECT_EQ(Call("variable_global_exists", {"score_total"}).Real(), 0);
  // Reading a name that was never set gives undefined, and setting it afterwards is enough to
  // create it.
  EXPECT_EQ(Call("variable_global_get", {"score_total"}).Kind(), KIND_UNDEFINED);
  Call("variable_global_set", {"score_total", 42});
  Value exists = Call("variable_global_exists", {"score_total"});
  EXPECT_EQ(exists.Kind(), KIND_BOOL);
  EXPECT_EQ(exists.Real(), 1);
  EXPECT_EQ(Call("variable_global_get", {"score_total"}).Real(), 42);
  // A variable isn't tied to the kind of its first value: the number gives way to a string.
  Call("variable_global_set", {"score_total", "high"});
  EXPECT_EQ(Call("variable_global_get", {"score_total"}).Text(), "high");
}

TEST_F(VariablesByName, Instances) {
  EXPECT_EQ(Call("variable_instance_get", {100001, "hp"}).Kind(), KIND_UNDEFINED);
  // Naming the variable on one instance must not give the other a value, so the two checks after
  // it compare both.
  Call("variable_instance_set", {100002, "hp", 7});
  EXPECT_EQ(Call("variable_instance_get", {100002, "hp"}).Real(), 7);
  EXPECT_EQ(Call("variable_instance_get", {100001, "hp"}).Kind(), KIND_UNDEFINED);  // the slot exists, unset
  // Existence depends on an assigned value, not on the slot. For target 5 the unset first instance
  // answers no and the second, which holds 7, answers yes.
  EXPECT_EQ(Call("variable_instance_exists", {100001, "hp"}).Real(), 0);
  EXPECT_EQ(Call("variable_instance_exists", {100002, "hp"}).Real(), 1);
  EXPECT_EQ(Call("variable_instance_exists", {5, "hp"}).Real(), 1);  // any instance of the object
  EXPECT_EQ(Call("variable_instance_get", {5, "hp"}).Kind(), KIND_UNDEFINED);  // ids only
  EXPECT_EQ(Call("variable_instance_get", {-1, "hp"}).Kind(), KIND_UNDEFINED);
  Call("variable_instance_set", {99, "hp", 1});  // no instance: nothing happens

  // A second name on the same instance, so that the listing has more than one entry to return.
  Call("variable_instance_set", {100002, "mana", "full"});
  Value names = Call("variable_instance_get_names", {100002});
  ASSERT_EQ(names.Kind(), KIND_ARRAY);
  std::vector<std::string> listed;
  for (int32_t i = 0; i < names.v.arr->rows[0].length; ++i) listed.push_back(names.v.arr->rows[0].elements[i].str->text);
  // Sorted first because the test doesn't depend on the order in which the names are listed.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"hp", "mana"}));
  // An unknown id gives an empty array and not undefined, so a script can take its length without
  // checking first.
  Value empty = Call("variable_instance_get_names", {12345});
  EXPECT_EQ(Call("array_length_1d", {empty}).Real(), 0);
  Value unsetOnly = Call("variable_instance_get_names", {100001});
  EXPECT_EQ(Call("array_length_1d", {unsetOnly}).Real(), 0);  // never assigned: not listed
}

// With a display the clipboard keeps the text; without one it holds none.
TEST(MiscGroup, ClipboardAndWindow) {
  Call("clipboard_set_text", {"copied text"});
  Value has = Call("clipboard_has_text");
  EXPECT_EQ(has.Kind(), KIND_BOOL);
  // The expected text follows what clipboard_has_text answered, so the test holds on machines with
  // and without a display.
  EXPECT_EQ(Call("clipboard_get_text").Text(), has.Real() != 0 ? "copied text" : "");
  Value device = Call("window_device");
  EXPECT_EQ(device.Kind(), KIND_PTR);
  EXPECT_EQ(device.v.ptr, nullptr);
  Call("set_application_title", {"title"});
  Call("set_program_priority", {2});
}

// The numbers after the two names are call type, result kind, argument count and one kind per
// argument. The first case declares 2 arguments but gives one kind, and the second leaves out the
// count. Text counts as kind 1, which the third case has among five arguments. The last case
// passes these checks and fails only because the library can't be found, which its different
// message shows.
TEST(ExternalBuiltins, DefinitionChecks) {
  struct Case {
    std::vector<Value> args;
    const char* message;
  } cases[] = {
      {{"lib.so", "f", 0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
      {{"lib.so", "f", 0, 0}, "Wrong number of arguments to external_define()"},
      {{"lib.so", "f", 0, 0, 5, 0, 1, 0, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
      {{"lib.so", "f", 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "DLL functions can have at most 16 arguments"},
      {{"lib.so", "f", 0, 0, 5, 0, 0, 0, 0, 0}, "Error defining an external function."},  // accepted; no library
  };
  for (Case& c : cases) {
    harness::Errors errors;
    EXPECT_EQ(harness::CallWith("external_define", c.args).Real(), -1);
    EXPECT_NE(errors.TakeReport().find(c.message), std::string::npos) << c.message;
  }
  // The -1 of a failed definition can be passed on as an index: the call answers -1 again. Index
  // 0, with nothing defined here, gives 0.
  EXPECT_EQ(Call("external_call", {-1}).Real(), -1);
  EXPECT_EQ(Call("external_call2", {0, 1, 2}).Real(), 0);
  Call("external_free", {"nothing.so"});
}

TEST(ExternalBuiltins, FrontEndsPassKindsToTheTable) {
  harness::ExternalLibraries libraries;
  // Static so that the lambda below can write to it without a capture.
  static std::string seen;
  libraries.Define([](const char* library, const char* name, int32_t callType, int32_t n, const int32_t* kinds,
                      bool returnsText) {
    seen = std::string(library) + ":" + name + ":" + std::to_string(callType) + ":" + std::to_string(n) + ":";
    for (int32_t i = 0; i < n; ++i) seen += std::to_string(kinds[i]);
    seen += returnsText ? ":text" : ":real";
    return 3;
  });
  // The first two numbers arrive as the argument kinds 1 and 0, and the last one asks for a text
  // result. The 3 returned by the fake table comes back as the built-in's own result.
  EXPECT_EQ(Call("external_define2", {"l", "f", 1, 0, 1}).Real(), 3);
  EXPECT_EQ(seen, "l:f:0:2:10:text");
  // With six arguments the front end takes only the result kind and fills in six number kinds
  // itself.
  Call("external_define6", {"l", "g", 0});
  EXPECT_EQ(seen, "l:g:0:6:000000:real");
  // Here the call type comes first, then the result kind, the count and the kinds. Only 1 means
  // text, so the 7 is passed on as 0 and the kinds arrive as 100.
  Call("external_define", {"l", "h", 2, 1, 3, 1, 7, 0});
  EXPECT_EQ(seen, "l:h:2:3:100:text");
}

}  // namespace
