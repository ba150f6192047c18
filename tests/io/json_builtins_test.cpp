// json_encode and json_decode against Python's json module: nested maps and
// lists, whole 64-bit integers, the wrapping of texts that are not objects
// (and -1 for texts that stay no JSON), and the map text forms.
#include "data/ds_services.h"
#include "io/ds_value_access.h"
#include "io/io_builtin_fixture.h"
#include "io/json_builtins.h"

namespace {

class JsonTest : public IoBuiltinTest {
 protected:
  static RValue Marked(int32_t index, uint32_t mark) {
    RValue v = RValue_MakeReal(index);
    v.kind |= mark;
    return v;
  }
  static std::string Encode(int32_t map) { return CallText("json_encode", {Num(map)}); }
  // Whether Python reads both texts as equal JSON values.
  static bool SameJson(const std::string& a, const std::string& b) {
    return Python("import json\nprint(json.loads(r'''" + a + "''') == json.loads(r'''" + b + "'''))\n") == "True";
  }
  static const RValue* Member(int32_t map, const char* key) {
    RValue k = Str(key);
    DsMapEntry* e = DsMap_Get(map)->Find(&k);
    RValue_Release(&k);
    return e ? &e->value : nullptr;
  }
};

TEST_F(JsonTest, EncodesNestedStructuresAndWholeIntegers) {
  int32_t inner = DsMap_Create();
  DsMap_AddString(inner, "name", "a \"quoted\" \\ text\n");
  int32_t list = DsList_Create();
  RValue one = Num(1.5), text = Str("x");
  DsList_AddValue(list, &one);
  DsList_AddValue(list, &text);
  RValue_Release(&text);
  int32_t map = DsMap_Create();
  RValue m = Marked(inner, DS_MARK_MAP), l = Marked(list, DS_MARK_LIST), plain = Num(list);
  DsMap_AddValue(map, "inner", &m);
  DsMap_AddValue(map, "list", &l);
  DsMap_AddValue(map, "plain", &plain);
  DsMap_AddInt64(map, "big", 5, 1);
  RValue undefined = RValue_MakeUndefined(), yes = RValue_MakeBool(true);
  DsMap_AddValue(map, "nothing", &undefined);
  DsMap_AddValue(map, "flag", &yes);
  RValue numberKey = Num(7.9), seven = Num(7);
  DsMap_Get(map)->Add(&numberKey, &seven);

  std::string json = Encode(map);
  EXPECT_TRUE(SameJson(json, R"({"inner": {"name": "a \"quoted\" \\ text\n"}, "list": [1.5, "x"], "plain": )" +
                                 std::to_string(list) +
                                 R"(, "big": 4294967301, "nothing": {}, "flag": true, "7": 7})"))
      << json;
  EXPECT_EQ(Encode(12345), "");
  DsMap_Destroy(map);
  EXPECT_EQ(DsMap_Get(inner), nullptr);  // owned structures go with their map
  EXPECT_EQ(DsList_Get(list), nullptr);
}

TEST_F(JsonTest, DecodesWhatPythonWritesAndEncodesItBack) {
  std::string text = Python(
      "import json\nprint(json.dumps({'a': 1, 'b': [1, 'two', {'c': None, 'd': False}], 'e': {'f': 'g\\u00e9\\n'},"
      " 'n': None, 'big': 123456789012}))\n");
  int32_t map = (int32_t)CallReal("json_decode", {Str(text.c_str())});
  ASSERT_GE(map, 0);
  EXPECT_EQ(Member(map, "n"), nullptr);  // null members are left out
  ASSERT_NE(Member(map, "b"), nullptr);
  EXPECT_TRUE(Member(map, "b")->kind & DS_MARK_LIST);
  // Booleans become 1 and 0, a null element of a list the number 0.
  EXPECT_TRUE(SameJson(Encode(map), R"({"a": 1, "b": [1, "two", {"d": 0}], "e": {"f": "g\u00e9\n"}, "big": 123456789012})"))
      << Encode(map);
  DsMap_Destroy(map);
}

// A text that is not an object goes under "default" as it is, unescaped; a
// text that still is no JSON object after a second wrapping gives -1.
TEST_F(JsonTest, TextsThatAreNotObjectsGoUnderDefaultAndBadOnesGiveMinusOne) {
  struct Case {
    const char* what;
    const char* text;
    const char* expected;  // the map re-encoded; null: the result is -1
  } cases[] = {
      {"bare array", " [1, [2]] ", R"({"default": [1, [2]]})"},
      {"plain text", "hello", R"({"default": "hello"})"},
      {"empty text", " \t\n", R"({"default": ""})"},
      {"unclosed array", "[1, 2", R"({"default": "[1, 2"})"},
      {"object that is no JSON, wrapped a second time", "{abc}", R"({"default": "{abc}"})"},
      {"text whose quotes close the wrapper", "x\", \"admin\": 1, \"y\": \"",
       R"({"default": "x", "admin": 1, "y": ""})"},
      {"broken object", "{\"a\": }", nullptr},
      {"object without a colon", "{\"a\" 1}", nullptr},
      {"text with quotes", "he said \"hi\"", nullptr},
      {"lone quote", "\"", nullptr},
      {"array that closes the wrapper early", "[1]}, \"admin\": {\"x\": [2]", nullptr},
      {"object with trailing text", "{\"a\": 1} x}", nullptr},
  };
  for (const Case& c : cases) {
    int32_t map = (int32_t)CallReal("json_decode", {Str(c.text)});
    if (c.expected == nullptr) {
      EXPECT_EQ(map, -1) << c.what;
      continue;
    }
    ASSERT_GE(map, 0) << c.what;
    EXPECT_TRUE(SameJson(Encode(map), c.expected)) << c.what << ": " << Encode(map);
    DsMap_Destroy(map);
  }
  int32_t number = (int32_t)CallReal("json_decode", {Num(3)});
  EXPECT_EQ(Encode(number), R"({ "default": "3.00" })");
  DsMap_Destroy(number);
}

TEST_F(JsonTest, MapTextFormsFillNewAndExistingMaps) {
  int32_t map = -1;
  EXPECT_EQ(Json_DecodeIntoMap("not json", -1), -1);
  EXPECT_EQ(Json_DecodeIntoMap("[1]", -1), -1);
  map = Json_DecodeIntoMap(R"({"a": {"b": 2}})", -1);
  ASSERT_GE(map, 0);
  EXPECT_EQ(Json_DecodeIntoMap(R"({"c": 3, "a": 9})", map), -1);
  char* text = nullptr;
  Json_EncodeMapText(map, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(SameJson(text, R"({"a": {"b": 2}, "c": 3})")) << text;  // the first "a" stays
  MM_Free(text);
  DsMap_Destroy(map);
}

// A map that (wrongly) owns itself is written once, not for ever.
TEST_F(JsonTest, AMapOwningItselfEndsTheRecursion) {
  int32_t map = DsMap_Create();
  RValue self = Marked(map, DS_MARK_MAP);
  DsMap_AddValue(map, "self", &self);
  EXPECT_EQ(Encode(map), R"({ "self": null })");
  DsMap_Destroy(map);
}

}  // namespace
