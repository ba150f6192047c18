// Script calls queued by service code (from any thread) run on the main
// thread in the asynchronous pass, in posting order, with their numbers and
// texts as arguments.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "package_fixture.h"
#include "game/instance_variables.h"
#include "package_source.h"
#include "services/script_callbacks.h"

namespace {

// What t_record received, one line per call.
std::vector<std::string> g_calls;

void T_Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (i > 0) line += ",";
    if (args[i].Kind() == KIND_STRING) line += std::string("'") + RValue_GetStringPointer(&args[i]) + "'";
    else {
      char n[32];
      std::snprintf(n, sizeof n, "%g", args[i].val);
      line += n;
    }
  }
  g_calls.push_back(line);
  result = RValue_MakeReal(0);
}
const BuiltinDef kRecord[] = {{"t_record", T_Record, 0, BUILTIN_ARGS_ANY}};

// Script 0 records the text a, script 1 the text b.
const char kSource[] = R"(format 15
general
  rooms 0
end
code code_a
    push.s "a"
    conv.s.v
    call.i t_record, 1
    popz.v
    exit.i
end
code code_b
    push.s "b"
    conv.s.v
    call.i t_record, 1
    popz.v
    exit.i
end
script a code_a
script b code_b
)";

class ServiceCallbacksTest : public pkgtest::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    Variable_InitBuiltIns();
    harness::RegisterFunctions(kRecord);
    std::string error;
    ASSERT_TRUE(Load(tools::build_package_from_source(kSource, "service_callbacks"), &error)) << error;
    ASSERT_TRUE(Script_Prepare());
    g_calls.clear();
    ScriptCallbacks_Reset();
  }
  void TearDown() override {
    ScriptCallbacks_Reset();
    LoaderTest::TearDown();
  }
};

// Calls run in the order they were posted, each once, arguments and all
// taken off the queue.
TEST_F(ServiceCallbacksTest, QueuedCallsRunInPostingOrder) {
  RValue args[2] = {RValue_MakeReal(1.5), RValue_MakeUndefined()};
  RValue_InitString(&args[1], "abc");
  ScriptCallback_Post(1, 2, args);
  ScriptCallback_Post(0, 0, nullptr);
  ScriptCallback_Post(1, 1, args);
  RValue_Free(&args[1]);
  EXPECT_EQ(ScriptCallbacks_Pending(), 2 + 2 + 2 + 2 + 1);
  EXPECT_TRUE(g_calls.empty());
  ScriptCallbacks_Run();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"'b'", "'a'", "'b'"})) << capture_.Reports();
  EXPECT_EQ(ScriptCallbacks_Pending(), 0);
  ScriptCallbacks_Run();
  EXPECT_EQ(g_calls.size(), 3u);
}

// Posts from other threads each stay whole: the drain finds every call,
// whatever the interleaving (a call split by another would misread the
// counts that follow).
TEST_F(ServiceCallbacksTest, PostsFromOtherThreadsStayWhole) {
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; t++) {
    posters.emplace_back([t] {
      for (int i = 0; i < 50; i++) {
        RValue args[3] = {RValue_MakeReal(t), RValue_MakeReal(i), RValue_MakeReal(-1)};
        ScriptCallback_Post(t % 2, 1 + i % 3, args);
      }
    });
  }
  for (std::thread& p : posters) p.join();
  ScriptCallbacks_Run();
  ASSERT_EQ(g_calls.size(), 200u);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "'a'"), 100);
  EXPECT_EQ(ScriptCallbacks_Pending(), 0);
}

}  // namespace
