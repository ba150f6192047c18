// A game with a Steam app id and the stand-in Steam library
// (steam_standin/) beside it: the runtime opens the library from the game
// folder as on a player's machine. The stand-in answers from a script the
// test writes and logs every call it receives; the test drives the
// per-step pass, delivers the asynchronous events and reads their maps as
// JSON (Python parses them).
#pragma once
#include <dlfcn.h>
#include <json-c/json.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/async_requests.h"
#include "io/json_builtins.h"
#include "service_fixture.h"
#include "services/steam_builtins.h"
#include "services/steam_layer.h"

class SteamTest : public ServiceTest {
 protected:
  std::string script_, log_;

  void SetUp() override { ServiceTest::SetUp(); }
  void TearDown() override {
    Steam_Shutdown();
    unsetenv("STEAM_STANDIN_SCRIPT");
    unsetenv("STEAM_STANDIN_LOG");
    ServiceTest::TearDown();
  }

  // Puts the library beside the game (unless told not to), writes the
  // script, sets the app id and runs the Steam registrar as start-up does.
  void Start(const std::string& scriptText, int32_t appId = 480, bool withLibrary = true) {
    script_ = root + "/standin_script.txt";
    log_ = root + "/standin_calls.txt";
    WriteFile(script_, scriptText);
    setenv("STEAM_STANDIN_SCRIPT", script_.c_str(), 1);
    setenv("STEAM_STANDIN_LOG", log_.c_str(), 1);
    if (withLibrary)
      std::filesystem::copy_file(STEAM_STANDIN_LIBRARY, game + "/libsteam_api.so",
                                 std::filesystem::copy_options::overwrite_existing);
    Steam_InitFunctions(appId);
  }

  // The calls the stand-in received since the last time asked.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log_));
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
      if (index++ >= callsSeen_) lines.push_back(line);
    }
    callsSeen_ = index;
    return lines;
  }
  // Only the calls that start with one of the prefixes.
  std::vector<std::string> TakeCalls(const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : TakeCalls())
      for (const std::string& p : prefixes)
        if (line.rfind(p, 0) == 0) {
          kept.push_back(line);
          break;
        }
    return kept;
  }

  // A function of the loaded stand-in.
  template <typename Function>
  Function StandIn(const char* name) {
    void* handle = dlopen((game + "/libsteam_api.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    if (handle) dlclose(handle);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function>(symbol);
  }
  template <typename T>
  void Post(int32_t id, const T& data) {
    StandIn<void (*)(int32_t, const void*, int32_t)>("standin_post")(id, &data, (int32_t)sizeof data);
  }

  // One game step's Steam pass, then the asynchronous events: each event's
  // number and its map as JSON text.
  struct Event {
    int32_t number;
    std::string json;
  };
  std::vector<Event> Step() {
    Steam_Process();
    return Deliver();
  }
  static std::vector<Event>& Delivered() {
    static std::vector<Event> events;
    return events;
  }
  static std::vector<Event> Deliver() {
    Delivered().clear();
    AsyncRequests_Deliver([](int32_t number) {
      json_object* object = Json_FromMap(g_AsyncLoadMap);
      Delivered().push_back({number, object ? json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN) : ""});
      if (object) json_object_put(object);
    });
    return Delivered();
  }

  // Python's reading of an event map: the keys named, in order, one line
  // each: texts as Python writes them (repr), whole numbers without a
  // fraction (a 64-bit id keeps every digit only when it came as an integer).
  static std::string Fields(const std::string& json, const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& k : keys) list += "'" + k + "',";
    return Python(
        "import json,sys\nm=json.loads(sys.stdin.read())\n"
        "def f(v): return str(int(v)) if isinstance(v,float) and v.is_integer() else repr(v)\n"
        "for k in [" + list + "]: print(k, f(m[k]) if k in m else '<absent>')",
        json);
  }

 private:
  size_t callsSeen_ = 0;
};
