// Value conversions: the typed argument getters of the built-ins, the engine's
// own conversions, the text of a value and its diagnostic print.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/process_end.h"
#include "core/rvalue.h"

// ScriptNumber falls back to RValue_StandardToNumber when this is set to null, so clearing the
// hook restores the standard reading.
ValueToNumberHook g_ValueToNumberHook = RValue_StandardToNumber;
// While this is null, an object adds no text in AppendObjectText.
ObjectToStringHook g_ObjectToStringHook = nullptr;

namespace {

bool IsNanOrInfinity(double d) { return !std::isfinite(d); }

void StandardFatalError(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  Process_End(1);
}
const char* NoBuiltinName() { return ""; }
uint32_t* NoTextStamp(KvObjectBase*) { return nullptr; }

// These defaults serve until Value_SetServices replaces the table. With NoTextStamp there is no
// stamp to test, so only the open path stops an object from being expanded inside itself.
ValueServices s_Services = {StandardFatalError, NoBuiltinName, NoTextStamp};

const char* CurrentBuiltinName() { return s_Services.currentBuiltinName(); }

// The format must take a string, an integer and a string, in that order. The index counts from 0
// and the message from 1, so args[0] is reported as argument 1.
void ReportArgument(const char* format, const RValue* arg, int index) {
  Value_FatalError(format, CurrentBuiltinName(), index + 1, RValue_KindName(arg));
}

// Strings and objects go through the object model's number conversion.
double ScriptNumber(RValue* v) {
  ValueToNumberHook hook = g_ValueToNumberHook ? g_ValueToNumberHook : RValue_StandardToNumber;
  return hook(v);
}

// ---- Text to number ----

// Byte length of the white-space character at p (ASCII space and controls,
// the line and paragraph separators, the no-break and other Unicode spaces,
// the byte-order mark), or 0.
size_t WhiteSpaceAt(const unsigned char* p, const unsigned char* end) {
  if (p >= end) return 0;
  unsigned char c = p[0];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && end - p >= 2 && p[1] == 0xA0) return 2;  // U+00A0
  // The remaining candidates take three bytes, so this test lets p[1] and p[2] be read without
  // passing end.
  if (end - p < 3) return 0;
  uint32_t code = 0;
  if ((c & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    // Four, six and six payload bits join into the code point: the bytes E3 80 80 give 3 << 12 =
    // 0x3000.
    code = ((uint32_t)(c & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (uint32_t)(p[2] & 0x3F);
  } else {
    return 0;
  }
  bool space = code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
               code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000 || code == 0xFEFF;
  return space ? 3 : 0;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number of a trimmed span, or NaN when it is not a numeric literal.
double SpanToNumber(const unsigned char* p, const unsigned char* end) {
  size_t n = (size_t)(end - p);
  // A bare "0x" fails the length test and ends as NaN in the decimal path, since the 'x' is left
  // over. "-0x10" ends the same way, because the prefix is looked for only at the very start.
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    double value = 0.0;
    for (const unsigned char* q = p + 2; q < end; ++q) {
      int digit = HexValue(*q);
      if (digit < 0) return NAN;
      // "0x1F" gives 1, then 1 * 16 + 15 = 31. Summing in a double makes a very long literal lose
      // low bits rather than wrap.
      value = value * 16.0 + digit;
    }
    return value;
  }
  const unsigned char* q = p;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  static const char kInfinity[] = "Infinity";
  if ((size_t)(end - q) == sizeof(kInfinity) - 1 && std::memcmp(q, kInfinity, sizeof(kInfinity) - 1) == 0) {
    return negative ? -INFINITY : INFINITY;
  }
  // StrDecimalLiteral: digits [. digits] [exponent] or . digits [exponent].
  size_t intDigits = 0, fracDigits = 0;
  while (q < end && IsDigit(*q)) ++q, ++intDigits;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && IsDigit(*q)) ++q, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (intDigits + fracDigits == 0) return NAN;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    size_t expDigits = 0;
    while (q < end && IsDigit(*q)) ++q, ++expDigits;
    if (expDigits == 0) return NAN;
  }
  if (q != end) return NAN;
  // Crt_Atof gets a terminated copy because trimmed white space may follow the span in the source
  // text. The copy starts at p, so the sign is kept.
  std::string literal((const char*)p, n);
  return Crt_Atof(literal.c_str());
}

// ---- Text of a value ----

uint32_t s_TextPass = 0;       // bumped by every RValue_AppendText call
uint32_t s_TextDepth = 0;      // nesting of RValue_AppendText calls
uint32_t s_TextThreshold = 0;  // stamps below it may be expanded

// Arrays and objects whose expansion encloses the text being written.
struct OpenItem {
  const void* item;
  OpenItem* up;
};
// The nodes live in the stack frames of AppendArrayText and AppendObjectText. Each has to put back
// open.up before it returns, or the list would point into a dead frame.
OpenItem* s_OpenPath = nullptr;

bool IsOpen(const void* item, const OpenItem* path) {
  for (const OpenItem* p = path; p; p = p->up) {
    if (p->item == item) return true;
  }
  return false;
}

// One row holding 1 and 2 becomes "{ { 1,2 },  }". An array that is null, still open or stamped at
// or above the threshold keeps only its outer braces.
void AppendArrayText(char** cursor, char** buffer, int32_t* capacity, RefArray* array) {
  TextBuffer_Append(cursor, buffer, capacity, "{ ");
  if (array && (uint32_t)array->visitStamp < s_TextThreshold && !IsOpen(array, s_OpenPath)) {
    array->visitStamp = (int32_t)s_TextPass;
    OpenItem open{array, s_OpenPath};
    s_OpenPath = &open;
    // A toString call inside may change the array: hold it and re-read the
    // bounds at every step.
    ++array->count;
    for (int32_t r = 0; r < array->rowCount; ++r) {
      TextBuffer_Append(cursor, buffer, capacity, "{ ");
      for (int32_t c = 0; c < array->rows[r].length; ++c) {
        if (c > 0) {
          TextBuffer_Append(cursor, buffer, capacity, ",");
          // Raising the threshold lets an array written by an earlier element be written out
          // again. With [a, a] and a = [5], the outer array is pass 1, a is stamped 2 and the 5 is
          // pass 3. The threshold becomes 3, and a, at 2, is expanded a second time.
          s_TextThreshold = s_TextPass;
        }
        RValue_AppendText(cursor, buffer, capacity, &array->rows[r].elements[c]);
        // The element's toString may have removed rows. Leaving here keeps the loop test from
        // reading rows[r] once row r is gone.
        if (r >= array->rowCount) break;
      }
      TextBuffer_Append(cursor, buffer, capacity, " }, ");
    }
    // Gives back the hold taken before the loop. It may be the last one, so the array is not
    // touched again, and the path is restored from the local node.
    RefArray_Release(array, nullptr);
    s_OpenPath = open.up;
  }
  TextBuffer_Append(cursor, buffer, capacity, " }");
}

// An object that is still open, or stamped at or above the threshold, adds nothing at all, where
// an array would leave its braces.
void AppendObjectText(char** cursor, char** buffer, int32_t* capacity, KvObjectBase* object) {
  if (!object) {
    TextBuffer_Append(cursor, buffer, capacity, "null");
    return;
  }
  uint32_t* stamp = s_Services.objectTextStamp(object);
  if ((stamp != nullptr && *stamp >= s_TextThreshold) || IsOpen(object, s_OpenPath)) return;
  // Stamped before the hook runs, so that a toString which reaches this object again finds it
  // marked. The open path still stops it if a comma has raised the threshold past the stamp.
  if (stamp != nullptr) *stamp = s_TextPass;
  if (!g_ObjectToStringHook) return;
  OpenItem open{object, s_OpenPath};
  s_OpenPath = &open;
  RValue result = RValue_MakeUndefined();
  g_ObjectToStringHook(object, &result);
  // Only a string result is used; any other kind adds no text. The append copies the characters,
  // so the result can be released right after.
  if (result.Kind() == KIND_STRING && result.str && result.str->text) {
    TextBuffer_Append(cursor, buffer, capacity, result.str->text);
  }
  RValue_Release(&result);
  s_OpenPath = open.up;
}

// ---- Print ----

void PrintValue(tagIConsole* console, const RValue* v, OpenItem* path) {
  // The path goes down as an argument, so printing does not disturb the s_OpenPath of a text being
  // built. A kind without a case, such as an object, prints nothing.
  switch (v->kind) {
    case KIND_NUMBER: {
      double d = v->val;
      // The range is tested first so that the cast to int is defined; NaN fails it and goes to
      // "%f". 3.0 prints as 3 and 2.5 as 2.500000.
      if (d >= -2147483648.0 && d <= 2147483647.0 && std::nearbyint(d) == d) {
        console->Output("%d", (int)d);
      } else {
        console->Output("%f", d);
      }
      break;
    }
    case KIND_STRING: {
      const char* text = RValue_GetStringPointer(v);
      console->Output("\"%s\"", text ? text : "");
      break;
    }
    case KIND_ARRAY: {
      console->Output("{ ");
      const RefArray* array = v->arr;
      if (array && !IsOpen(array, path)) {
        OpenItem open{array, path};
        // At most 30 rows, and 30 elements of each, are printed; " ... " marks where something was
        // left out.
        int32_t rows = array->rowCount < 30 ? array->rowCount : 30;
        for (int32_t r = 0; r < rows; ++r) {
          console->Output("{ ");
          const ArrayRow& row = array->rows[r];
          int32_t count = row.length < 30 ? row.length : 30;
          for (int32_t c = 0; c < count; ++c) {
            if (c > 0) console->Output(" ,");
            PrintValue(console, &row.elements[c], &open);
          }
          if (row.length > 30) console->Output(" ... ");
          console->Output("},  ");
        }
        if (array->rowCount > 30) console->Output(" ... ");
      }
      console->Output(" }");
      break;
    }
    case KIND_PTR: {
      char text[32];
      RValue_PointerText(text, sizeof(text), v->ptr);
      console->Output("%s", text);
      break;
    }
    case KIND_UNDEFINED:
      console->Output("undefined");
      break;
    case KIND_INT32:
      console->Output("%d", v->v32);
      break;
    case KIND_INT64:
      console->Output("%lld", (long long)v->v64);
      break;
    case KIND_BOOL:
      console->Output("%s", v->val != 0.0 ? "true" : "false");
      break;
    case KIND_UNSET:
      console->Output("unset");
      break;
    default:
      break;
  }
}

// Conversions reach element 0 of an array, and of an array held there, and so
// on. A chain this deep can only be an array that holds itself: stop.
constexpr int kMaxArrayNesting = 256;

// Steps from an array value to its element 0 (made if missing) until the
// value is no array; null when the chain does not end.
RValue* FirstNonArray(RValue* v) {
  for (int depth = 0; v->Kind() == KIND_ARRAY; ++depth) {
    if (depth >= kMaxArrayNesting) return nullptr;
    v = RValue_ArrayElement(v, 0);
  }
  return v;
}

}  // namespace

// The table is copied whole. All three functions must be set, because they are called without a
// null test.
void Value_SetServices(const ValueServices& services) { s_Services = services; }

const ValueServices& Value_Services() { return s_Services; }

void Value_FatalError(const char* format, ...) {
  // A longer message is cut to 1023 characters and stays terminated.
  char message[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  // If the installed handler returns, control goes back to the caller, which is why the
  // conversions follow a report with a fallback such as 0 or null.
  s_Services.fatalError(message);
}

double Text_ToNumber(const char* text) {
  if (!text) return 0.0;
  const unsigned char* p = (const unsigned char*)text;
  const unsigned char* end = p + std::strlen(text);
  for (size_t n; (n = WhiteSpaceAt(p, end)) != 0;) p += n;
  // Trailing white space: walk back over whole characters.
  while (end > p) {
    // The exact lengths 2 and 3 in the branches below matter. For "1 5" the test at end - 2 finds
    // a one-byte space and returns 1, not 2, so the 5 is kept.
    if (end[-1] == ' ' || (end[-1] >= '\t' && end[-1] <= '\r')) {
      --end;
    } else if (end - p >= 2 && WhiteSpaceAt(end - 2, end) == 2) {
      end -= 2;
    } else if (end - p >= 3 && WhiteSpaceAt(end - 3, end) == 3) {
      end -= 3;
    } else {
      break;
    }
  }
  // Text that is empty or all white space counts as 0, whereas text such as "abc" gives NaN.
  if (p == end) return 0.0;
  return SpanToNumber(p, end);
}

// An object has no number here. Its NaN becomes 0 in the getters that read through ReadNumeric.
double RValue_StandardToNumber(RValue* v) {
  if (v->Kind() == KIND_STRING) return Text_ToNumber(RValue_GetStringPointer(v));
  return NAN;
}

// ---- Argument getters ----

bool KvGB(RValue* args, int index) {
  RValue* arg = &args[index];
  switch (arg->Kind()) {
    // 0.5 and every negative number are false, as is NaN; 0.6 is true.
    case KIND_NUMBER: return arg->val > 0.5;
    case KIND_BOOL: return arg->val != 0.0;
    case KIND_INT32: return arg->v32 > 0;
    case KIND_INT64: return arg->v64 > 0;
    default:
      ReportArgument("%s argument %d incorrect type (%s) expecting a Number (KvGB)", arg, index);
      return false;
  }
}

namespace {
// The reading shared by the number getters: the double of a number, bool,
// string or object argument, or the integer of an int32 or int64 one; any
// other kind is reported with the getter's message.
struct NumericArg {
  enum Kind { Real, Integer, Bad } kind;
  double d;
  int64_t i;
};

// The message is a format for ReportArgument. Integers are kept apart from doubles so that an
// int64 above 2^53 reaches KvGI64 with all its bits.
NumericArg ReadNumeric(RValue* arg, int index, const char* message) {
  switch (arg->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return {NumericArg::Real, arg->val, 0};
    case KIND_STRING:
    case KIND_OBJECT: return {NumericArg::Real, ScriptNumber(arg), 0};
    case KIND_INT32: return {NumericArg::Integer, 0.0, arg->v32};
    case KIND_INT64: return {NumericArg::Integer, 0.0, arg->v64};
    default:
      ReportArgument(message, arg, index);
      return {NumericArg::Bad, 0.0, 0};
  }
}
}  // namespace

// A number whose truncation leaves the int32 range gives INT32_MIN, which
// every index, size and count refuses: 2^32 must not wrap onto element 0.
// A colour or other bit pattern is read with KvGU32, which keeps the low 32
// bits (0xFF123456 with its alpha byte).
int32_t KvGI32(RValue* args, int index) {
  NumericArg n = ReadNumeric(&args[index], index, "%s argument %d incorrect type (%s) expecting a Number (KvGI32)");
  switch (n.kind) {
    // Infinities and NaN are caught before the conversion, so text such as "abc" gives 0 under the
    // standard hook.
    case NumericArg::Real: return IsNanOrInfinity(n.d) ? 0 : Crt_DoubleToInt32(n.d);
    case NumericArg::Integer: return (int32_t)(uint32_t)n.i;  // low 32 bits
    default: return 0;
  }
}

uint32_t KvGU32(RValue* args, int index) {
  NumericArg n = ReadNumeric(&args[index], index, "%s argument %d incorrect type (%s) expecting a Number (KvGU32)");
  switch (n.kind) {
    // Going through int64 keeps numbers from 2^31 to 2^32 - 1 whole and lets negative ones wrap:
    // -1.0 becomes 0xFFFFFFFF.
    case NumericArg::Real: return IsNanOrInfinity(n.d) ? 0 : (uint32_t)(uint64_t)Crt_DoubleToInt64(n.d);
    case NumericArg::Integer: return (uint32_t)n.i;
    default: return 0;
  }
}

int64_t KvGI64(RValue* args, int index) {
  NumericArg n = ReadNumeric(&args[index], index, "%s argument %d incorrect type (%s) expecting a Number");
  switch (n.kind) {
    case NumericArg::Real: return IsNanOrInfinity(n.d) ? 0 : Crt_DoubleToInt64(n.d);
    case NumericArg::Integer: return n.i;
    default: return 0;
  }
}

double KvGR(RValue* args, int index) {
  NumericArg n = ReadNumeric(&args[index], index, "%s argument %d incorrect type (%s) expecting a Number (KvGR)");
  switch (n.kind) {
    case NumericArg::Real: return IsNanOrInfinity(n.d) ? 0.0 : n.d;
    // Above 2^53 some integers have no double of their own: 9007199254740993 comes back as
    // 9007199254740992.
    case NumericArg::Integer: return (double)n.i;
    default: return 0.0;
  }
}

// Unlike KvGR, this getter does not convert strings or objects; they are reported and give 0.
float KvGF(RValue* args, int index) {
  RValue* arg = &args[index];
  switch (arg->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return IsNanOrInfinity(arg->val) ? 0.0f : (float)arg->val;
    case KIND_INT32: return (float)arg->v32;
    case KIND_INT64: return (float)arg->v64;
    default:
      ReportArgument("%s argument %d incorrect type (%s) expecting a Number (KvGF)", arg, index);
      return 0.0f;
  }
}

const char* KvGS(RValue* args, int index) {
  RValue* arg = &args[index];
  switch (arg->Kind()) {
    // The result is the string's own text, not a copy, and may be null. An object also gives null,
    // without a report, so a caller has to test for it.
    case KIND_STRING: return arg->str ? arg->str->text : nullptr;
    case KIND_OBJECT: return nullptr;
    default:
      ReportArgument("%s argument %d incorrect type (%s) expecting a String (KvGS)", arg, index);
      return nullptr;
  }
}

int32_t KvGIntOrPointer(RValue* args, int index) {
  RValue* arg = &args[index];
  switch (arg->Kind()) {
    case KIND_NUMBER: return Crt_DoubleToInt32(arg->val);
    case KIND_INT32: return arg->v32;
    case KIND_INT64:
    // Only the low 32 bits are kept: 0x100000002 gives 2. The -1 returned for a wrong kind can
    // also be a genuine value.
    case KIND_PTR: return (int32_t)(uint32_t)arg->v64;
    default:
      ReportArgument("%s argument %d incorrect type (%s) expecting a Number or Pointer", arg, index);
      return -1;
  }
}

// ---- Engine conversions ----

double RValue_ToReal(RValue* v) {
  // An array stands for its element 0. An endless chain comes back as null and is read as 0, here
  // and in the three conversions that follow.
  v = FirstNonArray(v);
  if (!v) return 0.0;
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return v->val;
    // The text goes straight to Crt_Atof, without the trimming and literal check that
    // Text_ToNumber applies for the getters.
    case KIND_STRING: return v->str && v->str->text ? Crt_Atof(v->str->text) : 0.0;
    case KIND_UNDEFINED: return 0.0;
    case KIND_INT32: return (double)v->v32;
    case KIND_INT64: return (double)v->v64;
    case KIND_UNSET: Value_FatalError("REAL argument is unset"); return 0.0;
    default: Value_FatalError("REAL argument incorrect type %d", (int)v->Kind()); return 0.0;
  }
}

int32_t RValue_ToInt32(RValue* v) {
  v = FirstNonArray(v);
  if (!v) return 0;
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return Crt_DoubleToInt32(v->val);
    case KIND_STRING: return v->str && v->str->text ? Crt_StrToLong(v->str->text, nullptr, 10) : 0;
    case KIND_UNDEFINED: return 0;
    case KIND_INT32: return v->v32;
    case KIND_INT64:
    case KIND_PTR: return (int32_t)(uint32_t)v->v64;
    case KIND_UNSET: Value_FatalError("I32 argument is unset"); return 0;
    default: Value_FatalError("I32 argument incorrect type %d", (int)v->Kind()); return 0;
  }
}

int64_t RValue_ToInt64(RValue* v) {
  v = FirstNonArray(v);
  if (!v) return 0;
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return Crt_DoubleToInt64(v->val);
    case KIND_STRING: return v->str && v->str->text ? Crt_StrToInt64(v->str->text, nullptr, 10) : 0;
    case KIND_UNDEFINED: return 0;
    case KIND_INT32: return v->v32;
    case KIND_INT64: return v->v64;
    // A pointer fills the whole payload on this platform.
    case KIND_PTR: return (int64_t)(uintptr_t)v->ptr;
    case KIND_UNSET: Value_FatalError("I64 argument is unset"); return 0;
    default: Value_FatalError("I64 argument incorrect type %d", (int)v->Kind()); return 0;
  }
}

uint64_t RValue_ToPointer(RValue* v) {
  v = FirstNonArray(v);
  if (!v) return 0;
  switch (v->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL: return (uint64_t)Crt_DoubleToInt64(v->val);
    // Text is read as hexadecimal here and as decimal in RValue_ToInt64: "10" gives 16 rather than
    // 10.
    case KIND_STRING: return v->str && v->str->text ? (uint64_t)Crt_StrToInt64(v->str->text, nullptr, 16) : 0;
    case KIND_UNDEFINED: return 0;
    // The cast to uint32_t extends with zeros: -1 becomes 0xFFFFFFFF, not a value with all 64 bits
    // set.
    case KIND_INT32: return (uint32_t)v->v32;
    case KIND_INT64: return (uint64_t)v->v64;
    case KIND_PTR: return (uint64_t)(uintptr_t)v->ptr;
    case KIND_UNSET: Value_FatalError("PTR argument is unset"); return 0;
    default: Value_FatalError("PTR argument incorrect type %d", (int)v->Kind()); return 0;
  }
}

// The value is cut to an int32 first, so 0.7 becomes 0 and false, although KvGB reads it as true.
// Negative numbers are false in both.
bool RValue_ToBool(RValue* v) { return RValue_ToInt32(v) > 0; }

// ---- Text of a value ----

void TextBuffer_Append(char** cursor, char** buffer, int32_t* capacity, const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  // Kept as an offset because growing may move the block, which would leave the old cursor
  // pointing into freed memory.
  size_t used = *buffer ? (size_t)(*cursor - *buffer) : 0;
  size_t needed = used + length + 1;
  if (!*buffer || (size_t)*capacity < needed) {
    size_t grown = (size_t)(*capacity > 0 ? *capacity : 0) * 2;
    // Doubling keeps reallocations few when text arrives in small pieces. With capacity 8, 6 bytes
    // used and 3 to add, needed is 10 and the size becomes 16. A first "ab" needs 3 and gets 4.
    size_t size = grown > needed + 1 ? grown : needed + 1;
    char* block = *buffer ? (char*)MM_Realloc(*buffer, size) : (char*)MM_Alloc(size);
    *buffer = block;
    *cursor = block + used;
    *capacity = (int32_t)size;
  }
  // The terminator is copied too, but the cursor stops on it, so the next append overwrites it.
  // The text must not lie inside *buffer, which may just have moved.
  std::memcpy(*cursor, text, length + 1);
  *cursor += length;
}

namespace {

// The digits of v, written backwards so that the last ends just before end;
// returns the first.
char* DigitsBefore(char* end, uint64_t v) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // 12345 writes 45, then 23, and leaves 1 for the single-digit branch. Zero takes that branch as
  // well and gives "0".
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * v, 2);
  } else {
    *--end = (char)('0' + v);
  }
  return end;
}

// Writes the sign when negative and the digits of magnitude, a terminator
// after them; returns the length.
size_t SignedDigits(char* out, bool negative, uint64_t magnitude) {
  // The largest uint64_t has 20 digits, so 24 bytes suffice.
  char digits[24];
  char* end = digits + sizeof digits;
  char* first = DigitsBefore(end, magnitude);
  size_t n = 0;
  if (negative) out[n++] = '-';
  std::memcpy(out + n, first, (size_t)(end - first));
  n += (size_t)(end - first);
  out[n] = 0;
  return n;
}

}  // namespace

size_t RValue_IntegerText(int64_t v, char* out) {
  // Negating as unsigned keeps INT64_MIN from overflowing: its magnitude, 2^63, does not fit an
  // int64_t. The longest text is 20 characters, so out needs 21 bytes.
  return SignedDigits(out, v < 0, v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
}

// Whole numbers get no fraction and others get two decimals: 3.0 gives "3" and 2.5 gives "2.50".
// The caller's out must hold kNumberTextBytes.
size_t RValue_RealText(double d, char* out) {
  if (std::isnan(d)) {
    std::memcpy(out, "NaN", 4);
    return 3;
  }
  // The upper bound is excluded because 2^63 does not fit an int64_t and the cast below would be
  // undefined.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    const int64_t whole = (int64_t)d;
    // -0.0 compares equal to 0, so it is written as "0" without a sign.
    if ((double)whole == d) return RValue_IntegerText(whole, out);
    // Not integral, so below 2^52 in size: d is m / 2^k exactly, with m below
    // 2^53 and k at least 1, and d * 100 rounds in whole numbers (m * 100 stays
    // below 2^60).
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    int exponent = (int)((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    if (exponent == 0) {
      exponent = 1;  // subnormal
    } else {
      m |= uint64_t{1} << 52;
    }
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. For 0.375 the stored exponent is
    // 1021, so k is 54 and m * 100 is 37.5 * 2^54.
    const int k = 1075 - exponent;
    const uint64_t scaled = m * 100;
    uint64_t hundredths = 0;
    // The limit also keeps the shifts below 64, beyond which they are undefined; k reaches 1074
    // for subnormals. Such numbers keep 0 hundredths.
    if (k < 61) {  // from 61 on the remainder is below half of 2^k
      hundredths = scaled >> k;
      const uint64_t rest = scaled & ((uint64_t{1} << k) - 1);
      const uint64_t half = uint64_t{1} << (k - 1);
      // Ties go to the even hundredth: 0.125 is 12.5 hundredths and gives "0.12", while 0.375 is
      // 37.5 and gives "0.38".
      if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }
    // The sign comes from d and not from the rounded value, so -0.001 is written "-0.00".
    size_t n = SignedDigits(out, d < 0, hundredths / 100);
    const unsigned cents = (unsigned)(hundredths % 100);
    out[n++] = '.';
    out[n++] = (char)('0' + cents / 10);
    out[n++] = (char)('0' + cents % 10);
    out[n] = 0;
    return n;
  }
  // The infinities and integral values beyond 64 bits.
  const int n = std::snprintf(out, kNumberTextBytes, "%.2f", d);
  return n > 0 ? (size_t)n : 0;
}

void RValue_AppendText(char** cursor, char** buffer, int32_t* capacity, RValue* v) {
  ++s_TextPass;
  // Only the outermost call sets the threshold, to its own new pass number, which puts the stamps
  // of earlier texts below it. Calls nested through elements or a toString share it.
  if (s_TextDepth == 0) s_TextThreshold = s_TextPass;
  ++s_TextDepth;
  char text[kNumberTextBytes];
  switch (v->Kind()) {
    case KIND_NUMBER:
      RValue_RealText(v->val, text);
      TextBuffer_Append(cursor, buffer, capacity, text);
      break;
    case KIND_STRING:
      // A null string adds nothing, not even a terminator, so a *buffer that was null before the
      // call can still be null after it.
      if (v->str && v->str->text) TextBuffer_Append(cursor, buffer, capacity, v->str->text);
      break;
    case KIND_ARRAY:
      AppendArrayText(cursor, buffer, capacity, v->arr);
      break;
    case KIND_PTR:
      RValue_PointerText(text, sizeof(text), v->ptr);
      TextBuffer_Append(cursor, buffer, capacity, text);
      break;
    case KIND_UNDEFINED:
      TextBuffer_Append(cursor, buffer, capacity, "undefined");
      break;
    case KIND_OBJECT:
      AppendObjectText(cursor, buffer, capacity, v->obj);
      break;
    case KIND_INT32:
      RValue_IntegerText(v->v32, text);
      TextBuffer_Append(cursor, buffer, capacity, text);
      break;
    case KIND_INT64:
      RValue_IntegerText(v->v64, text);
      TextBuffer_Append(cursor, buffer, capacity, text);
      break;
    case KIND_BOOL:
      // A bool becomes "0" or "1" here, while RValue_Print shows "false" or "true".
      TextBuffer_Append(cursor, buffer, capacity, v->val == 0.0 ? "0" : "1");
      break;
    case KIND_UNSET:
      Value_FatalError("STRING argument is unset");
      break;
    default:
      break;
  }
  // The depth has to fall back to 0, or the next text would keep this threshold and leave out
  // arrays stamped by this one.
  --s_TextDepth;
}

void RValue_Print(tagIConsole* console, const RValue* v) {
  if (!console) return;
  PrintValue(console, v, nullptr);
}
