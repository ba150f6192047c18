// JSON.parse and JSON.stringify of the object model: parsed structures
// against Python's json module, the kept departures (arrays read as 0, null
// members left out, nested objects written as null), the error messages,
// and top-level values that are not objects (which used to crash).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "js_library_helpers.h"
#include "python_oracle.h"

namespace {

// Feeds texts to JSON.parse and values to JSON.stringify, then compares a normalised dump of the
// result with Python's output or with a fixed string. Parse makes the call and leaves an exception
// pending for TakeException to check; Dump walks the parsed value and writes it in the layout of
// json.dumps with sorted keys, using PyString for keys and texts. The Python script applies the
// same departures before printing, so both sides can be compared as plain strings.
class JsJsonTest : public jstest::LibraryTest {
 protected:
  KvObjectBase* Json() { return GlobalObject("JSON"); }
  RValue Parse(const std::string& text) {
    RValue arg = Str(text.c_str());
    RValue r = CallOn(Json(), "parse", {arg});
    RValue_Free(&arg);
    return r;
  }
  // A text as Python's json.dumps(ensure_ascii=False) writes it.
  static std::string PyString(const std::string& s) {
    std::string out = "\"";
    // The bytes must be unsigned: where char is signed, the bytes of a UTF-8 sequence would be
    // negative, pass the test for c < 0x20 and be escaped instead of copied.
    for (unsigned char c : s) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += (char)c;
          }
      }
    }
    return out + "\"";
  }
  // The parsed value as Python's json.dumps(sort_keys=True) writes it.
  std::string Dump(const RValue& v) {
    switch (v.Kind()) {
      case KIND_NUMBER: {
        double d = v.val;
        // Python prints whole numbers as integers, so 12345678901234 is written with all its
        // digits. A fraction such as -0.0025 differs from its integer part and goes to ShowNumber.
        if (d == (double)(int64_t)d && std::fabs(d) < 1e15) return std::to_string((int64_t)d);
        return jstest::ShowNumber(d);
      }
      case KIND_STRING: return PyString(Text(v));
      case KIND_NULL: return "null";
      case KIND_OBJECT: {
        std::vector<std::string> names;
        JS_PropertyIterator it(v.obj, FLAG_ENUMERABLE);
        RValue name = RValue_MakeUndefined();
        while (it.Next(&name)) {
          names.push_back(Text(name));
          RValue_Free(&name);
        }
        // json.dumps sorts its keys, so the order in which the iterator gives the names must not
        // matter.
        std::sort(names.begin(), names.end());
        std::string out = "{";
        for (size_t i = 0; i < names.size(); ++i) {
          out += (i ? ", " : "") + PyString(names[i]) + ": " + Dump(Get(v.obj, names[i].c_str()));
        }
        return out + "}";
      }
      // A bool, undefined or unset value ends here. JSON true has to arrive as the number 1, so a
      // bool would print "?" and fail the comparison.
      default: return "?";
    }
  }
};

TEST_F(JsJsonTest, ParsedStructuresAgreeWithPython) {
  if (!oracle::Installed("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::vector<std::string> texts = {
      R"({"a": 1, "b": {"c": "x"}, "f": true, "g": false})",
      R"({"n": -2.5e-3, "big": 12345678901234, "s": "\u00e9\u20ac\ud83d\ude00", "esc": "a\"b\\c\nd"})",
      R"(  {"deep": {"er": {"est": {"v": 0.1}}}, "empty": {}}  )",
      R"({"k": "dup", "k2": "v", "x y": "space key"})",
  };
  std::vector<std::string> inputs;
  // Hex turns each text into one word without spaces. The script splits its input on whitespace,
  // which would otherwise break a text such as {"a": 1} into two.
  for (const std::string& t : texts) inputs.push_back(jstest::Hex(t));
  // Booleans are numbers in the parsed objects.
  const std::string script = R"(
import json, sys
def conv(v):
    if isinstance(v, bool): return int(v)
    if isinstance(v, dict): return {k: conv(x) for k, x in v.items() if x is not None}
    if isinstance(v, list): return 0
    if isinstance(v, float) and v == int(v) and abs(v) < 1e15: return int(v)
    return v
for line in open(sys.argv[1]).read().split():
    print(json.dumps(conv(json.loads(bytes.fromhex(line).decode('utf-8'))), sort_keys=True, ensure_ascii=False))
)";
  std::vector<std::string> expected = oracle::Run("/usr/bin/python3", script, inputs);
  // The loop indexes expected by i, so a missing output line has to stop the test here.
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    RValue r = Parse(texts[i]);
    EXPECT_EQ(Dump(r), expected[i]) << texts[i];
  }
  EXPECT_EQ(TakeException(), "");
}

// Arrays read as 0 and null members are left out, on purpose.
TEST_F(JsJsonTest, KeptDepartures) {
  RValue r = Parse(R"({"a": 1, "b": {"c": "s"}, "d": [1, 2], "e": null, "f": true})");
  ASSERT_EQ(r.Kind(), KIND_OBJECT);
  EXPECT_EQ(Dump(r), R"({"a": 1, "b": {"c": "s"}, "d": 0, "f": 1})");
  // The null member is absent, not stored as null: reading it gives the unset value.
  EXPECT_EQ(Get(r.obj, "e").Kind(), KIND_UNSET);

  // stringify: only own enumerable properties; a nested object is null and
  // undefined an empty object.
  KvObjectBase* o = NewObject();
  o->AddReal("a", 1, FLAGS_NEW_VARIABLE);
  // Flags of 0 leave out the enumerable flag, so this property must not reach the text.
  o->AddReal("hidden", 2, 0);
  o->AddObject("nested", NewObject(), FLAGS_NEW_VARIABLE);
  RValue undefined = RValue_MakeUndefined();
  o->AddValue("u", &undefined, FLAGS_NEW_VARIABLE);
  o->AddString("s", "q\"", FLAGS_NEW_VARIABLE);
  RValue text = CallOn(Json(), "stringify", {RValue_MakeObject(o)});
  // Reading the text back avoids depending on the order or spacing of its members. Parse drops
  // null members, though, so "nested" cannot show in the dump and is looked for in the raw text
  // below.
  RValue back = Parse(Text(text));
  EXPECT_EQ(Dump(back), R"({"a": 1, "s": "q\"", "u": {}})") << Text(text);
  EXPECT_NE(Text(text).find("\"nested\":null"), std::string::npos) << Text(text);
  RValue_Free(&text);
  // A value that is not an object is written as an empty object.
  text = CallOn(Json(), "stringify", {RValue_MakeReal(5)});
  EXPECT_EQ(Text(text), "{}");
  RValue_Free(&text);
}

// The expected texts follow the same departures as members do: true reads as 1 and an array as 0.
// A null at the top level has no member to leave out, so it stays null.
TEST_F(JsJsonTest, TopLevelValuesThatAreNotObjects) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"42", "42"}, {" \"text\" ", "\"text\""}, {"true", "1"}, {"null", "null"}, {"[1, 2]", "0"}, {"-0.5", "-0.5"},
  };
  for (const auto& [text, want] : cases) {
    RValue r = Parse(text);
    EXPECT_EQ(Dump(r), want) << text;
    RValue_Free(&r);
  }
  EXPECT_EQ(TakeException(), "");
}

// The position counts from 0: in {"a": 1} x the closing brace is at 7, the space at 8 and the x at
// 9.
TEST_F(JsJsonTest, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "SyntaxError: JSON.parse - error parsing input data"},
      {"{", "SyntaxError: JSON.parse - error parsing input data"},
      {"{\"a\": }", "SyntaxError: JSON.parse - error parsing input data"},
      {"{\"a\": 1} x", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 9 of input"},
  };
  for (const auto& [text, want] : cases) {
    RValue r = Parse(text);
    EXPECT_NE(r.Kind(), KIND_OBJECT) << text;
    // The exception is taken inside the loop, so each text is checked against its own message.
    EXPECT_EQ(TakeException(), want) << text;
  }
  // Deep nesting is refused by the library, not by the stack.
  std::string deep(100000, '[');
  Parse(deep);
  EXPECT_EQ(TakeException(), "SyntaxError: JSON.parse - error parsing input data");
}

}  // namespace
