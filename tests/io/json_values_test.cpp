// Conversions between JSON library values and script values.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "io/json_values.h"
#include "interpreter_fakes.h"

namespace {

// Takes over the caller's reference. The text json-c returns belongs to the object, so it is
// copied before the put; a null pointer, json-c's form of JSON null, is written as "null".
std::string JsonText(json_object* j) {
  std::string text = j ? json_object_to_json_string_ext(j, JSON_C_TO_STRING_PLAIN) : "null";
  json_object_put(j);
  return text;
}

std::string ToJson(const RValue& v) { return JsonText(RValue_ToJsonValue(&v)); }

TEST(JsonValues, ScalarsToJson) {
  RValue p = RValue_MakeUndefined();
  // A pointer is expected as a string of 16 upper-case hex digits, padded with zeros: 0xABC gives
  // 13 zeros and then ABC.
  p.kind = KIND_PTR;
  p.v64 = 0xABC;
  RValue vec = RValue_MakeUndefined();
  vec.kind = KIND_VEC3;
  struct Case {
    RValue value;
    const char* json;
  } cases[] = {
      {RValue_MakeReal(2.5), "2.5"},
      {RValue_MakeInt32(-4), "-4"},
      {RValue_MakeInt64(1LL << 40), "1099511627776"},
      {RValue_MakeBool(true), "true"},
      {RValue_MakeUndefined(), "{}"},
      {p, "\"0000000000000ABC\""},
      {RValue_MakeObject(nullptr), "null"},
      {vec, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToJson(c.value), c.json) << RValue_KindName(&c.value);

  RValue s = RValue_MakeUndefined();
  RValue_SetString(&s, "a\"b");
  EXPECT_EQ(ToJson(s), "\"a\\\"b\"");
  RValue_Release(&s);
}

// Hands back a new object with its reference, which JsonText later drops.
json_object* FakeList(int32_t index) { return json_object_new_string(("list " + std::to_string(index)).c_str()); }

TEST(JsonValues, MarkedNumbersAskTheDataStructures) {
  RValue marked = RValue_MakeReal(3);
  // The mark is a bit added to the kind while the number stays 3, so the same value can be read as
  // a plain 3.0 or as list index 3.
  marked.kind |= DS_MARK_LIST;
  // The JSON built-ins install the data structures' hooks for the whole
  // process; here there are none to begin with.
  harness::JsonDataStructures none(nullptr);
  EXPECT_EQ(ToJson(marked), "3.0");  // no data-structure layer: a plain number
  harness::JsonDataStructures lists(FakeList);
  EXPECT_EQ(ToJson(marked), "\"list 3\"");
}

TEST(JsonValues, ArraysListTheirElementsAndStopAtThemselves) {
  RValue one = RValue_MakeReal(1), text = RValue_MakeUndefined();
  ToJson(one);  // the data-structure lock is made on first use and kept
  // Measured after the warm-up call, or the lock's memory would look like a leak in the last
  // check.
  int64_t start = MemoryManager_BytesInUse();
  RValue a = RValue_MakeUndefined();
  RValue_SetString(&text, "t");
  RValue_SetIndexed(&a, &one, 0);
  RValue_SetIndexed(&a, &text, 1);
  // This index starts the second row; the rows come out joined in one flat list.
  RValue_SetIndexed(&a, &one, ARRAY_ROW_STRIDE);
  EXPECT_EQ(ToJson(a), "[1.0,\"t\",1.0]");
  // Slot 2 is still in the first row, so the inner array, cut short to [], appears before the
  // second row's 1.0.
  RValue_SetIndexed(&a, &a, 2);
  EXPECT_EQ(ToJson(a), "[1.0,\"t\",[],1.0]");
  // Takes the array out of itself before the release, so the byte count does not hang on freeing a
  // cycle.
  RValue_SetIndexed(&a, &one, 2);
  RValue_Release(&a);
  RValue_Release(&text);
  EXPECT_EQ(MemoryManager_BytesInUse(), start);
}

TEST(JsonValues, JsonToValues) {
  struct Case {
    const char* json;
    uint32_t kind;
    double number;
  } cases[] = {
      {"true", KIND_NUMBER, 1}, {"false", KIND_NUMBER, 0}, {"12", KIND_NUMBER, 12},
      {"-0.5", KIND_NUMBER, -0.5}, {"null", KIND_UNDEFINED, 0},
  };
  for (const Case& c : cases) {
    // For "null" json-c returns a null pointer, so that row also covers a null argument.
    json_object* j = json_tokener_parse(c.json);
    // No row expects an int32, so a value left untouched fails the kind check.
    RValue v = RValue_MakeInt32(77);
    JsonValue_ToRValue(j, &v);
    EXPECT_EQ(v.Kind(), c.kind) << c.json;
    if (c.kind == KIND_NUMBER) {
      EXPECT_EQ(v.val, c.number) << c.json;
    }
    json_object_put(j);
  }
  // The zero byte inside the text must survive: a length found by strlen would be 1, not 3.
  json_object* s = json_object_new_string_len("a\0b", 3);
  RValue v = RValue_MakeUndefined();
  JsonValue_ToRValue(s, &v);
  ASSERT_EQ(v.Kind(), KIND_STRING);
  EXPECT_EQ(v.str->length, 3);
  RValue_Release(&v);
  json_object_put(s);

  // Objects and arrays leave the value as it was.
  for (const char* json : {"{\"a\":1}", "[1,2]"}) {
    json_object* j = json_tokener_parse(json);
    RValue kept = RValue_MakeInt32(77);
    JsonValue_ToRValue(j, &kept);
    EXPECT_EQ(kept.Kind(), KIND_INT32);
    EXPECT_EQ(kept.v32, 77);
    json_object_put(j);
  }
}

}  // namespace
