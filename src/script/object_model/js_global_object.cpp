// The global object's standard properties (undefined, NaN, Infinity, isNaN,
// isFinite, parseInt, parseFloat and the URI functions, which are not
// provided) and the built-in namespace object, through which every engine
// built-in function, constant and global built-in variable is reachable by
// name from the global scope.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "script/constants.h"
#include "script/function_registry.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/variables.h"

RValue g_UndefinedValue = {};
RValue g_InfinityValue = {};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void SetNumber(RValue& result, double value) {
  RValue_Free(&result);
  result = RValue_MakeReal(value);
}

void SetBool(RValue& result, bool value) {
  RValue_Free(&result);
  result = RValue_MakeBool(value);
}

// ToNumber of argument 0 (undefined when absent); false when a conversion
// left an exception pending.
bool NumberArg(int argc, RValue* args, double* out) {
  RValue undefined = RValue_MakeUndefined();
  RValue n = RValue_MakeReal(kNaN);
  int32_t rc = JS_ToNumber(&n, argc > 0 ? &args[0] : &undefined);
  if (rc == 2 || g_JSExceptionPending) return false;
  *out = rc == 0 ? n.val : kNaN;
  return true;
}

void Global_IsNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double d = 0;
  if (NumberArg(argc, args, &d)) SetBool(result, std::isnan(d));
}

void Global_IsFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double d = 0;
  if (NumberArg(argc, args, &d)) SetBool(result, std::isfinite(d));
}

// ToString of argument 0 into text; false when the call must end.
bool TextArg(RValue* arg, const char* failure, std::string* text) {
  RValue s = RValue_MakeUnset();
  int32_t rc = JS_ToString(&s, arg);
  if (rc == 0) {
    const char* p = RValue_GetStringPointer(&s);
    text->assign(p ? p : "");
  }
  RValue_Free(&s);
  if (rc == 1) JS_ThrowTypeError(failure);
  return rc == 0;
}

// The white space skipped before a number: tab, line feed, form feed,
// carriage return and space (not the vertical tab).
const char* SkipSpace(const char* p) {
  while (*p == 0x09 || *p == 0x0A || *p == 0x0C || *p == 0x0D || *p == 0x20) ++p;
  return p;
}

void Global_ParseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) {
    SetNumber(result, kNaN);
    return;
  }
  std::string text;
  if (!TextArg(&args[0], "parseInt expects a string as the first argument", &text)) return;
  const char* p = SkipSpace(text.c_str());
  int32_t sign = 1;
  if (*p == '-') {
    sign = -1;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  RValue undefined = RValue_MakeUndefined();
  RValue r32 = RValue_MakeReal(0);
  int32_t rc = JS_ToInt32(&r32, argc > 1 ? &args[1] : &undefined);
  if (rc == 2) return;
  int32_t radix = rc == 0 ? RValue_ToInt32(&r32) : 0;
  bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (radix == 0) {
    radix = 10;
    if (hexPrefix) {
      radix = 16;
      p += 2;
    }
  } else if (radix >= 2 && radix <= 36) {
    if (radix == 16 && hexPrefix) p += 2;
  } else {
    SetNumber(result, kNaN);
    return;
  }
  if (!JS_IsRadixDigit((unsigned char)*p, radix)) {
    SetNumber(result, kNaN);
    return;
  }
  // The value accumulates in 32 bits and wraps around.
  uint32_t value = 0;
  for (; JS_IsRadixDigit((unsigned char)*p, radix); ++p)
    value = value * (uint32_t)radix + (uint32_t)JS_DigitValue((unsigned char)*p, radix);
  SetNumber(result, (double)(int32_t)value * sign);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Global_ParseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) {
    SetNumber(result, kNaN);
    return;
  }
  std::string text;
  if (!TextArg(&args[0], "parseFloat expects a string as the first argument", &text)) return;
  const char* start = SkipSpace(text.c_str());
  // The longest prefix of: sign, digits, fraction, exponent ('e' or 'd').
  const char* p = start;
  std::string number;
  if (*p == '+' || *p == '-') number += *p++;
  bool digits = false;
  while (IsDigit(*p)) {
    number += *p++;
    digits = true;
  }
  if (*p == '.') {
    std::string fraction = ".";
    const char* q = p + 1;
    while (IsDigit(*q)) fraction += *q++;
    if (digits || fraction.size() > 1) {
      number += fraction;
      digits = true;
      p = q;
    }
  }
  if (!digits) {
    SetNumber(result, kNaN);
    return;
  }
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    std::string exponent = "e";
    if (*q == '+' || *q == '-') exponent += *q++;
    if (IsDigit(*q)) {
      while (IsDigit(*q)) exponent += *q++;
      number += exponent;
    }
  }
  double d = std::strtod(number.c_str(), nullptr);
  SetNumber(result, std::isinf(d) ? kNaN : d);
}

struct GlobalFunction {
  const char* name;
  BuiltinRoutine routine;
};

const GlobalFunction kFunctions[] = {
    {"isNaN", Global_IsNaN},
    {"isFinite", Global_IsFinite},
    {"parseInt", Global_ParseInt},
    {"parseFloat", Global_ParseFloat},
    {"decodeURI", JS_Unimplemented},
    {"decodeURIComponent", JS_Unimplemented},
    {"encodeURI", JS_Unimplemented},
    {"encodeURIComponent", JS_Unimplemented},
};

// Every engine built-in under its name: functions, then constants, then the
// global built-in variables as accessor pairs. Runs the first time anything
// reads the namespace object's properties, ahead of what reads them.
}  // namespace

void JS_FillNamespace(KvObjectBase* ns) {
  for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
    const BuiltinFunction& f = g_BuiltinFunctions[i];
    if (f.name[0] == '\0' || f.routine == nullptr) continue;
    ns->AddObject(f.name, JS_NewRegisteredFunction(i, f.routine, f.argCount), FLAG_ENUMERABLE);
  }
  for (int32_t i = 0; i < Constant_Count(); ++i) {
    const char* name = Constant_GetName(i);
    const RValue* value = Constant_GetValue(i);
    if (name == nullptr || value == nullptr || std::strcmp(name, "global") == 0) continue;
    ns->AddValue(name, value, FLAG_ENUMERABLE);
  }
  for (int32_t i = 0; i < g_BuiltinVarCount; ++i) {
    const BuiltinVariable& b = g_BuiltinVars[i];
    if (!Variable_IsBuiltinGlobalName(b.name)) continue;
    RValue* cell = ns->GetPropertyRef(b.name);
    RValue_Free(cell);
    *cell = RValue_MakeObject(JS_NewAccessorPair(b.getter, b.setter));
    cell->flags = FLAG_ENUMERABLE;
  }
}

namespace {

// The namespace object, its properties made on first touch: most runs reach
// no built-in by name through the object model, and thousands of function
// objects are made for it.
KvObjectBase* MakeNamespace() {
  RValue v;
  JS_NewObject(v, nullptr, nullptr, 0, nullptr);
  KvObjectBase* ns = v.obj;
  ns->Properties();  // a plain object's own internal properties first
  ns->lazyProperties = LazyFill_Namespace;
  return ns;
}

}  // namespace

void JS_InitGlobalObject() {
  g_UndefinedValue = RValue_MakeUndefined();
  g_NaNValue.v64 = (int64_t)0x7FFFFFFFFFFFFFFFull;
  g_NaNValue.flags = 0;
  g_NaNValue.kind = KIND_NUMBER;
  g_InfinityValue = RValue_MakeReal(std::numeric_limits<double>::infinity());
  KvObjectBase* global = g_GlobalObject;
  if (global == nullptr) return;
  global->AddValue("undefined", &g_UndefinedValue, 0);
  global->AddValue("NaN", &g_NaNValue, 0);
  global->AddValue("Infinity", &g_InfinityValue, 0);
  for (const GlobalFunction& f : kFunctions)
    global->AddObject(f.name, JS_NewNativeFunction(f.routine, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  if (g_JSObjectPrototype != nullptr) global->AddObject("[[Prototype]]", g_JSObjectPrototype, 0);
  global->AddString("[[Class]]", "Object", 0);
  global->AddBool("[[Extensible]]", true, 0);
  global->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultGetOwnProperty), 0);
  global->AddPointer("[[Delete]]", reinterpret_cast<void*>(&JS_DefaultDelete), 0);
  global->AddPointer("[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_DefaultDefineOwnProperty), 0);

  KvObjectBase* ns = MakeNamespace();
  global->AddObject("ts", ns, FLAG_ENUMERABLE);
  global->AddObject("global", global, FLAG_ENUMERABLE);
  if (g_GlobalScope != nullptr) g_GlobalScope->outerScope = ns;
  ns->outerScope = nullptr;
}
