// Equality and ordering of the object model: abstract and strict equality
// and the relational comparison, with the conversions they call.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/object_model/js_object_model.h"
#include "script/interpreter/vm_error.h"

namespace {

// A missing string pointer reads as empty text, so the strcmp and strlen calls that use this get a
// real string.
const char* TextOf(const RValue* v) {
  const char* t = RValue_GetStringPointer(v);
  return t ? t : "";
}

bool IsNumberOrString(uint32_t kind) { return kind == KIND_NUMBER || kind == KIND_STRING; }

// Compares x (or y) after a conversion of the other side; the converted
// value is released before returning.
int32_t CompareConverted(double* out, RValue* x, RValue* y, RValue* converted, bool convertedIsLeft) {
  // The full comparison runs again because one conversion may not be enough: true == "1" first
  // becomes 1 == "1", and the second pass turns the text into 1 and finds them equal.
  int32_t rc = convertedIsLeft ? JS_AbstractEquals(out, converted, y) : JS_AbstractEquals(out, x, converted);
  RValue_Free(converted);
  return rc;
}

// Converts one side with ToNumber (primitive = false) or ToPrimitive under
// the Number hint and compares; failures raise the TypeError of the side.
int32_t ConvertSide(double* out, RValue* x, RValue* y, bool left, bool primitive) {
  // Returns 0 with the answer in out, 1 when the value could not be converted, or 2 when an
  // exception is already pending. With 1 or 2, out is left unwritten.
  RValue converted = RValue_MakeUndefined();
  RValue* side = left ? x : y;
  int32_t rc = primitive ? F_JS_ToPrimitive(&converted, side, KIND_NUMBER) : JS_ToNumber(&converted, side);
  // Script code run by the conversion threw, so its exception is passed on and no TypeError is
  // raised over it.
  if (rc == 2) {
    RValue_Free(&converted);
    return 2;
  }
  if (rc == 1) {
    RValue_Free(&converted);
    char message[96];
    std::snprintf(message, sizeof message, "Failed to convert %s-hand-side of == to a %s.", left ? "left" : "right",
                  primitive ? "primitive" : "number");
    JS_ThrowTypeError(message);
    return 1;
  }
  return CompareConverted(out, x, y, &converted, left);
}

}  // namespace

int32_t JS_AbstractEquals(double* out, RValue* x, RValue* y) {
  uint32_t kx = x->Kind(), ky = y->Kind();
  if (kx == ky) {
    bool equal;
    switch (kx) {
      case KIND_NUMBER: equal = x->val == y->val; break;  // NaN is unequal to everything
      case KIND_STRING: equal = std::strcmp(TextOf(x), TextOf(y)) == 0; break;
      case KIND_UNDEFINED:
      case KIND_NULL: equal = true; break;
      // Objects compare by identity: two separate objects with the same contents are unequal.
      case KIND_OBJECT: equal = x->obj == y->obj; break;
      case KIND_BOOL: equal = x->val == y->val; break;
      default: equal = false; break;
    }
    *out = equal ? 1.0 : 0.0;
    return 0;
  }
  if (kx == KIND_NUMBER && ky == KIND_STRING) return ConvertSide(out, x, y, false, false);
  if (kx == KIND_STRING && ky == KIND_NUMBER) return ConvertSide(out, x, y, true, false);
  // null and undefined equal each other without any conversion. null == 0 matches none of the
  // cases below and ends as unequal, although null converts to the number 0.
  if ((kx == KIND_UNDEFINED && ky == KIND_NULL) || (kx == KIND_NULL && ky == KIND_UNDEFINED)) {
    *out = 1.0;
    return 0;
  }
  // Bools become numbers before objects are looked at, so object == true turns into object == 1,
  // and only then is the object reduced to a primitive.
  if (kx == KIND_BOOL) return ConvertSide(out, x, y, true, false);
  if (ky == KIND_BOOL) return ConvertSide(out, x, y, false, false);
  if (IsNumberOrString(kx) && ky == KIND_OBJECT) return ConvertSide(out, x, y, false, true);
  if (kx == KIND_OBJECT && IsNumberOrString(ky)) return ConvertSide(out, x, y, true, true);
  *out = 0.0;
  return 0;
}

bool JS_StrictEquals(RValue* x, RValue* y) {
  // No conversion takes place here, so 1 and "1" differ by kind alone, no script code runs and no
  // exception can arise.
  if (x->Kind() != y->Kind()) return false;
  switch (x->Kind()) {
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_NUMBER:
    case KIND_BOOL: return x->val == y->val;
    case KIND_STRING: return std::strcmp(TextOf(x), TextOf(y)) == 0;
    case KIND_OBJECT: return x->obj == y->obj;
    default: return false;
  }
}

namespace {

// The lead byte gives the length and its low bits start the value. For E2 82 AC, n is 3, the mask
// 0x0F leaves 2, and the two following bytes build 0x82 and then 0x20AC. The terminating zero is
// no continuation byte, so a cut-short sequence at the end of the text does not run past it.
int32_t DecodeNext(const unsigned char*& p) {
  unsigned char c = *p;
  int32_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  int32_t cp = n == 1 ? c : c & (0x7F >> n);
  ++p;
  for (int32_t i = 1; i < n; ++i) {
    if ((*p & 0xC0) != 0x80) return cp;  // a cut-short sequence ends at the stray byte
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  return cp;
}

// Whether text a is less than text b, by code points.
bool TextLess(const char* a, const char* b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  // The prefix cases are settled first. If b is a prefix of a, or equal to it, a is not less; if a
  // is a proper prefix of b, it is less, as with "ab" and "abc".
  if (lb <= la && std::memcmp(a, b, lb) == 0) return false;
  if (la <= lb && std::memcmp(a, b, la) == 0) return true;
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  while (*p && *q) {
    int32_t cp = DecodeNext(p);
    int32_t cq = DecodeNext(q);
    if (cp != cq) return cp < cq;
  }
  VM_FatalError("I don't think we should get here...");
  return true;
}

}  // namespace

int32_t JS_RelationalCompare(RValue* out, RValue* x, RValue* y, bool leftFirst) {
  out->kind = KIND_NUMBER;
  // px and py belong to x and y whatever the order. leftFirst only decides which is converted
  // first, which script can observe because valueOf and toString may have side effects.
  RValue px = RValue_MakeUndefined();
  RValue py = RValue_MakeUndefined();
  RValue* first = leftFirst ? x : y;
  RValue* second = leftFirst ? y : x;
  RValue* firstOut = leftFirst ? &px : &py;
  RValue* secondOut = leftFirst ? &py : &px;
  int32_t rc = F_JS_ToPrimitive(firstOut, first, KIND_NUMBER);
  // The second side is converted only if the first succeeded, so its methods do not run after a
  // failure.
  if (rc == 0) rc = F_JS_ToPrimitive(secondOut, second, KIND_NUMBER);
  if (rc != 0) {
    RValue_Free(&px);
    RValue_Free(&py);
    if (rc == 1) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    return rc;
  }
  // Text order applies only when both sides are strings: "10" is less than "9" as text, while 10
  // against "9" is compared as numbers and is not less.
  if (px.Kind() == KIND_STRING && py.Kind() == KIND_STRING) {
    out->val = TextLess(TextOf(&px), TextOf(&py)) ? 1.0 : 0.0;
  } else {
    RValue nx, ny;
    JS_ToNumber(&nx, &px);
    JS_ToNumber(&ny, &py);
    double a = nx.val, b = ny.val;
    // A NaN side makes the answer undefined instead of false, so a caller can tell "not
    // comparable" from "not less".
    if (std::isnan(a) || std::isnan(b)) {
      out->v64 = 0;
      out->kind = KIND_UNDEFINED;
    } else if (a == b) {
      out->val = 0.0;
    } else if (a == INFINITY) {
      out->val = 0.0;
    } else if (b == INFINITY) {
      out->val = 1.0;
    } else if (b == -INFINITY) {
      out->val = 0.0;
    } else if (a == -INFINITY) {
      out->val = 1.0;
    } else {
      out->val = a < b ? 1.0 : 0.0;
    }
  }
  RValue_Free(&px);
  RValue_Free(&py);
  return 0;
}
