// String objects: the methods against Node.js, the UTF-16 unit view against
// Python's UTF-16 encoder, the stated departures (byte-wise replace and
// split), damaged UTF-8, String objects' index properties, and the mended
// faults (concat and replace results converted, missing arguments, an
// undefined split limit, long replace results).
#include <algorithm>
#include <string>
#include <vector>

#include "js_library_helpers.h"
#include "python_oracle.h"

namespace {

using jstest::Hex;
using jstest::Json;

// An argument of a case: a number or a text.
struct Arg {
  bool isText;
  double number;
  std::string text;
  Arg(double d) : isText(false), number(d) {}
  // The int form is needed for literals: without it a plain 0 would convert equally well to double
  // and to a null const char pointer, and the call would be ambiguous.
  Arg(int i) : isText(false), number(i) {}
  Arg(const char* t) : isText(true), number(0), text(t) {}
};

// One method call, run both by the engine and by Node.js. The method is looked up by the same name
// on both sides, and the receiver is UTF-8 text.
struct MethodCase {
  std::string receiver;
  const char* method;
  std::vector<Arg> args;
};

class JsStringTest : public jstest::LibraryTest {
 protected:
  // The text is passed as a C string, so a receiver with a zero byte inside would end there.
  KvObjectBase* StringObject(const std::string& text) {
    RValue v;
    String_NewObject(&v, text.c_str());
    return v.obj;
  }
  // Each call gets a new String object, so no case can affect the next. The argument values are
  // released after the call, and the result belongs to the caller, who must free it.
  RValue Call(const std::string& receiver, const char* method, const std::vector<Arg>& args) {
    std::vector<RValue> values;
    for (const Arg& a : args) values.push_back(a.isText ? Str(a.text.c_str()) : RValue_MakeReal(a.number));
    RValue r = CallOn(StringObject(receiver), method, values);
    for (RValue& v : values) RValue_Free(&v);
    return r;
  }
  // The result as the oracle prints it: S:<hex of UTF-8>, N:<number>, or
  // A:<hex>,<hex>... for an array.
  std::string Show(const RValue& r) {
    if (r.Kind() == KIND_STRING) return "S:" + Hex(Text(r));
    if (r.Kind() == KIND_NUMBER) return "N:" + jstest::ShowNumber(r.val);
    if (r.Kind() == KIND_OBJECT) return "A:" + Elements(r.obj);
    // Any other kind, such as undefined, gives a mark that matches no line of the oracle, so it
    // shows as a mismatch.
    return "?";
  }
  // Reads the elements by numeric key, as a script's a[i] would, and joins them like the script's
  // join(','), with a comma before each element but the first. Each element read is released after
  // it is turned into hex.
  std::string Elements(KvObjectBase* array) {
    RValue length = Get(array, "length");
    std::string out;
    RValue object = RValue_MakeObject(array);
    for (int i = 0; i < (int)RValue_ToReal(&length); ++i) {
      RValue key = RValue_MakeReal(i), element = RValue_MakeUndefined();
      JS_ObjectGetIndexed(&object, &key, &element);
      out += (i ? "," : "") + Hex(Text(element));
      RValue_Free(&element);
    }
    return out;
  }
  std::string CallShow(const std::string& receiver, const char* method, const std::vector<Arg>& args) {
    RValue r = Call(receiver, method, args);
    std::string s = Show(r);
    RValue_Free(&r);
    return s;
  }
};

TEST_F(JsStringTest, MethodsAgreeWithNode) {
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  const double inf = 1.0 / 0.0;
  // The table leans on boundaries: positions before, inside and past the text, fractions,
  // infinity, and characters of two to four bytes. For "hello", slice(3, 1) is empty while
  // substring(3, 1) swaps its ends and gives "el"; slice(-3) counts from the end, 5 - 3 = 2, and
  // gives "llo". Some texts are written as two adjacent literals because a hex escape takes in
  // every hex digit after it: in "\x80ab" the letters would become part of the escape.
  const std::vector<MethodCase> cases = {
      {"abc", "charAt", {1}}, {"abc", "charAt", {5}}, {"abc", "charAt", {-1}}, {"abc", "charAt", {1.9}},
      {"h\xc3\xa9llo", "charAt", {1}}, {"\xe2\x82\xac", "charAt", {0}},
      {"abc", "charCodeAt", {2}}, {"\xf0\x9f\x98\x80", "charCodeAt", {0}}, {"\xf0\x9f\x98\x80", "charCodeAt", {1}},
      {"\xe2\x82\xac" "x", "charCodeAt", {1}},
      {"ab", "concat", {"cd", "e"}}, {"a", "concat", {1}}, {"a", "concat", {}}, {"a", "concat", {2.5, "z"}},
      {"abcabc", "indexOf", {"c", -5}}, {"abc", "indexOf", {"", 10}}, {"abc", "indexOf", {"cd"}},
      {"abcabc", "indexOf", {"bc", 2}}, {"\xf0\x9f\x98\x80" "ab", "indexOf", {"b"}}, {"aaa", "indexOf", {"a", inf}},
      {"abcabc", "lastIndexOf", {"a"}}, {"abcabc", "lastIndexOf", {"bc", 3}},
      {"ab", "lastIndexOf", {"ax"}}, {"abc", "lastIndexOf", {"", 1}}, {"abc", "lastIndexOf", {"abcd"}},
      {"a", "localeCompare", {"b"}}, {"b", "localeCompare", {"a"}}, {"a", "localeCompare", {"a"}},
      {"hello", "slice", {-3}}, {"hello", "slice", {3, 1}}, {"hello", "slice", {1, -1}}, {"hello", "slice", {-99, 2}},
      {"hello", "slice", {0, inf}}, {"h\xc3\xa9llo", "slice", {1, 3}},
      {"hello", "substring", {3, 1}}, {"hello", "substring", {-2, 2}}, {"hello", "substring", {2}},
      {"hello", "substring", {1, 99}},
      {"Hello \xc3\x84\xc3\x9f \xce\xa3", "toLowerCase", {}}, {"Hello \xc3\xa4 \xcf\x83", "toUpperCase", {}},
      {"", "toUpperCase", {}},
      {" \t x \n", "trim", {}}, {"\xc2\xa0 x\xe2\x80\xa8", "trim", {}}, {"   ", "trim", {}},
      {"a-b-c", "replace", {"-", "[$&]"}}, {"abc", "replace", {"b", "$$"}}, {"abc", "replace", {"b", "$x"}},
      {"abc", "replace", {"z", "y"}}, {"abc", "replace", {"b", "<$`|$'>"}}, {"abc", "replace", {"", "_"}},
      {"abc", "replace", {"c", "$"}},
      {"a,b,,c", "split", {","}}, {"a,b", "split", {",", 1}}, {"", "split", {","}}, {"", "split", {""}},
      {"ab", "split", {""}}, {"abc", "split", {}}, {"a,b,c", "split", {",", 0}}, {"a::b::", "split", {"::"}},
      {"a,b,c", "split", {",", 2}},
  };
  std::vector<std::string> inputs;
  for (const MethodCase& c : cases) {
    std::string line = "[" + Json(c.receiver) + "," + Json(c.method);
    // JSON has no number for infinity, so it travels as the text "Infinity" and the script turns
    // it back. For that reason a case cannot use that word as a real text argument.
    for (const Arg& a : c.args) line += "," + (a.isText ? Json(a.text) : jstest::ShowNumber(a.number) == "Infinity" ? std::string("\"Infinity\"") : jstest::ShowNumber(a.number));
    inputs.push_back(line + "]");
  }
  // Each input line is one array of receiver, method and arguments, and gives one output line. The
  // results are printed in the form Show uses; hex keeps control characters and line breaks in a
  // result from disturbing the output.
  const std::string script = R"(
const hex = s => Buffer.from(s, 'utf8').toString('hex');
const show = r => typeof r === 'string' ? 'S:' + hex(r) : Array.isArray(r) ? 'A:' + r.map(hex).join(',') : 'N:' + String(r);
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [s, m, ...args] = JSON.parse(l);
  const a = args.map(x => x === 'Infinity' ? Infinity : x);
  console.log(show(String.prototype[m].apply(s, a)));
}
)";
  std::vector<std::string> expected = oracle::Run("node", script, inputs);
  // The loop pairs cases and output lines by position, so a script that stopped early must end the
  // test here, before expected is indexed past its end.
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(CallShow(cases[i].receiver, cases[i].method, cases[i].args), expected[i]) << inputs[i];
  }
  // A method that raised during the table would leave its exception pending, which the result
  // alone may not show.
  EXPECT_FALSE(g_JSExceptionPending);
}

// The UTF-16 units seen by charCodeAt, for texts with characters of every
// length, against Python's encoder (which keeps lone surrogates).
TEST_F(JsStringTest, UnitViewAgreesWithPython) {
  if (!oracle::Installed("python3")) GTEST_SKIP() << "python3 is not installed";
  // The texts hold characters of one to four bytes. The last four-byte pair is U+10000 and
  // U+10FFFF, the lowest and highest code points that need two units.
  const std::vector<std::string> texts = {
      "plain", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac\xe2\x82\xac", "a\xf0\x9f\x98\x80z", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
      "\xed\xa0\xbd" "x",  // an encoded lone high surrogate, as charAt writes it
  };
  std::vector<std::string> inputs;
  for (const std::string& t : texts) inputs.push_back(Hex(t));
  // The option surrogatepass lets a lone surrogate through in both directions, where the codecs
  // would otherwise raise an error. Each unit is put together from its low and high byte: U+1F600
  // encodes as 3d d8 00 de and prints as 55357 56832.
  const std::string script = R"(
import sys
for line in open(sys.argv[1]).read().split():
    s = bytes.fromhex(line).decode('utf-8', 'surrogatepass')
    u = s.encode('utf-16-le', 'surrogatepass')
    print(' '.join(str(u[i] | u[i + 1] << 8) for i in range(0, len(u), 2)))
)";
  std::vector<std::string> expected = oracle::Run("/usr/bin/python3", script, inputs);
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    RValue length = Get(StringObject(texts[i]), "length");
    std::string units;
    // The loop runs to the object's own length, so a wrong count shows as well, as a missing or
    // extra number in the list.
    for (int k = 0; k < (int)RValue_ToReal(&length); ++k) {
      RValue r = Call(texts[i], "charCodeAt", {k});
      units += (k ? " " : "") + jstest::ShowNumber(r.val);
    }
    EXPECT_EQ(units, expected[i]) << Hex(texts[i]);
  }
}

TEST_F(JsStringTest, SurrogatesAndFromCharCode) {
  KvObjectBase* ctor = GlobalObject("String");
  // Returns the built text as hex, so that lone surrogates, which are not valid UTF-8, can be
  // compared exactly.
  auto from = [&](std::vector<double> units) {
    std::vector<RValue> args;
    for (double u : units) args.push_back(RValue_MakeReal(u));
    RValue r = CallOn(ctor, "fromCharCode", args);
    std::string s = Hex(Text(r));
    RValue_Free(&r);
    return s;
  };
  const double nan = 0.0 / 0.0;
  // Each number is cut to a whole number and taken modulo 65536: 65.9 gives 0x41, -1 gives 0xFFFF,
  // 0x10041 gives 0x41 and -65535 gives 1. NaN becomes 0 and the expected text ends there, so the
  // 66 after it leaves no trace. The pair D83D DE00 joins into one four-byte character, a high
  // surrogate without its partner is dropped, and a lone low surrogate is kept in its three-byte
  // form.
  const std::vector<std::pair<std::vector<double>, std::string>> cases = {
      {{0xD83D, 0xDE00}, "f09f9880"}, {{0xD83D, 0x41}, "41"}, {{0xDE00}, "edb880"}, {{0x7F}, "7f"},
      {{0xFFFF}, "efbfbf"}, {{0xE000, 0xDC00}, "ee8080edb080"}, {{65.9, -1, nan, 66}, "41efbfbf"},
      {{}, ""}, {{0x10041}, "41"}, {{-65535}, "01"},
  };
  for (const auto& [units, want] : cases) EXPECT_EQ(from(units), want) << want;
  // charAt of half a pair gives that unit alone, in its three-byte form.
  EXPECT_EQ(CallShow("\xf0\x9f\x98\x80", "charAt", {0}), "S:eda0bd");
  // A slice that takes both halves must give back the four-byte character, not two separate
  // three-byte forms.
  EXPECT_EQ(CallShow("\xf0\x9f\x98\x80", "slice", {0, 2}), "S:f09f9880");
}

TEST_F(JsStringTest, DamagedUtf8DecodesSafely) {
  // Each bad byte reads as one U+FFFD; nothing past the text is read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xc3", "97 65533"},               // cut short at the end
      {"\xe2\x82", "65533 65533"},         // three-byte form cut short
      {"\xf0\x9f\x98", "65533 65533 65533"},
      {"\x80x", "65533 120"},              // stray continuation byte
      {"\xc3x", "65533 120"},              // bad continuation byte
      {"\xc0\xaf", "65533 65533"},         // overlong form
      {"\xf8\x88\x80\x80\x80", "65533 65533 65533 65533 65533"},
      {"\xf4\x90\x80\x80", "65533 65533 65533 65533"},  // above U+10FFFF
  };
  // Decoding resumes at the very next byte after a bad one. In c3 78 the lead byte wants a
  // continuation byte and finds an x, so the units are 65533 and then 120: the x is not swallowed.
  // The bytes f4 90 80 80 would decode to 0x110000, one past the last code point, so all four
  // count as bad.
  for (const auto& [text, want] : cases) {
    RValue length = Get(StringObject(text), "length");
    std::string units;
    for (int k = 0; k < (int)RValue_ToReal(&length); ++k) {
      RValue r = Call(text, "charCodeAt", {k});
      units += (k ? " " : "") + jstest::ShowNumber(r.val);
    }
    EXPECT_EQ(units, want) << Hex(text);
    // Converting case walks the same damaged bytes and writes a new text. Only the kind is
    // checked, as the point is that the call completes with a string.
    RValue upper = Call(text, "toUpperCase", {});
    EXPECT_EQ(upper.Kind(), KIND_STRING);
    RValue_Free(&upper);
  }
}

// replace and split count bytes: these results differ from the standard on
// purpose and are kept.
TEST_F(JsStringTest, ByteWiseReplaceAndSplit) {
  // An empty separator splits into bytes, so a two-byte character splits.
  EXPECT_EQ(CallShow("\xc3\xa9", "split", {""}), "A:c3,a9");
  // A negative position finds nothing from the end.
  EXPECT_EQ(CallShow("abcabc", "lastIndexOf", {"a", -1}), "N:-1");

  // The callback gets the byte offset of the match.
  static std::vector<std::string> seen;
  seen.clear();
  auto callback = [](RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
      RValue text;
      // Every argument is converted to text, so the offset joins the line as a number: the first
      // call gives "b|1|abc".
      JS_ToString(&text, &args[i]);
      line += std::string(i ? "|" : "") + RValue_GetStringPointer(&text);
      RValue_Free(&text);
    }
    RValue receiver = RValue_MakeObject(reinterpret_cast<KvObjectBase*>(self));
    RValue text;
    JS_ToString(&text, &receiver);
    seen.push_back(line + " on " + RValue_GetStringPointer(&text));
    RValue_Free(&text);
    // The old content of the result is released before it is overwritten.
    RValue_Free(&result);
    result = RValue_MakeReal(42);  // not a string: converted
  };
  RValue f = RValue_MakeObject(JS_NewNativeFunction(callback, 0, false));
  RValue b = Str("b");
  RValue r = CallOn(StringObject("abc"), "replace", {b, f});
  EXPECT_EQ(Text(r), "a42c");
  RValue_Free(&r);
  // The accented letter takes two bytes, so the x is reported at offset 2, where a count in UTF-16
  // units would give 1.
  r = CallOn(StringObject("\xc3\xa9x"), "replace", {Str("x"), f});
  EXPECT_EQ(Text(r), "\xc3\xa9" "42");
  RValue_Free(&r);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "b|1|abc on abc");
  EXPECT_EQ(seen[1], "x|2|\xc3\xa9x on \xc3\xa9x");
}

TEST_F(JsStringTest, MendedArgumentHandling) {
  // A missing position reads as undefined, which is 0.
  EXPECT_EQ(CallShow("xyz", "charAt", {}), "S:78");
  EXPECT_EQ(CallShow("xyz", "charCodeAt", {}), "N:120");
  // An undefined limit splits fully.
  RValue r = CallOn(StringObject("a,b,c"), "split", {Str(","), RValue_MakeUndefined()});
  EXPECT_EQ(Show(r), "A:61,62,63");
  // A result far beyond any fixed scratch size.
  std::string big(100000, 'x');
  r = Call("a-b", "replace", {Arg("-"), Arg(big.c_str())});
  EXPECT_EQ(Text(r), "a" + big + "b");
  RValue_Free(&r);
  std::string longText(70000, 'y');
  // The pattern $` inserts the text before the match. The 70000 letters stay and the dash is
  // replaced by another 70000, which makes 140000.
  r = Call(longText + "-", "replace", {Arg("-"), Arg("$`")});
  EXPECT_EQ(Text(r).size(), 140000u);
  RValue_Free(&r);
}

TEST_F(JsStringTest, ObjectsConstructorAndPrototype) {
  KvObjectBase* ctor = GlobalObject("String");
  RValue ab = Str("ab");
  RValue made = RValue_MakeUndefined();
  RValue* construct = JS_OwnNamed(ctor, "[[Construct]]");
  ASSERT_NE(construct, nullptr);
  // The constructor is stored as a raw function pointer in an internal property. Calling it
  // directly does the work of new String("ab") without running a script.
  reinterpret_cast<JS_ConstructFn>(construct->ptr)(made, reinterpret_cast<CInstance*>(ctor), nullptr, 1, &ab);
  ASSERT_EQ(made.Kind(), KIND_OBJECT);
  KvObjectBase* s = made.obj;
  // Own enumerable names.
  JS_PropertyIterator it(s, FLAG_ENUMERABLE);
  std::vector<std::string> names;
  RValue name = RValue_MakeUndefined();
  while (it.Next(&name)) {
    names.push_back(Text(name));
    RValue_Free(&name);
  }
  // Sorted so that the check does not depend on the order in which the iterator gives the names.
  std::sort(names.begin(), names.end());
  // Only the index names appear: length is an own property too, but it is not enumerable.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(RValue_ToReal(&JS_OwnNamed(s, "length")[0]), 2);
  EXPECT_EQ(Text(Get(s, "1")), "b");
  EXPECT_EQ(Text(Get(s, "1")), "b");  // read again from the kept character
  RValue own;
  // Only the canonical spelling of a number is an index, so "01" does not stand for character 1.
  JS_GetOwnProperty(s, &own, "01");
  EXPECT_EQ(own.Kind(), KIND_UNSET);
  // An index past the end reads as undefined, whereas an absent name on a plain object reads as
  // unset.
  EXPECT_EQ(Get(s, "5").Kind(), KIND_UNDEFINED);
  RValue t = CallOn(s, "toString", {});
  EXPECT_EQ(Text(t), "ab");
  RValue_Free(&t);

  // String() and String(undefined).
  RValue r = RValue_MakeUndefined();
  // No argument and an explicit undefined are different cases: only the second is converted to the
  // word "undefined".
  JS_Call(g_GlobalObject, &r, ctor, 0, nullptr);
  EXPECT_EQ(Text(r), "");
  RValue undefined = RValue_MakeUndefined();
  JS_Call(g_GlobalObject, &r, ctor, 1, &undefined);
  EXPECT_EQ(Text(r), "undefined");
  RValue_Free(&r);

  // The prototype's class is not "String": toString refuses it.
  RValue proto = Get(ctor, "prototype");
  KvObjectBase* p = ctor->GetSlotRef(0)->obj;
  (void)proto;
  r = CallOn(p, "toString", {});
  // The refusal leaves a pending exception. It is taken here, so that the calls after it start
  // without one.
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  // These names exist on the prototype and can be called, but each call ends in a ReferenceError.
  for (const char* name : {"match", "search", "toLocaleUpperCase", "toLocaleLowerCase"}) {
    r = CallOn(StringObject("abc"), name, {Str("a")});
    EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function") << name;
  }
  // A string value reaches the prototype's methods through ToObject.
  RValue text = Str("hey"), object;
  // The return code 0 means success. A plain string value has no properties of its own to search,
  // so it is wrapped in a String object whose prototype supplies the method.
  ASSERT_EQ(F_JS_ToObject(&object, &text), 0);
  r = CallOn(object.obj, "toUpperCase", {});
  EXPECT_EQ(Text(r), "HEY");
  RValue_Free(&r);
  EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
}

}  // namespace
