// The map and list built-ins whose lean entries the plain loop tries first,
// called from bytecode: each program runs once through the plain loop and
// once through the debugger loop (which always runs the routine), over the
// same structures, and both must leave the same locals (counts of texts and
// arrays included), result, reports and structure contents.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ds_fixture.h"
#include "script/interpreter/vm_decode.h"
#include "script/interpreter/vm_exec.h"
#include "script/kv_object.h"
#include "script/variables.h"
#include "vm_operator_harness.h"
#include "vm_program.h"

namespace {

using dstest::DsWorld;

constexpr int32_t kSlots = 4;  // locals a, b, c, d: ids 100000 .. 100003

std::string Describe(const RValue& v) {
  switch (v.Kind()) {
    case KIND_STRING:
      return std::string("string ") + (v.str && v.str->text ? v.str->text : "<null>") + " refs " +
             std::to_string(v.str ? v.str->count : 0);
    case KIND_ARRAY:
      return "array refs " + std::to_string(v.arr ? v.arr->count : 0) + " rows " +
             std::to_string(v.arr ? v.arr->rowCount : 0);
    case KIND_UNSET:
      return "unset";
    default: {
      uint64_t raw;
      std::memcpy(&raw, &v, 8);
      return "kind " + std::to_string(v.kind) + " flags " + std::to_string(v.flags) + " payload " +
             std::to_string(raw);
    }
  }
}

std::string NumberText(double v) { return Describe(RValue_MakeReal(v)); }

// What a local starts with.
enum class Kind { Number, Int32, Text, Array, Undefined };
struct Init {
  Kind kind;
  double number = 0;
  const char* text = "";
};
Init N(double v) { return {Kind::Number, v}; }
Init I(double v) { return {Kind::Int32, v}; }
Init S(const char* t) { return {Kind::Text, 0, t}; }
Init A() { return {Kind::Array}; }
Init U() { return {Kind::Undefined}; }

RValue Make(const Init& init) {
  switch (init.kind) {
    case Kind::Number: return RValue_MakeReal(init.number);
    case Kind::Int32: return RValue_MakeInt32((int32_t)init.number);
    case Kind::Text: return dstest::Str(init.text);
    case Kind::Array: {
      RValue v = RValue_MakeUndefined();
      v.v64 = 0;
      v.arr = RefArray_Create(nullptr);
      v.flags = 0;
      v.kind = KIND_ARRAY;
      return v;
    }
    case Kind::Undefined: break;
  }
  return RValue_MakeUndefined();
}

struct Outcome {
  std::vector<std::string> locals;
  std::string result;
  std::vector<std::string> errors;  // errors that end the run
  std::string reports;              // what the release console shows
  std::vector<std::string> maps;    // each map's text form, "-" for a free index
  std::vector<std::string> lists;
};

class LeanDsCalls : public DsWorld {
 protected:
  void SetUp() override {
    DsWorld::SetUp();
    counts_.Locals(kSlots);
  }

  // "call.i #<id>, n" of the built-in of that name.
  static std::string CallOf(const char* name, int n) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    return "call.i #" + std::to_string(id) + ", " + std::to_string(n) + "\n";
  }

  // The structures every run starts from, made by the routines: map 0 with
  // a number, an int and a text key, map 1 destroyed, map 2 empty; list 0
  // holding a number, a text and an int.
  void MakeStructures() {
    EmptyTables();
    for (int i = 0; i < 3; ++i) Real("ds_map_create");
    RValue r = Call("ds_map_set", {dstest::Num(0), dstest::Num(5), dstest::Num(2.5)});
    RValue_Release(&r);
    r = Call("ds_map_set", {dstest::Num(0), dstest::Str("k"), dstest::Str("text")});
    RValue_Release(&r);
    r = Call("ds_map_set", {dstest::Num(0), RValue_MakeInt32(6), RValue_MakeInt32(-7)});
    RValue_Release(&r);
    r = Call("ds_map_destroy", {dstest::Num(1)});
    RValue_Release(&r);
    Real("ds_list_create");
    r = Call("ds_list_add", {dstest::Num(0), dstest::Num(1.25), dstest::Str("second"), RValue_MakeInt32(3)});
    RValue_Release(&r);
    if (moreStructures_) moreStructures_();
    ResetErrors();
    release.text.clear();
  }

  // (program: the text assembled and kept by the caller, who may look at
  // its records after the run.)
  Outcome RunIn(bool debugLoop, const std::string& text, const std::vector<Init>& init,
                vmtest::Program* program = nullptr) {
    MakeStructures();
    std::optional<vmtest::Program> own;
    if (program == nullptr) program = &own.emplace(text);
    vmtest::Program& p = *program;
    KvObjectBase* locals = KvObjectBase_Alloc(kSlots, KIND_UNSET, true);
    locals->outerScope = nullptr;
    for (size_t i = 0; i < init.size(); ++i) {
      RValue* cell = locals->GetSlotRef((int32_t)i);
      RValue v = Make(init[i]);
      RValue_Free(cell);
      std::memcpy(cell, &v, 16);
    }
    Outcome o;
    settings_.DebugServer(debugLoop ? reinterpret_cast<void*>(1) : nullptr);
    VMFatalErrorHandler previous = VM_SetFatalErrorHandler(
        [&o](const std::string& message) { o.errors.push_back(message); });
    RValue result = RValue_MakeReal(-999.0);
    VM_ExecuteBuffer(p.buffer.get(), "t", 0, nullptr, nullptr, &result, locals, 0, nullptr, nullptr);
    VM_SetFatalErrorHandler(previous);
    settings_.DebugServer(nullptr);
    o.result = Describe(result);
    RValue_Free(&result);
    for (int32_t i = 0; i < kSlots; ++i) o.locals.push_back(Describe(*locals->GetSlotRef(i)));
    KvObjectBase_Free(locals);
    o.reports = release.text;
    for (int32_t i = 0; i < g_DsMaps.count; ++i) {
      o.maps.push_back(g_DsMaps.Get(i) ? Text("ds_map_write", {dstest::Num(i)}) : "-");
    }
    for (int32_t i = 0; i < g_DsLists.count; ++i) {
      o.lists.push_back(g_DsLists.Get(i) ? Text("ds_list_write", {dstest::Num(i)}) : "-");
    }
    return o;
  }

  // Runs both ways and expects the same outcome; returns the plain loop's.
  Outcome Same(const std::string& text, const std::vector<Init>& init) {
    Outcome fast = RunIn(false, text, init);
    Outcome slow = RunIn(true, text, init);
    EXPECT_EQ(fast.locals, slow.locals) << text;
    EXPECT_EQ(fast.result, slow.result) << text;
    EXPECT_EQ(fast.errors, slow.errors) << text;
    EXPECT_EQ(fast.reports, slow.reports) << text;
    EXPECT_EQ(fast.maps, slow.maps) << text;
    EXPECT_EQ(fast.lists, slow.lists) << text;
    return fast;
  }

  // Programs over one key of a map (locals: a the map, b the key, c the
  // value, d an answer): found before and after a set, the first answer
  // kept, the second returned; two sets of the same key, then whether it
  // exists; found three times, the last answer returned; whether it exists
  // kept, then replaced twice (the second answer returned); added twice,
  // the first answer kept, the value found after returned.
  static std::vector<std::string> KeyPrograms() {
    const std::string args3 = "push.l.v #100002\npush.l.v #100001\npush.l.v #100000\n";
    const std::string set = args3 + CallOf("ds_map_set", 3);
    const std::string replace = args3 + CallOf("ds_map_replace", 3);
    const std::string add = args3 + CallOf("ds_map_add", 3);
    const std::string find = "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_find_value", 2);
    const std::string exists = "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_exists", 2);
    return {
        find + "pop.v.v local.#100003\n" + set + "popz.v\n" + find + "ret.v\n",
        set + "popz.v\n" + set + "popz.v\n" + exists + "ret.v\n",
        find + "popz.v\n" + find + "popz.v\n" + find + "ret.v\n",
        exists + "pop.v.v local.#100003\n" + replace + "popz.v\n" + replace + "ret.v\n",
        add + "pop.v.v local.#100003\n" + add + "popz.v\n" + find + "ret.v\n",
    };
  }

  // Map 1 (the lowest free index) as a grid fills one: whole-number keys
  // 0 .. 69 but 40, each holding half its key; with others, 9, 11 and 12
  // then hold a text, an array and an int.
  void MakeGrid(bool others) {
    EXPECT_EQ(Real("ds_map_create"), 1);
    for (int k = 0; k < 70; ++k) {
      if (k == 40) continue;
      RValue r = Call("ds_map_set", {dstest::Num(1), dstest::Num(k), dstest::Num(k * 0.5)});
      RValue_Release(&r);
    }
    if (!others) return;
    RValue r = Call("ds_map_set", {dstest::Num(1), dstest::Num(9), dstest::Str("nine")});
    RValue_Release(&r);
    r = Call("ds_map_set", {dstest::Num(1), dstest::Num(11), Make(A())});
    RValue_Release(&r);
    r = Call("ds_map_set", {dstest::Num(1), dstest::Num(12), RValue_MakeInt32(-3)});
    RValue_Release(&r);
  }

  // Every program from every start: both loops alike.
  void SameForEach(const std::vector<std::string>& programs, const std::vector<std::vector<Init>>& inits) {
    for (const std::string& text : programs) {
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits.data()));
        Same(text, init);
      }
    }
  }

  // The answers, worked by hand, that map 1 gives as either grid for the
  // programs of KeyPrograms from the starts of GridInits.
  void ExpectGridAnswers(const std::vector<std::string>& programs, const std::vector<std::vector<Init>>& inits) {
    Outcome o = Same(programs[0], inits[0]);
    EXPECT_EQ(o.locals[3], NumberText(2.5));
    EXPECT_EQ(o.result, NumberText(4.5));
    o = Same(programs[0], inits[1]);
    EXPECT_EQ(o.locals[3], Describe(RValue_MakeUndefined()));
    EXPECT_EQ(o.result, NumberText(1));
    EXPECT_EQ(Same(programs[0], inits[8]).result, "string x refs 3");
    EXPECT_EQ(Same(programs[0], inits[11]).locals[3], NumberText(2.5));
    // -0 has other bytes than 0, so another hash: a key of its own.
    o = Same(programs[0], inits[12]);
    EXPECT_EQ(o.locals[3], Describe(RValue_MakeUndefined()));
    EXPECT_EQ(o.result, NumberText(1));
    EXPECT_EQ(Same(programs[0], inits[18]).locals[3], NumberText(2.5));
    EXPECT_EQ(Same(programs[1], inits[4]).result, NumberText(1));
    EXPECT_TRUE(Same(programs[0], inits[4]).reports.empty());
    ExpectAnswers(programs, inits.data(),
                  {
                      // Replaced: present (1, 1); absent, then added by the first (0, 1).
                      {3, 0, NumberText(1), NumberText(1)},
                      {3, 1, NumberText(0), NumberText(1)},
                      // Added: absent (1, the value after); present (0, the old value).
                      {4, 1, NumberText(1), NumberText(1)},
                      {4, 0, NumberText(0), NumberText(2.5)},
                  });
  }

  // What a program leaves from a start: the answer kept in d and the result.
  struct Answer {
    size_t program, init;
    std::string kept, result;
  };
  void ExpectAnswers(const std::vector<std::string>& programs, const std::vector<Init>* inits,
                     const std::vector<Answer>& answers) {
    for (const Answer& a : answers) {
      SCOPED_TRACE("program " + std::to_string(a.program) + " case " + std::to_string(a.init));
      const Outcome o = Same(programs[a.program], inits[a.init]);
      EXPECT_EQ(o.locals[3], a.kept);
      EXPECT_EQ(o.result, a.result);
    }
  }

  harness::VariableCounts counts_;
  // Made after the structures above, when a test sets it.
  std::function<void()> moreStructures_;
};

// Locals: a the structure index, b the key (or position), c the value, d
// the answer.
TEST_F(LeanDsCalls, MapAndListCallsMatchTheRoutines) {
  const std::string set = "push.l.v #100002\npush.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_set", 3);
  const std::string find = "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_find_value", 2);
  const std::string exists = "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_exists", 2);
  const std::string item = "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_list_find_value", 2);
  const std::string programs[] = {
      // set, its result discarded, then the value found and kept
      set + "popz.v\n" + find + "pop.v.v local.#100003\n",
      // set's result kept (the number 0), the answer of exists kept
      set + "pop.v.v local.#100003\n" + exists + "ret.v\n",
      // a found value used in a sum, and returned
      find + "push.d 1\nadd.d.v\npop.v.v local.#100003\n" + find + "ret.v\n",
      // found values and answers discarded
      find + "popz.v\n" + exists + "popz.v\n" + item + "popz.v\n",
      // a list's item kept
      item + "pop.v.v local.#100003\n",
      // the index pushed last is a local: the local and the call run together
      "push.l.v #100002\npush.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_set", 3) + "popz.v\n" +
          "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_find_value", 2) + "pop.v.v local.#100002\n",
  };
  const std::vector<Init> inits[] = {
      // a live map or list, keys and values of every kind
      {N(0), N(5), N(4.5)},
      {N(0), N(6), N(1)},
      {N(0), I(5), N(1)},
      {N(0), S("k"), S("new")},
      {N(0), S("absent"), N(1)},
      {N(0), N(99), A()},
      {N(0), A(), N(3)},
      {N(0), N(1), I(-4)},
      {N(0), N(2), U()},
      {N(0.75), N(0), N(8)},  // an index that truncates to 0
      {N(2), N(5), S("x")},
      // indices the lean entries leave to the routines: a destroyed map,
      // one never made, a negative one, a text, an int, a huge one,
      // undefined
      {N(1), N(5), N(1)},
      {N(7), N(5), N(1)},
      {N(-1), N(5), N(1)},
      {S("0"), N(5), N(1)},
      {I(0), N(5), N(1)},
      {N(4294967296.0), N(5), N(1)},
      {U(), N(5), N(1)},
      // list positions the lean entry leaves to the routine
      {N(0), S("1"), N(1)},
      {N(0), N(-1), N(1)},
      {N(0), N(3e10), N(1)},
  };
  for (const std::string& text : programs) {
    for (const std::vector<Init>& init : inits) {
      SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
      Same(text, init);
    }
  }
  // The answers themselves, worked by hand from the structures made above.
  Outcome o = Same(programs[0], inits[0]);
  EXPECT_EQ(o.locals[3], NumberText(4.5));
  EXPECT_TRUE(o.reports.empty()) << o.reports;
  // An int key finds the number key of the same value; an int value comes
  // back an int.
  EXPECT_EQ(Same(programs[2], {N(0), I(5)}).result, NumberText(2.5));
  EXPECT_EQ(Same(programs[2], {N(0), N(6)}).result, Describe(RValue_MakeInt32(-7)));
  EXPECT_EQ(Same(find + "ret.v\n", {N(0), S("absent")}).result, Describe(RValue_MakeUndefined()));
  EXPECT_EQ(Same(programs[1], {N(0), S("k"), N(1)}).result, NumberText(1));
  EXPECT_EQ(Same(programs[1], {N(0), S("k"), N(1)}).locals[3], NumberText(0));
  EXPECT_EQ(Same(programs[4], {N(0), N(1)}).locals[3], "string second refs 2");
  EXPECT_EQ(Same(programs[4], {N(0), N(3)}).locals[3], Describe(RValue_MakeUndefined()));
  // A text value is shared by the local, the map and the found copy; an
  // array value by the local and the map, then by the answer too.
  EXPECT_EQ(Same(programs[0], {N(0), N(5), S("shared")}).locals[2], "string shared refs 3");
  EXPECT_EQ(Same(programs[0], {N(0), N(5), A()}).locals[2], "array refs 3 rows 0");
  // A destroyed map: the routine's report, once per call.
  o = Same(programs[0], inits[11]);
  EXPECT_EQ(dstest::Occurrences(o.reports, "Data structure with index does not exist."), 2) << o.reports;
  // A text index is the routine's to convert: "0" names map 0.
  o = Same(programs[0], inits[14]);
  EXPECT_EQ(o.locals[3], NumberText(1));
  EXPECT_TRUE(o.reports.empty()) << o.reports;
  // The sum of a found number and 1 is kept.
  EXPECT_EQ(Same(programs[2], {N(0), N(5)}).locals[3], NumberText(3.5));
}

// Keys and values of every kind over map 1 when it is a grid of whole-number
// keys 0 .. 69 but 40, each holding half its key (9, 11 and 12 may hold
// other values).
std::vector<std::vector<Init>> GridInits() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {N(1), N(5), N(4.5)},      // a number replaced by a number
      {N(1), N(40), N(1)},       // absent, inside the reach
      {N(1), N(100), N(1)},      // absent, inside the reach, past the last key
      {N(1), N(128), N(1)},      // just past the reach
      {N(1), N(5000), N(1)},     // far past it: the map leaves direct use
      {N(1), N(9), N(2)},        // a text replaced by a number
      {N(1), N(11), N(2)},       // an array replaced by a number
      {N(1), N(12), N(2)},       // an int replaced by a number
      {N(1), N(5), S("x")},      // a number replaced by a text
      {N(1), N(5), I(2)},        // by an int
      {N(1), N(40), A()},        // an array added
      {N(1), I(5), N(1)},        // an int key
      {N(1), N(-0.0), N(1)},     // not the key 0
      {N(1), N(5.5), N(1)},
      {N(1), N(-1), N(1)},
      {N(1), N(1e300), N(1)},
      {N(1), N(nan), N(1)},
      {N(1), S("5"), N(1)},
      {N(1.9), N(5), N(1)},      // an index that truncates to 1
      {N(-0.5), N(5), N(1)},     // one that truncates to 0
      {N(2147483651.0), N(5), N(1)},
      {N(1), N(70), N(1)},       // absent, the one after the last key
      {N(1), N(69), N(2)},       // the last key present
  };
}

// Map 1 (the lowest free index) as a grid fills one: whole-number keys 0 .. 69 but 40, each
// holding half its key, then a text, an array and an int as the values of
// 9, 11 and 12. Keys and values of every kind, present, absent, inside the
// map's direct reach and past it, give the routines' outcome.
TEST_F(LeanDsCalls, WholeNumberKeysOfAGridMatchTheRoutines) {
  moreStructures_ = [this] { MakeGrid(true); };
  const std::vector<std::string> programs = KeyPrograms();
  const std::vector<std::vector<Init>> inits = GridInits();
  SameForEach(programs, inits);
  ExpectGridAnswers(programs, inits);
  EXPECT_EQ(Same(programs[0], inits[5]).locals[3], "string nine refs 1");
  EXPECT_EQ(Same(programs[0], inits[7]).locals[3], Describe(RValue_MakeInt32(-3)));
}

// The same grid holding numbers alone, which a map keeps as values by key
// (no entries) until something else comes: the same outcomes as the
// routines, through the lean entries and after the map spreads.
TEST_F(LeanDsCalls, AGridOfNumbersAloneMatchesTheRoutines) {
  moreStructures_ = [this] { MakeGrid(false); };
  const std::vector<std::string> programs = KeyPrograms();
  const std::vector<std::vector<Init>> inits = GridInits();
  SameForEach(programs, inits);
  ExpectGridAnswers(programs, inits);
  // Answers of this grid alone: 9 holds a number, 69 is the last key.
  EXPECT_EQ(Same(programs[0], inits[5]).locals[3], NumberText(4.5));
  EXPECT_EQ(Same(programs[0], inits[9]).result, Describe(RValue_MakeInt32(2)));
  EXPECT_EQ(Same(programs[2], inits[22]).result, NumberText(34.5));
  EXPECT_EQ(Same(programs[1], inits[21]).result, NumberText(1));
  ExpectAnswers(programs, inits.data(),
                {
                    {3, 21, NumberText(0), NumberText(1)},
                    {4, 22, NumberText(0), NumberText(34.5)},
                });
}

// Map 1 keyed by texts: two that share a CRC-32 with texts not in it
// (uablaijhsa with pfcxpytzcn, key5408826 with key10004200; found with
// Python's zlib), and texts holding a text, an array and an int. The key
// local is a record other than the map's: the first lookup hashes it, the
// set makes it the entry's key, and the lookup after finds it by its
// record. Keys of every kind give the routines' outcome.
TEST_F(LeanDsCalls, TextKeysMatchTheRoutines) {
  moreStructures_ = [this] {
    EXPECT_EQ(Real("ds_map_create"), 1);
    const std::pair<const char*, RValue> entries[] = {
        {"uablaijhsa", dstest::Num(1)}, {"key5408826", dstest::Num(2)}, {"north", dstest::Num(3)},
        {"south", dstest::Str("s")},    {"west", Make(A())},           {"east", RValue_MakeInt32(-3)},
    };
    for (const auto& [key, value] : entries) {
      RValue r = Call("ds_map_set", {dstest::Num(1), dstest::Str(key), value});
      RValue_Release(&r);
    }
  };
  const std::vector<std::string> programs = KeyPrograms();
  const std::vector<Init> inits[] = {
      {N(1), S("uablaijhsa"), N(4.5)},   // present, a number replaced by a number
      {N(1), S("pfcxpytzcn"), N(1)},     // absent, the hash of a present key
      {N(1), S("key10004200"), N(1)},    // the same, of another length
      {N(1), S("key5408826"), S("x")},   // a number replaced by a text
      {N(1), S("south"), N(2)},          // a text replaced by a number
      {N(1), S("west"), N(2)},           // an array replaced by a number
      {N(1), S("east"), N(2)},           // an int replaced by a number
      {N(1), S("north"), I(2)},          // by an int
      {N(1), S("absent"), N(1)},
      {N(1), S(""), N(1)},
      {N(1), N(5), N(1)},                // a number key among texts
      {N(0), S("k"), N(7)},              // map 0, where the text is among numbers
  };
  for (const std::string& text : programs) {
    for (const std::vector<Init>& init : inits) {
      SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
      Same(text, init);
    }
  }
  // Answers worked by hand from map 1.
  Outcome o = Same(programs[0], inits[0]);
  EXPECT_EQ(o.locals[3], NumberText(1));
  EXPECT_EQ(o.result, NumberText(4.5));
  for (size_t k : {1, 2}) {
    o = Same(programs[0], inits[k]);
    EXPECT_EQ(o.locals[3], Describe(RValue_MakeUndefined())) << k;
    EXPECT_EQ(o.result, NumberText(1)) << k;
  }
  EXPECT_EQ(Same(programs[2], inits[1]).result, Describe(RValue_MakeUndefined()));
  EXPECT_EQ(Same(programs[2], inits[3]).result, NumberText(2));
  EXPECT_EQ(Same(programs[0], inits[3]).result, "string x refs 3");
  EXPECT_EQ(Same(programs[0], inits[4]).locals[3], "string s refs 1");
  EXPECT_EQ(Same(programs[0], inits[6]).locals[3], Describe(RValue_MakeInt32(-3)));
  EXPECT_EQ(Same(programs[1], inits[8]).result, NumberText(1));
  // The key local, lent to each lean call (pushed before the map's index),
  // is held by the local alone after them.
  EXPECT_EQ(Same(programs[3], inits[0]).locals[1], "string uablaijhsa refs 1");
  // Replaced and added under keys of other records: present, and absent.
  ExpectAnswers(programs, inits,
                {
                    {3, 0, NumberText(1), NumberText(1)},
                    {3, 1, NumberText(0), NumberText(1)},
                    {4, 0, NumberText(0), NumberText(1)},
                    {4, 2, NumberText(1), NumberText(1)},
                });
}

// A replace or a set of the key a lookup just read (ds_map_replace(m, k,
// ds_map_find_value(m, k) + v), m[? k] = m[? k] + v) stores into the entry
// the lookup found;
// whatever runs between the two may delete the key, change its value's
// kind, clear or destroy the map (a new one taking its index), or give the
// key or map local another value, and the replace must then do what its
// routine does. Locals: a the map, b the key, c the addend, d a second map
// or key.
TEST_F(LeanDsCalls, AReplaceOfTheKeyALookupReadMatchesTheRoutines) {
  moreStructures_ = [this] {
    EXPECT_EQ(Real("ds_map_create"), 1);
    const std::pair<const char*, RValue> entries[] = {
        {"uablaijhsa", dstest::Num(1)}, {"north", dstest::Num(3)}, {"east", RValue_MakeInt32(-3)},
        {"south", dstest::Str("s")},
    };
    for (const auto& [key, value] : entries) {
      RValue r = Call("ds_map_set", {dstest::Num(1), dstest::Str(key), value});
      RValue_Release(&r);
    }
  };
  vmtest::PackageTexts texts({"north", "t"});
  const std::string find = "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_find_value", 2);
  // (A lookup first, whose long way keeps the key's hash: the lookups after
  // it take the short way, which finds the entry.)
  const std::string update = find + "popz.v\n" + find + "push.l.v #100002\nadd.v.v\n";
  // The replace, and a set (the accessor's m[? k] = m[? k] + v), which
  // does the same to a key present.
  // A record takes the direct store when it enters the two-locals form that
  // tries one, with the callee's store in its k.l.
  auto takesStore = [](const VMDecodedOp& op) { return op.target == VM_LeanTwoLocalsTarget(3) && op.k.l != 0; };
  for (const char* name : {"ds_map_replace", "ds_map_set"}) {
    SCOPED_TRACE(name);
    const std::string replace = "push.l.v #100001\npush.l.v #100000\n" + CallOf(name, 3) + "popz.v\n";
    const std::string between[] = {
        "",
        "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_delete", 2) + "popz.v\n",
        "push.l.v #100003\npop.v.v local.#100001\n",
        "push.s 1\nconv.s.v\npush.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_set", 3) + "popz.v\n",
        "push.l.v #100000\n" + CallOf("ds_map_clear", 1) + "popz.v\n",
        "push.l.v #100000\n" + CallOf("ds_map_destroy", 1) + "popz.v\n" + CallOf("ds_map_create", 0) + "popz.v\n",
        "push.l.v #100003\npop.v.v local.#100000\n",
        // Another lookup between them, of another key and of another map.
        "push.s 0\nconv.s.v\npush.l.v #100000\n" + CallOf("ds_map_find_value", 2) + "popz.v\n",
        "push.l.v #100001\npush.l.v #100003\n" + CallOf("ds_map_find_value", 2) + "popz.v\n",
    };
    const std::vector<Init> inits[] = {
        {N(1), S("uablaijhsa"), N(4.5), S("north")},  // a number under a text of another record
        {N(1), S("east"), N(2), N(0)},          // an int's
        {N(0), N(5), N(1), N(1)},               // a number key (map 0)
        {N(1), S("north"), N(-1), N(1)},
    };
    for (const std::string& middle : between) {
      const std::string text = update + middle + replace + find + "ret.v\n";
      for (const std::vector<Init>& init : inits) {
        SCOPED_TRACE(text + " case " + std::to_string(&init - inits));
        Same(text, init);
      }
      // The replace's two locals take the direct store.
      vmtest::Program p(text);
      RunIn(false, text, inits[0], &p);
      int32_t stores = 0;
      for (const VMDecodedOp* op = p.buffer->decoded; op->kind != VMF_END; ++op) {
        if (takesStore(*op)) ++stores;
      }
      // (The set of a text between, in the same form, takes it too.) The
      // lookups of the two locals read them where they lie.
      EXPECT_EQ(stores, &middle == &between[3] ? 2 : 1) << text;
      EXPECT_EQ(p.buffer->decoded[0].target, VM_LeanTwoLocalsTarget(2)) << text;
      EXPECT_NE(p.buffer->decoded[0].k.l, 0) << text;
    }
    // Answers worked by hand: 1 + 4.5 stored; the key deleted between, which
    // the replace adds back with the sum; the key local made "north" between,
    // which then takes the first key's sum; the value made a text between
    // (north: 3 - 1), which the sum replaces.
    EXPECT_EQ(Same(update + replace + find + "ret.v\n", inits[0]).result, NumberText(5.5));
    EXPECT_EQ(Same(update + between[1] + replace + find + "ret.v\n", inits[0]).result, NumberText(5.5));
    EXPECT_EQ(Same(update + between[2] + replace + find + "ret.v\n", inits[0]).result, NumberText(5.5));
    EXPECT_EQ(Same(update + between[3] + replace + find + "ret.v\n", inits[3]).result, NumberText(2));
    // A replace with no lookup of the same two locals before it keeps the
    // plain two-locals form.
    const std::string alone = "push.l.v #100002\n" + replace + find + "ret.v\n";
    EXPECT_EQ(Same(alone, inits[0]).result, NumberText(4.5));
    vmtest::Program p(alone);
    RunIn(false, alone, inits[0], &p);
    for (const VMDecodedOp* op = p.buffer->decoded; op->kind != VMF_END; ++op) {
      EXPECT_FALSE(takesStore(*op));
    }
  }
}

// The lean set and lookup of one map from the first thread and a second one
// at once: the second thread's first call switches the structures to locked
// use while the first thread is filling the map through its unlocked
// entries, and no change is lost or torn on either side of the switch.
TEST_F(LeanDsCalls, SetAndLookupFromTwoThreadsLoseNothing) {
  int32_t setId = -1, findId = -1;
  ASSERT_TRUE(Function_Find("ds_map_set", &setId));
  ASSERT_TRUE(Function_Find("ds_map_find_value", &findId));
  const BuiltinLean set = Function_Lean(&g_BuiltinFunctions[setId]);
  const BuiltinLean find = Function_Lean(&g_BuiltinFunctions[findId]);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(find, nullptr);
  const int32_t m = (int32_t)Real("ds_map_create");
  constexpr int kCells = 40000;
  // Sets the keys of one parity to three times themselves, each read back
  // at once; the number of answers that differ.
  auto fill = [&](int parity, std::atomic<bool>* started) {
    int wrong = 0;
    for (int k = parity; k < kCells; k += 2) {
      if (started != nullptr && k == kCells / 4) {
        while (!started->load()) std::this_thread::yield();
      }
      RValue args[3] = {dstest::Num(m), dstest::Num(k), dstest::Num(k * 3.0)};
      RValue result = RValue_MakeReal(0);
      if (!set(args, 3, &result)) ++wrong;
      result = RValue_MakeReal(0);
      if (!find(args, 2, &result) || result.Kind() != KIND_NUMBER || result.val != k * 3.0) ++wrong;
    }
    return wrong;
  };
  std::atomic<bool> started{false};
  int workerWrong = -1;
  std::thread worker([&] {
    started = true;
    workerWrong = fill(1, nullptr);
  });
  const int mainWrong = fill(0, &started);
  worker.join();
  EXPECT_EQ(mainWrong, 0);
  EXPECT_EQ(workerWrong, 0);
  EXPECT_TRUE(DS_SharedWithThreads());
  EXPECT_EQ(Real("ds_map_size", {dstest::Num(m)}), kCells);
  int wrong = 0;
  for (int k = 0; k < kCells; ++k) {
    if (Real("ds_map_find_value", {dstest::Num(m), dstest::Num(k)}) != k * 3.0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Errors(), 0);
}

// Counts outside the range never reach either entry; the routine reports
// the count, and a stack filled by calls in a loop ends the run as the
// routine's does.
TEST_F(LeanDsCalls, WrongCountsAndAFullStackMatchTheRoutines) {
  const std::string programs[] = {
      "push.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_set", 2) + "pop.v.v local.#100003\n",
      "push.l.v #100002\npush.l.v #100002\npush.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_find_value", 4) +
          "pop.v.v local.#100003\n",
      "push.l.v #100000\n" + CallOf("ds_map_exists", 1) + "popz.v\n",
      "loop:\npush.l.v #100001\npush.l.v #100000\n" + CallOf("ds_map_find_value", 2) + "b loop\n",
  };
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    Outcome o = Same(text, {N(0), N(5), N(1)});
    EXPECT_FALSE(o.reports.empty() && o.errors.empty());
  }
  EXPECT_EQ(Same(programs[0], {N(0), N(5), N(1)}).reports.find("ds_map_set() - wrong number of arguments") ==
                std::string::npos,
            false);
}

}  // namespace
