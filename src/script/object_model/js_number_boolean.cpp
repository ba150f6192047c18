// The Boolean and Number members of the standard library: the wrapper
// objects, their prototypes and constructors, Number's constants and the
// number formatting methods. Exponents are written with at least three
// digits, as the C runtime the games were made with writes them.
#include <cmath>
#include <cstring>
#include <string>

#include "core/crt_compat.h"
#include "core/package_image.h"
#include "script/object_model/js_object_model.h"
#include "script/gc.h"
#include "script/kv_object.h"

namespace {

// Both pointers stay null until Boolean_Init and Number_Init have built the prototypes.
// Boolean_NewObject and Number_NewObject read them for each wrapper and fall back to
// g_JSObjectPrototype while they are null.
struct NumberBooleanLibrary {
  KvObjectBase* booleanPrototype = nullptr;
  KvObjectBase* numberPrototype = nullptr;
};
NumberBooleanLibrary s_lib;

constexpr uint32_t kMethodFlags = FLAG_CONFIGURABLE | FLAG_WRITABLE;

KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

// Copies the bit pattern unchanged, so the double is exact and no decimal literal has to be parsed
// or rounded.
double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Whether the receiver's own "[[Class]]" is that text.
bool OwnClassIs(KvObjectBase* o, const char* name) {
  // A null object, a missing "[[Class]]" and one that is not a string all end as false. The lookup
  // does not walk the prototype chain, so an object that merely inherits from Number.prototype
  // does not pass as a Number.
  RValue* cls = o != nullptr ? JS_OwnNamed(o, Hashed("[[Class]]")) : nullptr;
  const char* text = cls != nullptr && cls->Kind() == KIND_STRING ? RValue_GetStringPointer(cls) : nullptr;
  return text != nullptr && std::strcmp(text, name) == 0;
}

RValue* OwnPrimitive(KvObjectBase* o) { return o != nullptr ? JS_OwnNamed(o, Hashed("[[PrimitiveValue]]")) : nullptr; }

void ResultToString(RValue& result, double x) {
  RValue n = RValue_MakeReal(x);
  RValue text = RValue_MakeUndefined();
  // When the conversion fails, result keeps its old value. On success the old value is released
  // first and text is handed over to result, which is why text is not freed here.
  if (JS_ToString(&text, &n) == 0) {
    RValue_Free(&result);
    result = text;
  }
}

// ---- Boolean ----

void BooleanCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // With no argument the test stops at argc, so args[0] is not read and the result is false.
  JS_SetResultBool(result, argc >= 1 && JS_ToBoolean(&args[0]));
}

void BooleanConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue made = RValue_MakeUndefined();
  Boolean_NewObject(&made, argc >= 1 && JS_ToBoolean(&args[0]));
  RValue_Free(&result);
  result = made;
}

void BooleanToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  if (!OwnClassIs(o, "Boolean")) {
    JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
    return;
  }
  RValue* p = OwnPrimitive(o);
  // A Boolean object that has lost its primitive yields the text "unknown-bool" instead of an
  // exception.
  JS_SetResultText(result, p == nullptr ? "unknown-bool" : (p->val != 0.0 ? "true" : "false"));
}

void BooleanValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  if (!OwnClassIs(o, "Boolean")) {
    JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    return;
  }
  if (RValue* p = OwnPrimitive(o)) JS_SetResultBool(result, p->v64 != 0);
}

// ---- Number ----

void NumberCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) {
    JS_SetResultNumber(result, 0.0);
    return;
  }
  RValue n = RValue_MakeReal(NAN);
  int32_t rc = JS_ToNumber(&n, &args[0]);
  // Code 2 means an exception is already pending, so raising the TypeError here as well would put
  // a second one on top of it. Code 1 has raised nothing yet and needs it.
  if (rc == 2) return;
  if (rc == 1) {
    JS_ThrowTypeError("Could not convert to a number");
    return;
  }
  JS_SetResultNumber(result, n.val);
}

void NumberConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue n = RValue_MakeReal(0.0);
  if (argc >= 1) {
    n = RValue_MakeReal(NAN);
    JS_ToNumber(&n, &args[0]);
  }
  RValue made = RValue_MakeUndefined();
  Number_NewObject(&made, n.val);
  RValue_Free(&result);
  result = made;
}

// The receiver's primitive number after the class test; false (with the
// TypeError raised) when the receiver is no Number object.
bool NumberOf(CInstance* self, const char* message, double* out) {
  KvObjectBase* o = AsObject(self);
  RValue* p = OwnPrimitive(o);
  // Both tests must pass before the primitive is read. On failure *out is not written, so callers
  // have to return without using it.
  if (!OwnClassIs(o, "Number") || p == nullptr) {
    JS_ThrowTypeError(message);
    return false;
  }
  *out = p->val;
  return true;
}

// The primitive of the formatting methods, which do not test the class; a
// receiver without one gets a TypeError rather than a made-up number.
bool PrimitiveOf(CInstance* self, double* out) {
  RValue* p = OwnPrimitive(AsObject(self));
  if (p == nullptr) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  *out = p->val;
  return true;
}

void NumberToString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  double x = 0;
  if (!NumberOf(self, "Cannot use Number.prototype.toString on an object which is not of type Number.", &x)) return;
  int32_t radix = 10;
  if (argc == 1 && args[0].Kind() != KIND_UNDEFINED) {
    double r = JS_ToInteger(&args[0]);
    // The range is checked before the cast because converting an out-of-range double to int32_t is
    // undefined. NaN fails the comparisons too. Such values become 0, so a radix of 1e10 ends in
    // the RangeError below.
    radix = (r >= -2147483648.0 && r <= 2147483647.0) ? (int32_t)r : 0;
  }
  if (radix == 10) {
    ResultToString(result, x);
    return;
  }
  if (radix < 2 || radix > 36) {
    JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
    return;
  }
  // These must leave before the digit code, since JS_IntegerToRadix turns a non-finite value into
  // 0.
  if (std::isnan(x) || std::isinf(x)) {
    ResultToString(result, x);
    return;
  }
  // The worst cases fit in 1280 bytes. The largest double has 1024 binary digits but no fraction.
  // A number with a fraction lies below 2^52, so it needs at most a sign, 52 digits, the point,
  // 1100 fraction digits and the terminator, 1155 bytes.
  char text[JS_RADIX_BUFFER] = {};
  char* p = text;
  // The sign is written apart because the digit routines take only non-negative values. For -255.5
  // in radix 16 the parts are "-", "ff", "." and "8", giving "-ff.8". Negative zero is not below 0
  // and prints as "0".
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  double whole = std::floor(x);
  JS_IntegerToRadix(whole, radix, p);
  p += std::strlen(p);
  double fraction = x - whole;
  if (fraction > 0) {
    *p++ = '.';
    JS_FractionToRadix(fraction, radix, p);
  }
  JS_SetResultText(result, text);
}

void NumberToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  double x = 0;
  if (NumberOf(self, "NoMessage", &x)) ResultToString(result, x);
}

void NumberValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  double x = 0;
  if (NumberOf(self, "NoMessage", &x)) JS_SetResultNumber(result, x);
}

// A digit count argument: JS_ToInteger, checked against [low, 20]; NaN
// counts as 0.
bool DigitCount(RValue* arg, int32_t low, const char* message, int32_t* out) {
  double f = JS_ToInteger(arg);
  // Both comparisons are false for NaN, so it gets through and is replaced by 0 below instead of
  // being cast. Infinities are rejected here, which keeps the cast within int32_t.
  if (f < low || f > 20) {
    JS_ThrowRangeError(message);
    return false;
  }
  *out = std::isnan(f) ? 0 : (int32_t)f;
  return true;
}

void NumberToFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  int32_t f = 0;
  // The argument is checked before the receiver, so a bad digit count raises its RangeError even
  // when the receiver has no primitive.
  if (argc >= 1 &&
      !DigitCount(&args[0], 0, "Number.prototype.toFixed fraction digits should be >= 1 and <= 20", &f)) {
    return;
  }
  double x = 0;
  if (!PrimitiveOf(self, &x)) return;
  if (std::isnan(x)) {
    JS_SetResultText(result, "NaN");
  } else if (x >= 1e21) {
    ResultToString(result, x);
  } else {
    // The string from Crt_Format lives until the end of this statement, long enough for the call
    // to use its c_str(). With f = 2, the number 2.5 becomes "2.50".
    JS_SetResultText(result, Crt_Format("%.*f", f, x).c_str());
  }
}

void NumberToExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  // Without an argument five fraction digits are written, so 1.2345678 becomes "1.23457e+000".
  int32_t f = 5;
  if (argc >= 1 && args[0].Kind() != KIND_UNDEFINED &&
      !DigitCount(&args[0], 0, "Number.prototype.toExponential fraction digits should be >= 1 and <= 20", &f)) {
    return;
  }
  double x = 0;
  if (!PrimitiveOf(self, &x)) return;
  JS_SetResultText(result, std::isnan(x) ? "NaN" : Crt_Format("%.*e", f, x).c_str());
}

void NumberToPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  double x = 0;
  if (argc < 1 || args[0].Kind() == KIND_UNDEFINED) {
    if (PrimitiveOf(self, &x)) ResultToString(result, x);
    return;
  }
  int32_t p = 0;
  if (!DigitCount(&args[0], 1, "Number.prototype.toPrecision fraction digits should be > 1 and <= 20", &p)) return;
  if (!PrimitiveOf(self, &x)) return;
  if (std::isnan(x)) {
    JS_SetResultText(result, "NaN");
    return;
  }
  // The shortest form "%g" gives drops trailing zeros; a whole number shorter
  // than the precision is padded with fraction digits instead.
  std::string t = Crt_Format("%.*g", p, x);
  // For 5 with precision 3, "%.3g" gives "5", one character long and without a point, so it is
  // formatted again with 3 - 1 = 2 fraction digits as "5.00".
  if (p > (int32_t)t.size() && t.find('.') == std::string::npos) {
    t = Crt_Format("%.*f", p - (int32_t)t.size(), x);
  }
  JS_SetResultText(result, t.c_str());
}

const JS_MethodDef kNumberPrototypeMethods[] = {
    {"toString", NumberToString, 0},   {"toLocaleString", NumberToLocaleString, 0},
    {"valueOf", NumberValueOf, 0},     {"toFixed", NumberToFixed, 1},
    {"toExponential", NumberToExponential, 1}, {"toPrecision", NumberToPrecision, 1},
};

struct NumberConstant {
  const char* name;
  uint64_t bits;
};

// Given as bit patterns so that the extremes are exact: MIN_VALUE is the smallest subnormal, with
// only the lowest bit set, and MAX_VALUE is the largest finite double.
const NumberConstant kNumberConstants[] = {
    {"MAX_VALUE", 0x7FEFFFFFFFFFFFFFull},         {"MIN_VALUE", 0x0000000000000001ull},
    {"NaN", 0x7FFFFFFFFFFFFFFFull},               {"NEGATIVE_INFINITY", 0xFFF0000000000000ull},
    {"POSITIVE_INFINITY", 0x7FF0000000000000ull},
};

}  // namespace

void Boolean_NewObject(RValue* out, bool value) {
  KvObjectBase* b =
      JS_NewObjectOfClass(*out, "Boolean", s_lib.booleanPrototype ? s_lib.booleanPrototype : g_JSObjectPrototype);
  b->AddBool("[[PrimitiveValue]]", value, 0);
  // A Boolean wrapper that has a value slot also receives a prototype object of its own there,
  // with the wrapper as its "constructor". Number_NewObject has no such step.
  JS_AddInstancePrototype(b, kMethodFlags, kMethodFlags);
}

void Number_NewObject(RValue* out, double value) {
  KvObjectBase* n =
      JS_NewObjectOfClass(*out, "Number", s_lib.numberPrototype ? s_lib.numberPrototype : g_JSObjectPrototype);
  n->AddReal("[[PrimitiveValue]]", value, 0);
}

void Boolean_Init() {
  s_lib.booleanPrototype = nullptr;
  RValue v;
  KvObjectBase* proto = JS_NewObjectOfClass(v, "Boolean", g_JSObjectPrototype);
  // The prototype is itself a Boolean object holding false, so valueOf and toString called
  // directly on it pass the class test.
  proto->AddBool("[[PrimitiveValue]]", false, 0);
  proto->AddObject("toString", JS_NewNativeFunction(BooleanToString, 0, false), 0);
  proto->AddObject("valueOf", JS_NewNativeFunction(BooleanValueOf, 0, false), 0);

  KvObjectBase* ctor = JS_NewNativeFunction(BooleanCall, 0, false);
  // Plain calls run BooleanCall and return a bare bool, while construction goes through this
  // property and returns a wrapper object.
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&BooleanConstruct), 0);
  JS_SetSlotObject(ctor, 0, proto, kMethodFlags);
  proto->AddObject("constructor", ctor, 0);
  s_lib.booleanPrototype = proto;
  // Without a global object only the binding is skipped. The prototype is already in s_lib, so
  // wrappers made natively still link to it.
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Boolean", ctor, 0);
}

void Number_Init() {
  s_lib.numberPrototype = nullptr;
  RValue v;
  KvObjectBase* proto = JS_NewObjectOfClass(v, "Number", g_JSObjectPrototype);
  // Function_Init has to run earlier, because native functions take the Function prototype that
  // exists when they are made.
  JS_AddMethods(proto, kNumberPrototypeMethods, kMethodFlags);
  proto->AddReal("[[PrimitiveValue]]", 0.0, 0);

  KvObjectBase* ctor = JS_NewNativeFunction(NumberCall, 0, false);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&NumberConstruct), 0);
  ctor->AddObject("[[Prototype]]", g_JSObjectPrototype, 0);
  JS_SetSlotObject(ctor, 0, proto, kMethodFlags);
  // The constants are added with no flags, so scripts can neither overwrite nor reconfigure them.
  for (const NumberConstant& c : kNumberConstants) ctor->AddReal(c.name, FromBits(c.bits), 0);
  proto->AddObject("constructor", ctor, 0);
  s_lib.numberPrototype = proto;
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Number", ctor, 0);
}

void NumberBoolean_MarkLibrary(uint8_t* marks, int32_t length) {
  // Later wrappers are linked through these raw pointers, so the prototypes must survive a
  // collection even when no script object refers to them. The null tests cover a collection before
  // the set-up.
  if (s_lib.booleanPrototype) s_lib.booleanPrototype->Mark(marks, length);
  if (s_lib.numberPrototype) s_lib.numberPrototype->Mark(marks, length);
}
