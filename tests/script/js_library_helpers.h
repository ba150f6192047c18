// Helpers of the standard-library tests: calling a member of a global
// object or constructor with C++ values, and writing results the way the
// outside oracles print them.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "js_fixture.h"

namespace jstest {

// A text as a JSON string literal (bytes from 0x80 pass through).
inline std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// NaN, Infinity, -Infinity, -0, else the shortest of %.15g / %.17g that
// reads back.
inline std::string ShowNumber(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  if (std::strtod(buf, nullptr) != d) std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class LibraryTest : public ObjectModelTest {
 protected:
  // A global binding (a constructor or a library object).
  KvObjectBase* GlobalObject(const char* name) {
    RValue* v = JS_OwnNamed(g_GlobalObject, name);
    EXPECT_TRUE(v != nullptr && v->Kind() == KIND_OBJECT) << name;
    return v != nullptr && v->Kind() == KIND_OBJECT ? v->obj : nullptr;
  }
  // Calls receiver[name](args...).
  RValue CallOn(KvObjectBase* receiver, const char* name, std::vector<RValue> args) {
    RValue f = Get(receiver, name);
    EXPECT_EQ(f.Kind(), KIND_OBJECT) << name;
    RValue result = RValue_MakeUndefined();
    if (f.Kind() != KIND_OBJECT) return result;
    JS_Call(receiver, &result, f.obj, (int32_t)args.size(), args.empty() ? nullptr : args.data());
    return result;
  }
  // The message of the pending exception ("" when none), which is cleared.
  std::string TakeException() {
    if (!g_JSExceptionPending) return "";
    std::string text = "<no message>";
    if (g_JSException.Kind() == KIND_OBJECT) {
      RValue m = Get(g_JSException.obj, "message");
      RValue n = Get(g_JSException.obj, "name");
      text = Text(n) + ": " + Text(m);
    }
    // Outside any try block the throw also reports that no handler was found.
    std::erase_if(errors_, [](const std::string& e) { return e.rfind("Unable to find a handler", 0) == 0; });
    harness::ClearScriptException();
    return text;
  }
};

}  // namespace jstest
