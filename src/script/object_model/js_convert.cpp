// Conversions of the object model: primitives through valueOf and toString,
// text, numbers (with the object model's number parsing), integers, truth
// values and wrapper objects.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_error.h"

namespace {

// KIND_UNSET is not in the list, so an unset cell does not count as a primitive.
bool IsPrimitiveKind(uint32_t kind) {
  switch (kind) {
    case KIND_NUMBER: case KIND_STRING: case KIND_UNDEFINED: case KIND_INT32:
    case KIND_INT64: case KIND_NULL: case KIND_BOOL:
      return true;
    default:
      return false;
  }
}

// The value of a number-like kind as a double.
double NumberOf(const RValue* v) {
  switch (v->Kind()) {
    case KIND_INT32: return (double)v->v32;
    case KIND_INT64: return (double)v->v64;
    default: return v->val;
  }
}

// Overwrites out without releasing what it held, so the caller must pass a value that owns
// nothing.
void MakeString(RValue* out, const char* text) {
  out->v64 = 0;
  out->str = RefString_Create(text);
  out->flags = 0;
  out->kind = KIND_STRING;
}

// One code point of UTF-8 text at p (a stray byte stands for itself); *len
// is the number of bytes it takes.
int32_t DecodeAt(const unsigned char* p, const unsigned char* end, int32_t* len) {
  unsigned char c = p[0];
  int32_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence that would run past the end is read as a single byte, so the loop below stays
  // inside the text.
  if (p + n > end) n = 1;
  if (n == 1) {
    *len = 1;
    return c;
  }
  int32_t cp = c & (0x7F >> n);
  for (int32_t i = 1; i < n; ++i) {
    // Unlike a decoder that keeps the partial value, this gives up the whole sequence: the lead
    // byte is returned alone and the next call starts at the byte after it.
    if ((p[i] & 0xC0) != 0x80) {
      *len = 1;
      return c;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  *len = n;
  return cp;
}

const unsigned char* SkipWhite(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    int32_t len;
    int32_t cp = DecodeAt(p, end, &len);
    if (!JS_IsWhiteSpaceChar(cp)) break;
    p += len;
  }
  return p;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The longest decimal number at p; *next is where it ends (p when it has
// no digit).
double ParseDecimal(const unsigned char* p, const unsigned char* end, const unsigned char** next) {
  // The accepted characters are gathered in text and only those reach strtod, so forms that strtod
  // knows but this grammar does not, such as "inf" or hex floats, cannot slip in.
  const unsigned char* q = p;
  std::string text;
  if (q < end && (*q == '+' || *q == '-')) text += (char)*q++;
  int32_t digits = 0;
  while (q < end && IsDigit(*q)) text += (char)*q++, ++digits;
  if (q < end && *q == '.') {
    const unsigned char* r = q + 1;
    std::string fraction = ".";
    int32_t fdigits = 0;
    while (r < end && IsDigit(*r)) fraction += (char)*r++, ++fdigits;
    // A dot counts only with a digit on at least one side: "5." and ".5" are numbers, while a lone
    // "." leaves digits at 0 and yields NAN with next at p.
    if (digits > 0 || fdigits > 0) {
      text += fraction;
      digits += fdigits;
      q = r;
    }
  }
  if (digits == 0) {
    *next = p;
    return NAN;
  }
  // The letter d is accepted as an exponent mark and rewritten as e, so "1d3" is handed over as
  // "1e3" and gives 1000.
  if (q < end && (*q == 'e' || *q == 'E' || *q == 'd' || *q == 'D')) {
    const unsigned char* r = q + 1;
    std::string exponent = "e";
    if (r < end && (*r == '+' || *r == '-')) exponent += (char)*r++;
    int32_t edigits = 0;
    while (r < end && IsDigit(*r)) exponent += (char)*r++, ++edigits;
    // An exponent mark without digits is not consumed. For "2e+" the number is 2 and next points
    // at the e, which JS_TextToNumber then rejects as trailing text.
    if (edigits > 0) {
      text += exponent;
      q = r;
    }
  }
  *next = q;
  return std::strtod(text.c_str(), nullptr);
}

// Runs the named method of the object when it is callable: 0 with a
// primitive in out, 2 when it threw, 1 otherwise.
int32_t TryMethod(KvObjectBase* object, const char* name, RValue* out) {
  RValue method;
  JS_GetValue(object, &method, name);
  // A missing or non-callable method is no error here; 1 tells JS_Object_DefaultValue to try the
  // other name.
  if (!JS_IsCallable(&method)) return 1;
  RValue result = RValue_MakeUndefined();
  if (JS_Call(object, &result, method.obj, 0, nullptr) == 2) {
    RValue_Free(&result);
    return 2;
  }
  if (JS_IsPrimitive(&result)) {
    // out is released before the result moves into it, so it must hold a valid value on entry.
    // Ownership passes to out, hence result is not freed on this path.
    RValue_Free(out);
    *out = result;
    return 0;
  }
  // An object result does not count as a primitive, so it is dropped and the next method gets its
  // turn.
  RValue_Free(&result);
  return 1;
}

}  // namespace

double JS_TextToNumber(const char* text) {
  if (text == nullptr) return 0.0;
  const unsigned char* p = (const unsigned char*)text;
  const unsigned char* end = p + std::strlen(text);
  p = SkipWhite(p, end);
  // Empty or all-white text is 0, not NaN.
  if (p == end) return 0.0;
  double result;
  if (p[0] == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
    const unsigned char* q = p + 2;
    // "0x" needs at least one hex digit after it. The prefix is recognized only at the very start,
    // so "-0x10" goes to ParseDecimal, which stops at the x and ends as NaN.
    if (q == end || JS_DigitValue(*q, 16) < 0) return NAN;
    uint32_t acc = 0;
    while (q < end && JS_DigitValue(*q, 16) >= 0) acc = acc * 16u + (uint32_t)JS_DigitValue(*q++, 16);
    result = (double)(int32_t)acc;
    p = q;
  } else if (*p == 'I') {
    // The length is checked before memcmp so that short text such as "Inf" is not read beyond its
    // end.
    if ((size_t)(end - p) < 8 || std::memcmp(p, "Infinity", 8) != 0) return NAN;
    result = INFINITY;
    p += 8;
  } else if (*p == '-' && (size_t)(end - p) >= 9 && std::memcmp(p, "-Infinity", 9) == 0) {
    result = -INFINITY;
    p += 9;
  } else if (*p == '+' && (size_t)(end - p) >= 9 && std::memcmp(p, "+Infinity", 9) == 0) {
    result = INFINITY;
    p += 9;
  } else if (IsDigit(*p) || *p == '.' || *p == '-' || *p == '+') {
    // The signed Infinity forms have to be tested before this branch, since ParseDecimal would
    // find a sign without digits and report no number.
    const unsigned char* next;
    result = ParseDecimal(p, end, &next);
    if (next == p) return NAN;
    p = next;
  } else {
    return NAN;
  }
  p = SkipWhite(p, end);
  // Only white space may follow the number: " 12 " gives 12, "12px" gives NaN.
  return p == end ? result : NAN;
}

bool JS_IsPrimitive(const RValue* value) { return IsPrimitiveKind(value->Kind()); }

// Returns 0 with a primitive in out, 1 when there is none to be had, and 2 when a method threw.
// Raising a TypeError for 1 is left to the caller, which knows the wording.
int32_t F_JS_ToPrimitive(RValue* out, RValue* value, uint32_t hintKind) {
  if (IsPrimitiveKind(value->Kind())) {
    // The copy is made before out is released, so out and value may be the same cell.
    RValue copy;
    RValue_Copy(&copy, value);
    RValue_Free(out);
    *out = copy;
    return 0;
  }
  if (value->Kind() == KIND_OBJECT && value->obj != nullptr) return JS_Object_DefaultValue(value->obj, out, hintKind);
  VM_FatalError("unhandled type for F_JS_ToPrimitive");
  return 1;
}

int32_t JS_Object_DefaultValue(KvObjectBase* object, RValue* out, uint32_t hintKind) {
  bool stringHint;
  if (hintKind == KIND_NUMBER || hintKind == KIND_INT32 || hintKind == KIND_INT64) {
    stringHint = false;
  } else if (hintKind == KIND_STRING) {
    stringHint = true;
  } else {
    // With any other hint, Date objects prefer their text and other objects their number.
    stringHint = JS_HasClass(object, "Date");
  }
  const char* order[2] = {"valueOf", "toString"};
  if (stringHint) std::swap(order[0], order[1]);
  for (const char* name : order) {
    int32_t rc = TryMethod(object, name, out);
    // Only 1 moves on to the second method; a primitive or an exception ends the search. An object
    // whose valueOf returns an object and whose toString returns "7" therefore gives "7".
    if (rc != 1) return rc;
  }
  return 1;
}

// out is overwritten before value is read and without a release, so it must own nothing and must
// not be the same cell as value. It stays unset when the conversion fails.
int32_t JS_ToString(RValue* out, RValue* value) {
  *out = RValue_MakeUnset();
  switch (value->Kind()) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64: {
      double d = NumberOf(value);
      char buffer[256];
      if (std::isnan(d)) {
        MakeString(out, "NaN");
      } else if (std::isinf(d)) {
        // NaN, the infinities and zero are written by hand before JS_NumberToText is reached; the
        // zero test also catches -0, which prints as "0" without its sign.
        MakeString(out, d > 0 ? "Infinity" : "-Infinity");
      } else if (d == 0.0) {
        MakeString(out, "0");
      } else {
        MakeString(out, JS_NumberToText(buffer, d, 0, sizeof buffer) ? buffer : "NaN");
      }
      return 0;
    }
    case KIND_STRING:
      RValue_Copy(out, value);
      out->flags = 0;
      return 0;
    case KIND_UNDEFINED: MakeString(out, "undefined"); return 0;
    case KIND_NULL: MakeString(out, "null"); return 0;
    case KIND_BOOL: MakeString(out, value->val != 0.0 ? "true" : "false"); return 0;
    case KIND_OBJECT: {
      RValue primitive = RValue_MakeUndefined();
      // The string hint asks toString before valueOf, the reverse of the order JS_ToNumber gets.
      int32_t rc = F_JS_ToPrimitive(&primitive, value, KIND_STRING);
      if (rc != 0) {
        RValue_Free(&primitive);
        return rc;
      }
      // The recursion goes one level deep, since the value is now a primitive.
      rc = JS_ToString(out, &primitive);
      RValue_Free(&primitive);
      return rc;
    }
    default:
      MakeString(out, "[[unknown]]");
      return 0;
  }
}

// On a nonzero return out is not written, so a caller has to check the code or set out beforehand.
// A previous value in out is not released.
int32_t JS_ToNumber(RValue* out, RValue* value) {
  switch (value->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: *out = RValue_MakeReal(value->val); return 0;
    case KIND_STRING: *out = RValue_MakeReal(JS_TextToNumber(RValue_GetStringPointer(value))); return 0;
    // undefined becomes NaN while null becomes 0, so the two must keep separate cases.
    case KIND_UNDEFINED:
      *out = g_NaNValue;
      out->kind = KIND_NUMBER;
      out->flags = 0;
      return 0;
    case KIND_NULL: *out = RValue_MakeReal(0.0); return 0;
    case KIND_INT32:
    case KIND_INT64: *out = RValue_MakeReal(NumberOf(value)); return 0;
    case KIND_OBJECT: {
      RValue primitive = RValue_MakeUndefined();
      int32_t rc = F_JS_ToPrimitive(&primitive, value, KIND_NUMBER);
      if (rc != 0) {
        // Releasing is needed on failure as well as on success, because primitive is owned by this
        // call.
        RValue_Free(&primitive);
        return rc;
      }
      rc = JS_ToNumber(out, &primitive);
      RValue_Free(&primitive);
      return rc;
    }
    default:
      // Kinds outside the object model's types read as NaN: the result is
      // always written, so no caller reads a stale value.
      *out = RValue_MakeReal(NAN);
      return 0;
  }
}

double JS_ToInteger(RValue* value) {
  RValue n = RValue_MakeReal(NAN);
  // A failed conversion reads as NaN, which gives 0.
  if (JS_ToNumber(&n, value) != 0) return 0.0;
  double x = n.val;
  if (std::isnan(x)) return 0.0;
  if (std::isinf(x) || x == 0.0) return x;
  // Rounds toward zero on both sides: -3.7 is negated, floored to 3 and negated again to -3, where
  // floor alone would give -4. Infinities and zeros were returned unchanged above.
  return x < 0 ? -std::floor(-x) : std::floor(x);
}

namespace {
// The low 32 bits of the integer part of a number, as ToInt32 and ToUint32
// find them.
bool LowWord(RValue* value, RValue* out, uint32_t* word, int32_t* rc) {
  // False has two meanings, told apart by rc: nonzero means the conversion failed and out was not
  // touched, while 0 means the result is the 0 already placed in out. True leaves it to the caller
  // to store word in its own signedness.
  RValue n;
  *rc = JS_ToNumber(&n, value);
  if (*rc != 0) return false;
  *out = RValue_MakeReal(0.0);
  double x = n.val;
  if (std::isnan(x) || std::isinf(x) || x == 0.0) return false;
  double t = x < 0 ? -std::floor(-x) : std::floor(x);
  int64_t i = (t >= 9223372036854775808.0 || t < -9223372036854775808.0) ? INT64_MIN : (int64_t)t;
  *word = (uint32_t)(uint64_t)i;
  return true;
}
}  // namespace

int32_t JS_ToInt32(RValue* out, RValue* value) {
  uint32_t u;
  int32_t rc;
  // Reads the word as signed, so 3000000000 comes out as -1294967296; JS_ToUint32 keeps the same
  // word as 3000000000.
  if (LowWord(value, out, &u, &rc)) *out = RValue_MakeReal((double)(int32_t)u);
  return rc;
}

int32_t JS_ToUint32(RValue* out, RValue* value) {
  uint32_t u;
  int32_t rc;
  if (LowWord(value, out, &u, &rc)) *out = RValue_MakeReal((double)u);
  return rc;
}

bool JS_ToBoolean(RValue* value) {
  switch (value->Kind()) {
    case KIND_NUMBER: return !(value->val == 0.0 || std::isnan(value->val));
    case KIND_INT32: return value->v32 != 0;
    case KIND_INT64: return value->v64 != 0;
    case KIND_STRING: {
      const char* t = RValue_GetStringPointer(value);
      // Any nonempty text is true, including "0" and "false"; the content is not parsed.
      return t != nullptr && *t != '\0';
    }
    // Objects are true whatever they wrap, so a Boolean object holding false is true as well, and
    // valueOf is not called.
    case KIND_OBJECT: return true;
    case KIND_BOOL: return value->val != 0.0;
    case KIND_UNDEFINED:
    case KIND_NULL: return false;
    default:
      VM_FatalError("unhandled type (%d) for JS_ToBoolean", (int)value->Kind());
      return false;
  }
}

void JS_NewWrapper(RValue* out, const char* className, const RValue* primitive) {
  // Numbers and bools get the objects their constructors make.
  if (std::strcmp(className, "Number") == 0 && primitive->Kind() == KIND_NUMBER) {
    Number_NewObject(out, primitive->val);
    return;
  }
  if (std::strcmp(className, "Boolean") == 0) {
    Boolean_NewObject(out, JS_ToBoolean(const_cast<RValue*>(primitive)));
    return;
  }
  // Classes without a constructor function handled above get a plain object of that class, with
  // the primitive kept under [[PrimitiveValue]].
  JS_NewObjectOfClass(*out, className, g_JSObjectPrototype);
  out->obj->AddValue("[[PrimitiveValue]]", primitive, 0);
}

int32_t F_JS_ToObject(RValue* out, RValue* value) {
  switch (value->Kind()) {
    case KIND_NUMBER: JS_NewWrapper(out, "Number", value); return 0;
    case KIND_STRING: String_NewObject(out, RValue_GetStringPointer(value)); return 0;
    // The result is the same object, not a clone, so changes made through out are seen through
    // value.
    case KIND_OBJECT: *out = *value; return 0;
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
      RValue b = RValue_MakeBool(JS_ToBoolean(value));
      JS_NewWrapper(out, "Boolean", &b);
      return 0;
    }
    case KIND_UNDEFINED:
    // undefined and null have no wrapper: 1 is returned without raising anything and without
    // writing out.
    case KIND_NULL: return 1;
    default:
      VM_FatalError("unhandled type (%d) for F_JS_ToObject", (int)value->kind);
      return 1;
  }
}

int32_t Object_ToObject(RValue* out, RValue* value, int32_t) {
  // The whole kind word counts here, flag bits included.
  switch (value->kind) {
    case KIND_NUMBER:
    case KIND_INT32: {
      // The value is first rebuilt as a real, because JS_NewWrapper takes its Number path only for
      // KIND_NUMBER; an int32 of 5 is passed on as 5.0.
      RValue n = RValue_MakeReal(NumberOf(value));
      JS_NewWrapper(out, "Number", &n);
      return 0;
    }
    case KIND_STRING: String_NewObject(out, RValue_GetStringPointer(value)); return 0;
    case KIND_BOOL: JS_NewWrapper(out, "Boolean", value); return 0;
    case KIND_OBJECT: *out = *value; return 0;
    case KIND_UNDEFINED:
    case KIND_NULL: return 1;
    default:
      VM_FatalError("Calling ToObject on an unhandled type %d", (int)value->kind);
      return 1;
  }
}

// Succeeds only for values that are already objects; the others return 1 with out unwritten, and
// the primitives handled below get a console message instead of a wrapper.
int32_t JS_ToObjectNoWrap(RValue* out, RValue* value) {
  switch (value->Kind()) {
    case KIND_OBJECT: *out = *value; return 0;
    case KIND_UNDEFINED:
    case KIND_NULL: return 1;
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
      g_DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
      return 1;
    case KIND_STRING:
      g_DebugConsole->Output("should be converting this to a String but they don't exist yet");
      return 1;
    default:
      VM_FatalError("unhandled type for F_JS_ToObject");
      return 1;
  }
}

bool JS_IsCallable(RValue* value) {
  switch (value->Kind()) {
    // Callability is a property of the object, so a null object pointer is ruled out before the
    // lookup.
    case KIND_OBJECT: return value->obj != nullptr && JS_HasCallProperty(value->obj);
    // Unset is listed with the plain kinds, so asking about an absent value answers false instead
    // of reaching the fatal error.
    case KIND_NUMBER: case KIND_STRING: case KIND_UNDEFINED: case KIND_UNSET:
    case KIND_INT32: case KIND_INT64: case KIND_NULL: case KIND_BOOL:
      return false;
    default:
      VM_FatalError("unhandled type for JS_IsCallable");
      return false;
  }
}
