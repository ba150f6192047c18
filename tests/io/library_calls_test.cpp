// Functions of external libraries called through the external_* built-ins:
// every argument shape against what Python's ctypes gets from the same
// library, the fixed forms, calls that must not reach the library, freeing,
// the game-folder-only naming rule, the callback entry points and an event
// posted from a library's own thread.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/ds_services.h"
#include "external_call_fixture.h"
#include "io/async_requests.h"
#include "python_oracle.h"

namespace {

namespace fs = std::filesystem;

// Every shape a definition may have: up to four arguments, each real ('r')
// or text ('t'), then five to sixteen reals.
std::vector<std::string> AllShapes() {
  std::vector<std::string> shapes;
  for (int n = 0; n <= 4; ++n) {
    for (int bits = 0; bits < (1 << n); ++bits) {
      std::string s;
      for (int i = 0; i < n; ++i) s += (bits >> (n - 1 - i)) & 1 ? 't' : 'r';
      shapes.push_back(s);
    }
  }
  for (int n = 5; n <= 16; ++n) shapes.push_back(std::string(n, 'r'));
  return shapes;
}

const char* const kTexts[] = {"h\xc3\xa9llo w\xc3\xb6rld", "", "x|y", "tail end"};

// The arguments of a shape: reals that differ per position, texts from the
// list above.
std::vector<builtincall::Arg> ArgsOf(const std::string& shape) {
  std::vector<builtincall::Arg> args;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'r')
      args.push_back(1.25 * (double)(i + 1) - 3.5);
    else
      args.push_back(std::string(kTexts[i % 4]));
  }
  return args;
}

std::string FunctionOf(const std::string& shape, bool text) {
  return "shape_" + (shape.empty() ? std::string("none") : shape) + (text ? "_text" : "");
}

std::string Format(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The oracle: loads the same library with ctypes and calls each function
// with the same arguments; checks each double result against the fold
// computed in Python, then prints one result a line ("%.17g" of a double, the
// text itself for a text result).
const char* const kCtypesProgram = R"PY(
import ctypes, json, sys
lines = open(sys.argv[1], encoding='utf-8').read().splitlines()
lib = ctypes.CDLL(lines[0])
def fold(args):
    acc = 0.0
    for a in args:
        if isinstance(a, str):
            v = float(sum((i + 1) * b for i, b in enumerate(a.encode('utf-8'))))
        elif a is None:
            v = -1.0
        else:
            v = a
        acc = acc * 3.0 + v
    return acc
for line in lines[1:]:
    case = json.loads(line)
    f = getattr(lib, case['name'])
    f.restype = ctypes.c_char_p if case['text'] else ctypes.c_double
    f.argtypes = [ctypes.c_double if isinstance(a, float) else ctypes.c_char_p for a in case['args']]
    args = [a.encode('utf-8') if isinstance(a, str) else a for a in case['args']]
    result = f(*args)
    if case['text']:
        print(result.decode('utf-8'))
    else:
        assert result == fold(case['args']), (case, result, fold(case['args']))
        print('%.17g' % result)
)PY";

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string CaseLine(const std::string& shape, bool text) {
  std::string line = "{\"name\": \"" + FunctionOf(shape, text) + "\", \"text\": " + (text ? "true" : "false") +
                     ", \"args\": [";
  const std::vector<builtincall::Arg> args = ArgsOf(shape);
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ", ";
    if (const double* d = std::get_if<double>(&args[i]))
      line += Format(*d) + (Format(*d).find('.') == std::string::npos ? ".0" : "");
    else
      line += JsonText(std::get<std::string>(args[i]));
  }
  return line + "]}";
}

// What external_define / external_call give for every shape equals what
// ctypes gets; the fixed forms (up to eight arguments) give the same.
TEST_F(ExternalCallTest, EveryArgumentShapeGivesWhatCtypesGets) {
  std::string input = library + "\n";
  std::vector<std::string> got;
  for (const std::string& shape : AllShapes()) {
    for (bool text : {false, true}) {
      SCOPED_TRACE(FunctionOf(shape, text));
      input += CaseLine(shape, text) + "\n";
      std::vector<int> kinds;
      for (char c : shape) kinds.push_back(c == 't' ? 1 : 0);
      const double index = Define("extlib.dll", FunctionOf(shape, text).c_str(), text, kinds);
      ASSERT_GE(index, 0);
      std::vector<builtincall::Arg> args = ArgsOf(shape);
      args.insert(args.begin(), index);
      const std::string general = text ? Text("external_call", args) : Format(Real("external_call", args));
      got.push_back(general);
      if (shape.size() > 8) continue;
      // The fixed forms: kinds after the name up to four arguments, all
      // reals from five on.
      const std::string n = std::to_string(shape.size());
      std::vector<builtincall::Arg> defineArgs = {std::string("extlib.dll"), FunctionOf(shape, text)};
      if (shape.size() <= 4)
        for (int k : kinds) defineArgs.push_back((double)k);
      defineArgs.push_back(text ? 1.0 : 0.0);
      const double fixed = Real(("external_define" + n).c_str(), defineArgs);
      ASSERT_GE(fixed, 0);
      args[0] = fixed;
      const std::string call = "external_call" + n;
      EXPECT_EQ(text ? Text(call.c_str(), args) : Format(Real(call.c_str(), args)), general);
    }
  }
  EXPECT_EQ(oracle::Lines(oracle::RunPythonText(kCtypesProgram, input)), got);
}

// A real where a text is defined passes a null text; a null text result is a
// text value without text.
TEST_F(ExternalCallTest, NullTextsBothWays) {
  const double index = Define("extlib.dll", "shape_rt_text", true, {0, 1});
  EXPECT_EQ(Text("external_call", {index, 2.0, 7.0}), "5|(null)");  // 2 * 3 + -1
  const double none = Define("extlib.dll", "ext_null_text", true, {});
  EXPECT_EQ(Text("external_call", {none}), "<null text>");
}

// A call whose count differs from the definition, an index that names
// nothing and more than sixteen arguments give 0 without calling; so does
// every function of a freed library, until the library is defined again.
TEST_F(ExternalCallTest, CallsThatMustNotReachTheLibrary) {
  const double two = Define("extlib.dll", "shape_rr", false, {0, 0});
  const double one = Define("extlib.dll", "shape_r", false, {0});
  EXPECT_EQ(Real("external_call", {two, 1.0, 2.0}), 5.0);
  const double before = Calls();
  EXPECT_EQ(Real("external_call", {two, 1.0, 2.0, 3.0}), 0.0);
  EXPECT_EQ(Real("external_call", {two, 1.0}), 0.0);
  EXPECT_EQ(Real("external_call2", {two, 1.0}), 0.0);
  EXPECT_EQ(Real("external_call", {two + 100, 1.0, 2.0}), 0.0);
  EXPECT_EQ(Real("external_call", {-1.0}), -1.0);
  std::vector<builtincall::Arg> many(18, 1.0);
  many[0] = two;
  EXPECT_EQ(Real("external_call", many), 0.0);
  EXPECT_EQ(Calls(), before);

  Real("external_free", {std::string("nothing.dll")});  // no definition uses it: nothing happens
  EXPECT_EQ(Real("external_call", {one, 4.0}), 4.0);
  Real("external_free", {std::string("extlib.dll")});
  EXPECT_EQ(Real("external_call", {two, 1.0, 2.0}), 0.0);
  EXPECT_EQ(Real("external_call", {one, 4.0}), 0.0);
  const double again = Define("extlib.dll", "shape_r", false, {0});
  EXPECT_EQ(Real("external_call", {again, 4.0}), 4.0);
}

// The -ext switch: calls give 0 without calling; definitions still load the
// library and still hand out the entry points.
TEST_F(ExternalCallTest, ExtSwitchStopsCallsButNotDefinitions) {
  const double before = Calls();
  DLL_SetCallsSwitchedOff(true);
  const double index = Define("extlib.dll", "shape_r", false, {0});
  ASSERT_GE(index, 0);
  EXPECT_EQ(Real("external_call", {index, 4.0}), 0.0);
  EXPECT_GE(Define("extlib.dll", "RegisterCallbacks", false, {1, 1, 1, 1}), 0);
  DLL_SetCallsSwitchedOff(false);
  EXPECT_EQ(Calls(), before);
  EXPECT_EQ(Real("external_call", {Define("extlib.dll", "ext_registered", false, {})}), 1.0);
}

// Which names find the library: the naming rule inside the game's folder,
// and nothing outside it, whatever the name or a link says.
TEST_F(ExternalCallTest, LibrariesAreFoundOnlyInsideTheGameFolder) {
  fs::create_directories(game + "/sub");
  fs::copy_file(library, game + "/sub/plain.so");
  const std::string outside = root + "/outside";
  fs::create_directories(outside);
  fs::copy_file(library, outside + "/libextlib.so");
  fs::copy_file(library, outside + "/libelsewhere.so");
  fs::create_directory_symlink(outside, game + "/linked");
  fs::create_symlink(outside + "/libelsewhere.so", game + "/libescape.so");
  // Only in the save area: a planted or downloaded library is never loaded.
  fs::create_directories(save);
  fs::copy_file(library, save + "/libsaved.so");

  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {"extlib.dll", true},
      {"EXTLIB.DLL", true},
      {"extlib", true},
      {"libextlib.so", true},
      {library, true},
      {"sub\\plain.dll", true},
      {"sub/plain.so", true},
      {"plain.dll", false},
      {"../outside/libextlib.so", false},
      {"../outside/extlib.dll", false},
      {outside + "/libextlib.so", false},
      {"linked/libextlib.so", false},
      {"escape.dll", false},
      {"saved.dll", false},
      {save + "/libsaved.so", false},
      {"sub", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(DLL_ResolveLibrary(c.name.c_str(), &path), c.found) << path;
    const double index = Define(c.name, "shape_r", false, {0});
    if (c.found) {
      EXPECT_GE(index, 0);
      EXPECT_EQ(Real("external_call", {index, 6.0}), 6.0);
    } else {
      EXPECT_EQ(index, -1.0);
    }
  }
}

// Definitions the table refuses: too many arguments, a text among more than
// four, an export that does not exist.
TEST_F(ExternalCallTest, DefinitionsRefusedByTheTable) {
  int32_t kinds[17] = {};
  EXPECT_EQ(DLL_Define("extlib.dll", "shape_r", 0, 17, kinds, false), -1);
  EXPECT_NE(capture_.Reports().find("function shape_r has too many parameters (limit 16) - has 17"), std::string::npos);
  kinds[4] = 1;
  EXPECT_EQ(DLL_Define("extlib.dll", "shape_rrrrr", 0, 5, kinds, false), -1);
  EXPECT_NE(capture_.Reports().find("function shape_rrrrr has more than 4 parameters and they are not all numbers"),
            std::string::npos);
  EXPECT_EQ(DLL_Define("extlib.dll", "no_such_export", 0, 0, kinds, false), -1);
  EXPECT_EQ(DLL_Define("extlib.dll", "shape_none", 0, 0, kinds, false), 0);
}

// RegisterCallbacks of exactly that name receives the four entry points when
// it is defined (a name that merely contains it does not); with them the
// library builds a map on a thread of its own and posts it, and the
// asynchronous pass delivers it.
TEST_F(ExternalCallTest, RegisteredLibraryPostsAnEventFromItsOwnThread) {
  ASSERT_GE(Define("extlib.dll", "MyRegisterCallbacksToo", false, {1, 1, 1, 1}), 0);
  EXPECT_EQ(Real("external_call", {Define("extlib.dll", "ext_near_miss_called", false, {})}), 0.0);
  EXPECT_EQ(Real("external_call", {Define("extlib.dll", "ext_registered", false, {})}), 0.0);
  ASSERT_GE(Define("extlib.dll", "RegisterCallbacks", false, {1, 1, 1, 1}), 0);
  EXPECT_EQ(Real("external_call", {Define("extlib.dll", "ext_registered", false, {})}), 1.0);

  EXPECT_EQ(Real("external_call", {Define("extlib.dll", "ext_post_from_thread", false, {0}), 21.0}), 1.0);
  EXPECT_EQ(Real("external_call", {Define("extlib.dll", "ext_join", false, {})}), 1.0);

  static std::vector<std::string> seen;
  seen.clear();
  AsyncRequests_Deliver([](int32_t number) {
    seen.push_back("event " + std::to_string(number));
    CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
    ASSERT_NE(map, nullptr);
    for (const char* key : {"value", "kind", "extra", "note"}) {
      RValue k = RValue_MakeUndefined();
      RValue_InitString(&k, key);
      DsMapEntry* e = map->Find(&k);
      RValue_Release(&k);
      if (e == nullptr)
        seen.push_back(std::string(key) + " missing");
      else if (e->value.Kind() == KIND_STRING)
        seen.push_back(std::string(key) + "=" + e->value.str->text);
      else
        seen.push_back(std::string(key) + "=" + Format(e->value.val));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"event 70", "value=21", "kind=from a thread", "extra=42",
                                            "note=added later"}));
}

}  // namespace
