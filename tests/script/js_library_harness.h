// A small harness for the standard-library tests: values written as script
// literals ([1, , 'a'], {a: 1}, undefined, @add for a named callback), short
// programs of method calls on them, and one text form of a value that our
// side and Node.js both print, so that a program's outcome can be compared
// with Node's line by line.
//
// A program is a list of steps separated by ';'. A step is
//   Target.method(arg, ...)      Target: o, p, r (the previous step's result),
//                                Object, Array, Number, Boolean, or a literal
//   set(o, 'name', value)        a property put, as `o.name = value`
// The objects o and p start from the literals the test gives; the outcome
// printed is "<result of the last step> <o after the steps>".
#pragma once
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "js_fixture.h"
#include "python_oracle.h"

namespace jslib {

// ---- named callbacks (the same ones the Node side defines) ----

inline double Num(RValue* v) {
  // A missing argument counts as NaN, which is also what undefined converts to in Node.
  if (v == nullptr) return NAN;
  RValue n = RValue_MakeReal(NAN);
  JS_ToNumber(&n, v);
  return n.val;
}

// Reads its argument without looking at the count, as the other callbacks here do.
inline void CbDouble(RValue& r, CInstance*, CInstance*, int, RValue* a) { JS_SetResultNumber(r, Num(&a[0]) * 2); }
inline void CbIsOdd(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  // fmod keeps the sign of its first operand, as the % of JavaScript does: -3 gives -1, so -3 is
  // not odd on either side.
  JS_SetResultBool(r, std::fmod(Num(&a[0]), 2) == 1);
}
inline void CbGt1(RValue& r, CInstance*, CInstance*, int, RValue* a) { JS_SetResultBool(r, Num(&a[0]) > 1); }
inline void CbNumCmp(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  JS_SetResultNumber(r, Num(&a[0]) - Num(&a[1]));
}
// As a comparator result, 0.5 is positive but becomes 0 when cut to an integer, so it shows
// whether the caller keeps the fraction.
inline void CbHalf(RValue& r, CInstance*, CInstance*, int, RValue*) { JS_SetResultNumber(r, 0.5); }
inline void CbDescending(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  JS_SetResultNumber(r, Num(&a[1]) - Num(&a[0]));
}
// a + b: text when either is a string, else the numbers' sum.
inline void CbAdd(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  // One string is enough to turn both operands into text: 'a' and 1 give "a1", while 1 and 2 give
  // 3.
  if (a[0].Kind() == KIND_STRING || a[1].Kind() == KIND_STRING) {
    RValue x = RValue_MakeUndefined(), y = RValue_MakeUndefined();
    JS_ToString(&x, &a[0]);
    JS_ToString(&y, &a[1]);
    std::string t = std::string(RValue_GetStringPointer(&x)) + RValue_GetStringPointer(&y);
    // The joined text already has its own copy of the characters, so the two converted values can
    // go before the result is set.
    RValue_Free(&x);
    RValue_Free(&y);
    JS_SetResultText(r, t.c_str());
    return;
  }
  JS_SetResultNumber(r, Num(&a[0]) + Num(&a[1]));
}
// (acc, x, i): the accumulator followed by the index, as text.
inline void CbTrace(RValue& r, CInstance*, CInstance*, int, RValue* a) {
  // The element in a[1] is skipped. With accumulator 'a' and index 1 the result is "a:1", and the
  // next round makes "a:1:2", so the text records the order of the visits.
  RValue x = RValue_MakeUndefined();
  JS_ToString(&x, &a[0]);
  std::string t = std::string(RValue_GetStringPointer(&x)) + ":" + std::to_string((int)Num(&a[2]));
  RValue_Free(&x);
  JS_SetResultText(r, t.c_str());
}

// One callback in two languages: the name written after '@', the routine run here and the arrow
// function run by Node. Both must compute the same, or a comparison fails because of the harness
// and not the library.
struct Callback {
  const char* name;
  BuiltinRoutine routine;
  const char* node;
};
// Both sides read this one list: NodeScript writes it out as the fns object and Literal searches
// it for '@name'. Names must be unique, since Literal takes the first match while a JavaScript
// object keeps the last.
inline const std::vector<Callback>& Callbacks() {
  static const std::vector<Callback> list = {
      {"double", CbDouble, "x => x * 2"},
      {"isOdd", CbIsOdd, "x => x % 2 === 1"},
      {"gt1", CbGt1, "x => x > 1"},
      {"numCmp", CbNumCmp, "(a, b) => a - b"},
      {"descending", CbDescending, "(a, b) => b - a"},
      {"half", CbHalf, "() => 0.5"},
      {"add", CbAdd, "(a, b) => a + b"},
      {"trace", CbTrace, "(a, x, i) => String(a) + ':' + i"},
  };
  return list;
}

// The Node side: the callbacks, the text form and the program runner. Each
// input line is "<o literal>\t<p literal>\t<program>".
inline std::string NodeScript() {
  // The callbacks are generated from the list, so a new entry there reaches Node without a change
  // here. In a program, @double is rewritten to fns.double.
  std::string fns = "const fns = {";
  for (const Callback& c : Callbacks()) fns += std::string(c.name) + ": " + c.node + ", ";
  fns += "};\n";
  // The show function has to stay in step with Program::Show and steps with Program::Steps, since
  // outcomes are compared as text. Every step becomes "r = step;" inside one function, so r
  // carries the previous result. An exception prints only e.name, because the messages of the two
  // engines differ.
  return fns + R"(
const show = v => {
  if (v === undefined) return 'undefined';
  if (v === null) return 'null';
  if (typeof v === 'number') return Object.is(v, -0) ? '-0' : String(v);
  if (typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'function') return 'function';
  if (Array.isArray(v)) {
    const parts = [];
    for (let i = 0; i < v.length; i++) parts.push(i in v ? show(v[i]) : '<hole>');
    return '[' + parts.join(',') + ']';
  }
  return '{' + Object.keys(v).sort().map(k => k + ':' + show(v[k])).join(',') + '}';
};
const set = (o, k, v) => { o[k] = v; };
// The steps of a program: split at the ';' outside quoted texts.
const steps = src => {
  const out = [''];
  let quoted = false;
  for (const c of src) {
    if (c === "'") quoted = !quoted;
    if (c === ';' && !quoted) out.push(''); else out[out.length - 1] += c;
  }
  return out;
};
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [os, ps, prog] = l.split('\t');
  const src = prog.replace(/@(\w+)/g, 'fns.$1');
  try {
    const run = new Function('fns', 'set', 'o', 'p',
        'let r; ' + steps(src).map(s => 'r = ' + s + ';').join(' ') + ' return [r, o];');
    const [r, o] = run(fns, set, eval('(' + os + ')'), eval('(' + ps + ')'));
    console.log(show(r) + ' ' + show(o));
  } catch (e) {
    console.log(e.name);
  }
}
)";
}

// ---- our side ----

class Program {
 public:
  // Runs the steps with o and p; the outcome text as the Node side prints it.
  std::string Run(const std::string& oText, const std::string& pText, const std::string& program) {
    program_ = program;
    o_ = ParseAll(oText);
    p_ = ParseAll(pText);
    // The first step sees r as undefined, as Node does after its plain "let r".
    RValue r = RValue_MakeUndefined();
    for (const std::string& step : Steps(program_)) {
      pos_ = 0;
      s_ = step;
      // The older result is freed before last_ takes over r without a copy, so each result has one
      // owner. In "Object.keys(o); r.sort()" the second round moves the array of names into last_,
      // and Step finds it there as r.
      RValue_Free(&last_);
      last_ = r;  // the previous step's result, read as r
      r = Step();
      // The remaining steps are skipped and o is not printed, like the catch branch on the Node
      // side. The exception stays pending, so the caller can read it and then has to clear it.
      if (g_JSExceptionPending || g_JSUnwinding) return ErrorName();
    }
    std::string out = Show(r) + " " + Show(o_);
    RValue_Free(&r);
    return out;
  }

  // The steps of a program: split at the ';' outside quoted texts.
  static std::vector<std::string> Steps(const std::string& program) {
    // Starts with one empty piece, so a program without a ';' gives one step. Spaces after a ';'
    // stay in the piece and are skipped when it is read.
    std::vector<std::string> steps(1);
    bool quoted = false;
    for (char c : program) {
      // Quotes have no escapes, so every one of them opens or closes a text; the ';' in 'a;b' does
      // not split.
      if (c == '\'') quoted = !quoted;
      if (c == ';' && !quoted) {
        steps.emplace_back();
      } else {
        steps.back() += c;
      }
    }
    return steps;
  }

  static std::string Show(const RValue& v) {
    switch (v.Kind()) {
      case KIND_UNDEFINED: return "undefined";
      // Node has no such value, so an unset value that leaks out of the library shows as a
      // mismatch.
      case KIND_UNSET: return "<unset>";
      case KIND_NULL: return "null";
      case KIND_BOOL: return v.val != 0 ? "true" : "false";
      case KIND_NUMBER: {
        // The sign is tested first because converting -0 to a string gives "0", which would hide
        // the difference.
        if (v.val == 0 && std::signbit(v.val)) return "-0";
        RValue t = RValue_MakeUndefined();
        RValue n = v;
        JS_ToString(&t, &n);
        std::string s = RValue_GetStringPointer(&t);
        RValue_Free(&t);
        return s;
      }
      case KIND_STRING: return Quote(RValue_GetStringPointer(&v));
      case KIND_OBJECT: break;
      default: return "<kind " + std::to_string(v.Kind()) + ">";
    }
    KvObjectBase* o = v.obj;
    if (o == nullptr) return "null";
    // The order of the tests matters: functions and arrays are objects too and would otherwise be
    // printed as a list of fields. Node's show tests them in the same order.
    if (JS_HasCallProperty(o)) return "function";
    if (KvObjectBase* store = Array_ElementStore(o)) {
      std::string out = "[";
      // Runs over the slots of the element store, while Node's loop runs up to length, so the two
      // agree only if slotCount equals the array's length. An unset cell is a hole: [1, , 'a']
      // prints as [1,<hole>,"a"].
      for (int32_t i = 0; i < store->slotCount; ++i) {
        if (i > 0) out += ",";
        RValue* cell = &store->slots[i];
        out += cell->Kind() == KIND_UNSET ? "<hole>" : Show(*cell);
      }
      return out + "]";
    }
    // The map keeps the keys sorted, to match the sort() in Node's show. Nested values are shown
    // by recursion with no check for cycles, so a test object must not contain itself.
    std::map<std::string, std::string> fields;
    JS_PropertyIterator it(o, FLAG_ENUMERABLE);
    RValue name = RValue_MakeUndefined();
    while (it.Next(&name)) {
      std::string key = RValue_GetStringPointer(&name);
      RValue value;
      JS_GetValue(o, &value, key.c_str());
      fields[key] = Show(value);
    }
    RValue_Free(&name);
    std::string out = "{";
    // A size above 1 means that a field already follows the opening brace, so a comma is needed.
    for (const auto& [k, f] : fields) out += (out.size() > 1 ? "," : "") + k + ":" + f;
    return out + "}";
  }

  static std::string Quote(const char* t) {
    std::string out = "\"";
    // A null pointer gives an empty quoted text. Only quotes and backslashes are escaped, which
    // matches JSON.stringify for texts without control characters.
    for (; t && *t; ++t) {
      if (*t == '"' || *t == '\\') out += '\\';
      out += *t;
    }
    return out + "\"";
  }

  // The name of the pending exception's error kind, as Node's e.name.
  static std::string ErrorName() {
    // Finds the kind by comparing the exception's own [[Prototype]] with the prototype of each
    // built-in error kind, and only then reads its name.
    for (int32_t k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
      if (g_JSException.Kind() != KIND_OBJECT || g_JSException.obj == nullptr) break;
      RValue* proto = JS_OwnNamed(g_JSException.obj, "[[Prototype]]");
      if (proto != nullptr && proto->Kind() == KIND_OBJECT && proto->obj == Error_Prototype((JSErrorKind)k)) {
        RValue name;
        JS_GetValue(g_JSException.obj, &name, "name");
        return RValue_GetStringPointer(&name);
      }
    }
    // Reached when the exception is not an object, or when its direct prototype is none of the
    // built-in kinds.
    return "<exception>";
  }

  // Parses one literal (the whole text).
  RValue ParseAll(const std::string& text) {
    // Resets the cursor, so a Program can parse several texts in turn. Anything after the first
    // literal is ignored.
    s_ = text;
    pos_ = 0;
    return Literal();
  }

 private:
  RValue Step() {
    Skip();
    std::string target;
    RValue self = RValue_MakeUndefined();
    // A step that opens with a bracket, quote, parenthesis or '@' has a literal as its target;
    // otherwise a word is read. A number therefore needs parentheses, as in (5).toString(): a bare
    // 5 would be read as an unknown name.
    if (Peek() == '[' || Peek() == '{' || Peek() == '\'' || Peek() == '(' || Peek() == '@') {
      bool paren = Peek() == '(';
      if (paren) ++pos_;
      self = Literal();
      if (paren) Expect(')');
    } else {
      target = Identifier();
    }
    if (target == "set") {
      Expect('(');
      RValue obj = Literal();
      Expect(',');
      RValue key = Literal();
      Expect(',');
      RValue value = Literal();
      Expect(')');
      JS_Put(obj.obj, &value, RValue_GetStringPointer(&key), false);
      // Undefined is also what Node's set returns, so the printed result agrees when a put is the
      // last step.
      return RValue_MakeUndefined();
    }
    if (target == "o") self = o_;
    if (target == "p") self = p_;
    // Borrows the stored result without copying it; last_ stays the owner and is freed by the next
    // round of Run or by the destructor.
    if (target == "r") self = last_;
    if (target == "Object" || target == "Array" || target == "Number" || target == "Boolean") {
      self = *JS_OwnNamed(g_GlobalObject, target.c_str());
    }
    Expect('.');
    std::string method = Identifier();
    Expect('(');
    std::vector<RValue> args;
    Skip();
    while (Peek() != ')') {
      // Literal may consume nothing when it meets a character it does not know. Comparing
      // positions, and testing for the end of the text, keeps a mistyped program from looping
      // forever.
      size_t before = pos_;
      args.push_back(Literal());
      if (pos_ == before || Peek() == '\0') {
        ADD_FAILURE() << "cannot read the arguments in " << s_;
        break;
      }
      Skip();
      if (Peek() == ',') ++pos_;
      Skip();
    }
    Expect(')');
    RValue receiver = self;
    // Methods are looked up on an object, so a primitive target such as 'abc' is wrapped first and
    // the wrapper becomes the receiver of the call.
    if (self.Kind() != KIND_OBJECT) F_JS_ToObject(&receiver, &self);
    RValue fn;
    JS_GetValue(receiver.obj, &fn, method.c_str());
    RValue r = RValue_MakeUndefined();
    // Calling a property that is not an object raises a TypeError, as calling a missing method
    // does in Node, so both sides print the same name.
    if (fn.Kind() != KIND_OBJECT) {
      JS_ThrowTypeError("not a function");
      return r;
    }
    JS_Call(receiver.obj, &r, fn.obj, (int32_t)args.size(), args.empty() ? nullptr : args.data());
    // The arguments are released only after the call has used them. This is why Literal hands out
    // a copy for r.
    for (RValue& v : args) RValue_Free(&v);
    return r;
  }

  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void Skip() {
    while (pos_ < s_.size() && std::isspace((unsigned char)s_[pos_])) ++pos_;
  }
  // Skips spaces first. On a mismatch it records a test failure and leaves the cursor in place, so
  // parsing goes on from the unexpected character.
  void Expect(char c) {
    Skip();
    EXPECT_EQ(Peek(), c) << "in " << s_ << " at " << pos_;
    if (Peek() == c) ++pos_;
  }
  std::string Identifier() {
    Skip();
    size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum((unsigned char)s_[pos_]) || s_[pos_] == '_')) ++pos_;
    // The result is empty when the next character is not a letter, digit or underscore; the cursor
    // has then moved past spaces only.
    return s_.substr(b, pos_ - b);
  }

  RValue Literal() {
    Skip();
    char c = Peek();
    if (c == '[') {
      ++pos_;
      std::vector<RValue> items;
      Skip();
      while (Peek() != ']') {
        if (Peek() == ',') {
          // A comma where an element should start marks a hole. In [1, , 'a'] the comma after 1 is
          // consumed with the 1, so the second one is met here and the array gets three cells. A
          // trailing comma, as in [1,], adds none, as in JavaScript.
          items.push_back(RValue_MakeUnset());  // a hole
          ++pos_;
          Skip();
          continue;
        }
        items.push_back(Literal());
        Skip();
        if (Peek() == ',') ++pos_;
        Skip();
      }
      ++pos_;
      RValue a = RValue_MakeUndefined();
      Array_NewLiteral(a, nullptr, nullptr, (int)items.size(), items.data());
      for (RValue& v : items) RValue_Free(&v);
      return a;
    }
    if (c == '{') {
      ++pos_;
      RValue o = RValue_MakeUndefined();
      JS_NewObject(o, nullptr, nullptr, 0, nullptr);
      Skip();
      while (Peek() != '}') {
        std::string key;
        // Keys that are not plain words must be quoted; digits are read either way.
        if (Peek() == '\'') {
          RValue t = Text();
          key = RValue_GetStringPointer(&t);
          RValue_Free(&t);
        } else {
          key = Identifier();
        }
        Expect(':');
        RValue v = Literal();
        JS_Put(o.obj, &v, key.c_str(), false);
        RValue_Free(&v);
        Skip();
        if (Peek() == ',') ++pos_;
        Skip();
      }
      ++pos_;
      return o;
    }
    if (c == '\'') return Text();
    if (c == '@') {
      ++pos_;
      std::string name = Identifier();
      for (const Callback& cb : Callbacks()) {
        // Every mention makes a new function object, so two uses of @add are not identical here,
        // while in Node both are the same fns.add.
        if (name == cb.name) return RValue_MakeObject(JS_NewNativeFunction(cb.routine, 0, false));
      }
      ADD_FAILURE() << "no callback " << name;
      return RValue_MakeUndefined();
    }
    if (c == '-' || c == '.' || std::isdigit((unsigned char)c)) {
      const char* start = s_.c_str() + pos_;
      char* end = nullptr;
      // strtod finds the end of the number itself, so exponents such as 1e12 work, and -Infinity
      // is read here as well, because it starts with '-'.
      double d = std::strtod(start, &end);
      pos_ += (size_t)(end - start);
      return RValue_MakeReal(d);
    }
    std::string word = Identifier();
    if (word == "undefined") return RValue_MakeUndefined();
    if (word == "true") return RValue_MakeBool(true);
    if (word == "false") return RValue_MakeBool(false);
    // The value of o_ is returned as it stands, so steps act on the same object and the changes
    // they make show in the outcome.
    if (word == "o") return o_;
    if (word == "p") return p_;
    if (word == "r") {
      RValue copy;
      // Step frees its arguments after the call, and last_ is freed separately, so r needs a value
      // of its own here.
      RValue_Copy(&copy, &last_);
      return copy;
    }
    if (word == "NaN") return RValue_MakeReal(NAN);
    if (word == "Infinity") return RValue_MakeReal(INFINITY);
    if (word == "null") {
      RValue n = RValue_MakeUndefined();
      n.kind = KIND_NULL;
      return n;
    }
    // An unknown word fails the test instead of passing silently as undefined.
    ADD_FAILURE() << "cannot read '" << word << "' in " << s_;
    return RValue_MakeUndefined();
  }

  RValue Text() {
    // Steps over the opening quote and reads up to the next one. There are no escapes, so a text
    // cannot contain a single quote.
    ++pos_;
    std::string t;
    while (pos_ < s_.size() && s_[pos_] != '\'') t += s_[pos_++];
    ++pos_;
    RValue v;
    RValue_InitString(&v, t.c_str());
    v.flags = 0;
    return v;
  }

  // The text now being parsed; Run replaces it for each step, and pos_ is the cursor into it.
  std::string s_;
  std::string program_;
  size_t pos_ = 0;
  // Set from the literals once per Run and kept across its steps, unlike last_, which changes at
  // every step.
  RValue o_ = RValue_MakeUndefined();
  RValue p_ = RValue_MakeUndefined();
  RValue last_ = RValue_MakeUndefined();

 public:
  Program() = default;
  // The destructor frees last_, so a copied Program would free the same value twice.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() { RValue_Free(&last_); }
};

// Drops a pending exception and the state of its unwinding.
inline void ClearException() { harness::ClearScriptException(); }

// A program's outcome, with whatever exception it raised dropped afterwards.
inline std::string RunProgram(const std::string& o, const std::string& p, const std::string& program) {
  // The Program is gone before the exception is cleared; the outcome is already plain text and
  // depends on neither.
  std::string out = Program().Run(o, p, program);
  ClearException();
  return out;
}

// The message of the exception a program leaves pending ("" for none).
inline std::string ThrownMessage(const std::string& o, const std::string& program) {
  // The outcome text is dropped; what counts is the exception that Run leaves pending. The message
  // is copied into a std::string before ClearException drops the object it came from.
  Program().Run(o, "undefined", program);
  std::string m;
  if (g_JSExceptionPending && g_JSException.Kind() == KIND_OBJECT) {
    RValue text;
    JS_GetValue(g_JSException.obj, &text, "message");
    if (text.Kind() == KIND_STRING) m = RValue_GetStringPointer(&text);
  }
  ClearException();
  return m;
}

// The three fields travel to Node on one line with tabs between them, so none may contain a tab or
// a line break.
struct OracleCase {
  const char* o;
  const char* p;
  const char* program;
};

// Runs every case on our side and in Node and compares the outcomes.
inline void CompareWithNode(const std::vector<OracleCase>& cases, std::vector<std::string>* errors) {
  // The skip returns from this helper only, as the ASSERT below does; the calling test carries on
  // with its next statement.
  if (!oracle::Installed("node")) GTEST_SKIP() << "node is not installed";
  std::vector<std::string> inputs;
  for (const OracleCase& c : cases) inputs.push_back(std::string(c.o) + "\t" + c.p + "\t" + c.program);
  std::vector<std::string> expected = oracle::Run("node", NodeScript(), inputs);
  // Node prints one line for each input, also for one that throws, so a different count means that
  // the script itself failed and the rows would not line up.
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case gets fresh o, p and r, but all cases share one global object, as they share one
    // process in Node. A case that changed a built-in prototype would affect the ones after it.
    Program program;
    std::string ours = program.Run(cases[i].o, cases[i].p, cases[i].program);
    // Has to happen before the next case: Run tests the pending flag after its first step and
    // would report this case's error again.
    ClearException();
    EXPECT_EQ(ours, expected[i]) << "o = " << cases[i].o << ", p = " << cases[i].p << ": " << cases[i].program;
  }
  // Exceptions thrown outside any script end in the report of no handler;
  // the error names compared above cover them.
  std::vector<std::string> others;
  // Keeps only the reports that do not start with the no-handler text, so any other fatal error
  // fails the test and the first of them is printed.
  for (const std::string& e : *errors)
    if (e.rfind("Unable to find a handler for exception", 0) != 0) others.push_back(e);
  EXPECT_TRUE(others.empty()) << (others.empty() ? "" : others.front());
}

}  // namespace jslib
