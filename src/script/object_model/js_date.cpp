// The Date object: construction from the clock, a text or fields, and
// toISOString; the other Date.prototype methods are not provided.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

namespace {

// Null until Date_Init has run; Date_Create falls back to the plain object prototype in that case.
// The collector reaches it through MarkDatePrototype.
KvObjectBase* s_datePrototype = nullptr;

void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
  result.flags = 0;
}

// Stores t as given, NaN included. The range check is left to the reader of the value, as
// Date_ToISOString does it.
void Date_Create(RValue& result, double t) {
  KvObjectBase* o =
      JS_NewObjectOfClass(result, "Date", s_datePrototype != nullptr ? s_datePrototype : g_JSObjectPrototype);
  o->AddReal("[[PrimitiveValue]]", t, 0);
}

// A single string is parsed, any other single value is taken as milliseconds, and two or more
// arguments are fields: 99 alone is 99 ms after the epoch, while 99, 0 is 1 January 1999. With an
// exception pending, result is left as it was.
void Date_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double t;
  if (argc == 0) {
    t = Date_MsNow();
  } else if (argc == 1 && args[0].Kind() == KIND_STRING) {
    t = Date_ParseText(RValue_GetStringPointer(&args[0]));
  } else if (argc == 1) {
    t = KvGR(args, 0);
  } else {
    t = Date_FromFields(argc, args);
  }
  // A conversion that raised an exception makes no Date.
  if (g_JSExceptionPending) return;
  Date_Create(result, t);
}

void Date_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  RValue date = RValue_MakeUndefined();
  Date_Construct(date, self, other, argc, args);
  // date stays undefined when Date_Construct stopped on a pending exception, so there is nothing
  // to turn into text.
  if (date.Kind() != KIND_OBJECT) return;
  RValue text = RValue_MakeUnset();
  if (JS_ToString(&text, &date) == 0) {
    RValue_Free(&result);
    // The text moves into result, so it is not freed here; the other branch has to free it.
    result = text;
  } else {
    RValue_Free(&text);
  }
}

// The remainder of a by b in 0 .. b - 1, also for a negative a.
double FloorMod(double a, double b) {
  // fmod takes the sign of a: for -1 and 1000 it gives -1, which the next line lifts to 999.
  double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

void Date_ToISOString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = reinterpret_cast<KvObjectBase*>(self);
  RValue* primitive = o != nullptr ? JS_OwnNamed(o, Hashed("[[PrimitiveValue]]")) : nullptr;
  if (primitive == nullptr || primitive->Kind() == KIND_UNSET) {
    JS_ThrowRangeError("NoMessage");
    return;
  }
  RValue copy = *primitive;
  double t = RValue_ToReal(&copy);
  // 8.64e15 ms is 100,000,000 days either side of 1970. Within it the casts to int below cannot
  // overflow and the year fits six digits.
  if (!std::isfinite(t) || std::fabs(t) > 8.64e15) {
    JS_ThrowRangeError("Invalid time value");
    return;
  }
  // Time-of-day fields count forward from midnight, also before 1970.
  int ms = (int)FloorMod(t, 1000);
  // Rounding down before the remainder keeps the fields in step before 1970: t = -1 gives second
  // -1, hence 59, and in the same way 23:59:59.999 on 1969-12-31.
  int s = (int)FloorMod(std::floor(t / 1000), 60);
  int min = (int)FloorMod(std::floor(t / 60000), 60);
  int h = (int)FloorMod(std::floor(t / 3600000), 24);
  int date = (int)Date_DateFromTime(t);
  // Counted from 0 for January, hence the month + 1 in both formats.
  int month = (int)Date_MonthFromTime(t);
  int year = (int)Date_YearFromTime(t);
  char buffer[64];
  if (year >= 0 && year <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month + 1, date, h, min, s,
                  ms);
  } else {
    // Years outside four digits take a sign and six digits.
    std::snprintf(buffer, sizeof buffer, "%c%06d-%02d-%02dT%02d:%02d:%02d.%03dZ", year < 0 ? '-' : '+',
                  year < 0 ? -year : year, month + 1, date, h, min, s, ms);
  }
  SetText(result, buffer);
}

const char* const kPrototypeMethods[] = {
    "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
    "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
    "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds", "getUTCSeconds",
    "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime", "setMilliseconds",
    "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes", "setHours", "setUTCHours",
    "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear", "setUTCFullYear", "toUTCString",
    "toISOString", "toJSON",
};

void MarkDatePrototype(uint8_t* marks, int32_t length, void*) {
  if (s_datePrototype != nullptr) s_datePrototype->Mark(marks, length);
}

}  // namespace

void Date_Init() {
  static bool rootAdded = false;
  if (!rootAdded) {
    // Registered once even if Date_Init runs again; the callback reads s_datePrototype at each
    // marking, so it follows a replaced prototype.
    VM_AddGcRoot(MarkDatePrototype, nullptr);
    rootAdded = true;
  }
  // All exponent bits and a nonzero fraction make this a NaN. InvalidTime in the date arithmetic
  // hands out this value.
  g_NaNValue.v64 = (int64_t)0x7FFFFFFFFFFFFFFFull;
  g_NaNValue.flags = 0;
  g_NaNValue.kind = KIND_NUMBER;

  RValue v;
  KvObjectBase* proto = JS_NewObjectOfClass(v, "Date", g_JSObjectPrototype);
  for (const char* name : kPrototypeMethods) {
    // Every listed name becomes a property, but those other than toISOString share the
    // JS_Unimplemented routine.
    bool provided = std::string_view(name) == "toISOString";
    proto->AddObject(name, JS_NewNativeFunction(provided ? Date_ToISOString : JS_Unimplemented, 0, false),
                     FLAG_CONFIGURABLE | FLAG_WRITABLE);
  }
  s_datePrototype = proto;

  // A plain call runs Date_Call and yields text; "[[Construct]]" leads to Date_Construct, which
  // yields the object.
  KvObjectBase* ctor = JS_NewNativeFunction(Date_Call, 7, false);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&Date_Construct), 0);
  ctor->AddObject("now", JS_NewNativeFunction(Date_Now, 0, false), 0);
  ctor->AddObject("UTC", JS_NewNativeFunction(Date_UTC, 7, false), 0);
  ctor->AddObject("parse", JS_NewNativeFunction(Date_Parse, 0, false), 0);
  // Slot 0 of a function holds its prototype object; JS_DefaultHasInstance compares a value's
  // prototype chain with it.
  JS_SetSlotObject(ctor, 0, proto, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  proto->AddObject("constructor", ctor, 0);
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("Date", ctor, 0);
}
