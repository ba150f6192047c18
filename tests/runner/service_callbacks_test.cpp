// Script calls queued by service code (from any thread) run on the main
// thread in the asynchronous pass, in posting order, with their numbers and
// texts as arguments.
#include <string>
#include <thread>
#include <vector>

#include "package_fixture.h"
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

// Script 0 records its two arguments; script 1 records that it ran.
const char kSource[] = R"(format 15
general
  rooms 0
end
code code_two args=2
    push.v argscope.#1
    push.v argscope.#0
    call.i t_record, 2
    popz.v
    exit.i
end
code code_none
    call.i t_record, 0
    popz.v
    exit.i
end
script two code_two
script none code_none
)";

class ServiceCallbacksTest : public pkgtest::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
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

TEST_F(ServiceCallbacksTest, QueuedCallsRunInPostingOrderWithTheirArguments) {
  RValue args[2] = {RValue_MakeReal(1.5), RValue_MakeUndefined()};
  RValue_InitString(&args[1], "abc");
  ScriptCallback_Post(0, 2, args);
  ScriptCallback_Post(1, 0, nullptr);
  RValue_Free(&args[1]);
  EXPECT_TRUE(g_calls.empty());
  ScriptCallbacks_Run();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1.5,'abc'", ""}));
  EXPECT_EQ(ScriptCallbacks_Pending(), 0);
  ScriptCallbacks_Run();
  EXPECT_EQ(g_calls.size(), 2u);
}

// Posts from other threads each stay whole: every call runs with its own
// two arguments, however the threads interleave.
TEST_F(ServiceCallbacksTest, PostsFromOtherThreadsStayWhole) {
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; t++) {
    posters.emplace_back([t] {
      for (int i = 0; i < 50; i++) {
        RValue args[2] = {RValue_MakeReal(t), RValue_MakeReal(i)};
        ScriptCallback_Post(0, 2, args);
      }
    });
  }
  for (std::thread& p : posters) p.join();
  ScriptCallbacks_Run();
  ASSERT_EQ(g_calls.size(), 200u);
  std::vector<int> next(4, 0);
  for (const std::string& line : g_calls) {
    const int t = std::stoi(line.substr(0, line.find(','))), i = std::stoi(line.substr(line.find(',') + 1));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 4);
    EXPECT_EQ(i, next[t]++) << line;
  }
}

}  // namespace
