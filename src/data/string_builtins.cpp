#include "data/string_builtins.h"

#include <locale.h>
#include <wctype.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "core/utf8.h"
#include "data/user_locale.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

// The records of the one-byte ASCII texts, made once and never freed: each
// keeps one reference of its own, so that no holder ever sees its count at
// one (which is what lets an append change a record in place) or frees it. A
// one-character result (a character taken out of a text, chr, a one-letter
// copy) then costs no allocation. These built-ins run on the interpreter's
// thread only, which the records' plain counts need.
// Each record keeps its text just after it, as a made one does.
struct OneByteRecord {
  RefString record;
  char text[2] = {};
};
static_assert(offsetof(OneByteRecord, text) == sizeof(RefString), "the text lies where the record's own text does");
struct OneByteTexts {
  OneByteRecord records[128];
  OneByteTexts() {
    for (int c = 1; c < 128; ++c) {
      RefString& record = records[c].record;
      record.text = record.Inline();
      record.text[0] = (char)c;
      record.length = 1;
    }
  }
};
OneByteTexts s_OneByteTexts;

// The shared record of an ASCII byte other than 0, with a reference for the
// caller.
RefString* OneByteText(char byte) {
  RefString* record = &s_OneByteTexts.records[(unsigned char)byte & 127].record;
  ++record->count;
  return record;
}

// The text of argument i, the empty text when it has none.
inline const char* TextArg(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  return text ? text : "";
}

// The longest text a string record holds (its length is a signed 32-bit
// number, and the terminator needs a byte).
constexpr size_t kMaxTextBytes = 0x7FFFFFFEu;

// A result that would exceed kMaxTextBytes: a run-time error (not fatal)
// naming the built-in, and the empty text.
void SetTooLong(RValue& result) {
  char message[128];
  std::snprintf(message, sizeof message, "%s : the result is too long for a string",
                g_CurrentBuiltin ? g_CurrentBuiltin->name : "string");
  Error_ShowRuntime(message, false);
  RValue_SetString(&result, "");
}

// The result of a string built-in: a new record holding the bytes, or the
// shared record of a one-byte ASCII text.
inline void SetBytes(RValue& result, const char* bytes, size_t length) {
  if (length > kMaxTextBytes) {
    SetTooLong(result);
    return;
  }
  RefString* record = length == 1 && (unsigned char)bytes[0] - 1u < 127u ? OneByteText(bytes[0])
                                                                          : RefString_CreateLength(bytes, length);
  RValue_Free(&result);
  RValue_SetReleased(&result);
  result.str = record;
  result.kind = KIND_STRING;
}
inline void SetText(RValue& result, const std::string& text) { SetBytes(result, text.data(), text.size()); }

inline const char* AsciiRunEnd(const char* p, const char* end) { return UTF8_AsciiRunEnd(p, end); }

// The size of the character at p (never 0 before the terminator): the
// well-formed two- and three-byte characters here, anything else by the
// shared decoder's rules.
inline size_t CharSize(const char* p) {
  unsigned lead = (unsigned char)p[0];
  if (lead >= 0xC0 && lead < 0xE0 && p[1]) return 2;
  if (lead >= 0xE0 && lead < 0xF0 && p[1] && p[2]) return 3;
  return UTF8_CharSize(p);
}

// The text of argument i with its end (the empty text when it has none). The
// end is the string record's length, which bounds every scan; the terminator
// (or an earlier zero byte) still ends the text for every walk.
struct TextSpan {
  const char* p;
  const char* end;
};
inline TextSpan SpanArg(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  if (!text) return {"", nullptr};
  const RValue& a = args[i];
  size_t length = a.str && a.str->text == text && a.str->length >= 0 && text[a.str->length] == 0
                      ? (size_t)a.str->length
                      : std::strlen(text);
  return {text, text + length};
}
inline TextSpan Span(const TextSpan& s) { return s.end ? s : TextSpan{s.p, s.p}; }
inline TextSpan SpanOf(RValue* args, int i) { return Span(SpanArg(args, i)); }

// Steps over n characters (fewer when the text ends first); stops on the
// terminator.
inline const char* SkipChars(const char* p, const char* end, int64_t n) {
  while (n > 0 && p < end) {
    const char* limit = end - p > n ? p + n : end;
    const char* q = AsciiRunEnd(p, limit);
    n -= q - p;
    p = q;
    if (n == 0 || p >= end || *p == 0) break;
    p += CharSize(p);
    --n;
  }
  return p;
}

// The number of characters from p up to stop (a character boundary).
inline int64_t CountChars(const char* p, const char* stop) {
  int64_t n = 0;
  while (p < stop) {
    const char* q = AsciiRunEnd(p, stop);
    n += q - p;
    p = q;
    if (p >= stop || *p == 0) break;
    p += CharSize(p);
    ++n;
  }
  return n;
}

// Appends the characters of [p, end) decoded and encoded again, so that the
// output is in normal form; plain ASCII runs are copied as they are.
void AppendNormalised(std::string& out, const char* p, const char* end) {
  while (p < end) {
    const char* run = p;
    p = AsciiRunEnd(p, end);
    out.append(run, (size_t)(p - run));
    if (p >= end || !*p) break;
    uint32_t c = UTF8_DecodeChar(&p);
    char buffer[UTF8_MAX_BYTES];
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, c);
    out.append(buffer, (size_t)(cursor - buffer));
  }
}

// The first occurrence of the needle (n bytes, not empty) in the haystack
// (length bytes), or null: memmem, which readies tables for its search first;
// a short haystack, the usual one, is searched by its first byte directly.
inline const char* FindBytes(const char* haystack, size_t length, const char* needle, size_t n) {
  if (length >= 64) return (const char*)memmem(haystack, length, needle, n);
  if (n > length) return nullptr;
  const char first = needle[0];
  for (const char* p = haystack, *last = haystack + (length - n); p <= last; ++p) {
    if (*p == first && std::memcmp(p + 1, needle + 1, n - 1) == 0) return p;
  }
  return nullptr;
}

// The first occurrence of sub (subLength bytes, not empty) in [from, end)
// that starts and ends on character boundaries before the text's terminator,
// or null. `from` must be a character boundary. With chars, the number of
// characters from `from` to the match is stored there.
const char* FindAt(const char* from, const char* end, const char* sub, size_t subLength, int64_t* chars = nullptr) {
  const char* boundary = from;  // a character boundary at or before the search point
  const char* search = from;
  int64_t count = 0;            // characters from `from` to the boundary
  while (search < end) {
    const char* hit = FindBytes(search, (size_t)(end - search), sub, subLength);
    if (!hit) return nullptr;
    while (boundary < hit) {
      const char* q = AsciiRunEnd(boundary, hit);
      count += q - boundary;
      boundary = q;
      if (boundary >= hit) break;
      if (*boundary == 0) return nullptr;  // the text ends before the match
      boundary += CharSize(boundary);
      ++count;
    }
    if (boundary == hit) {
      const char* matchEnd = hit + subLength;
      const char* e = hit;
      while (e < matchEnd) {
        e = AsciiRunEnd(e, matchEnd);
        if (e >= matchEnd || *e == 0) break;
        e += CharSize(e);
      }
      if (e == matchEnd) {
        if (chars) *chars = count;
        return hit;
      }
      search = hit + CharSize(hit);
    } else {
      search = boundary;
    }
  }
  return nullptr;
}

// Shared by string_replace and string_replace_all.
void String_Replace(RValue& result, RValue* args, bool all) {
  TextSpan span = SpanArg(args, 0);
  const char* sub = Arg_Text(args, 1);
  const char* replacement = TextArg(args, 2);
  if (!span.end) {
    RValue_SetString(&result, nullptr);
    return;
  }
  const char* text = span.p;
  const char* end = span.end;
  if (!sub || !*sub) {
    SetBytes(result, text, (size_t)(end - text));
    return;
  }
  size_t subLength = std::strlen(sub);
  std::string out;
  out.reserve((size_t)(end - text));
  const char* p = text;
  size_t replacementLength = std::strlen(replacement);
  if (all && replacementLength > subLength) {
    // Only when the result could outgrow a string are the matches counted
    // first, so that nothing is built in vain.
    uint64_t textLength = (uint64_t)(end - text);
    uint64_t growth = replacementLength - subLength;
    if (textLength + textLength / subLength * growth > kMaxTextBytes) {
      uint64_t matches = 0;
      for (const char* q = text; (q = FindAt(q, end, sub, subLength)) != nullptr; q += subLength) ++matches;
      if (textLength + matches * growth > kMaxTextBytes) {
        SetTooLong(result);
        return;
      }
    }
  }
  while (const char* hit = FindAt(p, end, sub, subLength)) {
    AppendNormalised(out, p, hit);
    if (out.size() + replacementLength + (size_t)(end - hit) > kMaxTextBytes + subLength) {
      SetTooLong(result);  // stopped before the text outgrows what a string holds
      return;
    }
    out.append(replacement, replacementLength);
    p = hit + subLength;
    if (!all) break;
  }
  AppendNormalised(out, p, end);
  SetText(result, out);
}

// Keeps the characters for which keep(code point) holds.
template <typename Keep>
void FilterChars(RValue& result, RValue* args, Keep keep) {
  const char* p = TextArg(args, 0);
  std::string out;
  while (*p) {
    uint32_t c = UTF8_DecodeChar(&p);
    if (c < 0x80 && keep((char)c)) out.push_back((char)c);
  }
  SetText(result, out);
}
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void MapCase(RValue& result, RValue* args, bool upper) {
  const char* p = TextArg(args, 0);
  locale_t locale = UserLocale_Get();
  std::string out;
  out.reserve(std::strlen(p));
  while (*p) {
    uint32_t c = UTF8_DecodeChar(&p);
    wint_t mapped = upper ? towupper_l((wint_t)c, locale) : towlower_l((wint_t)c, locale);
    // A mapping to no character keeps the character.
    uint32_t m = mapped <= UTF8_MAX_CODE_POINT && mapped != 0 ? (uint32_t)mapped : c;
    char buffer[UTF8_MAX_BYTES];
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, m);
    out.append(buffer, (size_t)(cursor - buffer));
  }
  SetText(result, out);
}

// The character index from 0 of a 1-based script position (below 1 counts as 1).
inline int64_t CharIndex(int32_t index) { return index < 1 ? 0 : (int64_t)index - 1; }

// Bounds of string_format's output: the width and the digits after the point
// a script can ask for. Beyond them a request would only exhaust memory.
constexpr int64_t kFormatMaxWidth = 1 << 20;
constexpr int32_t kFormatMaxDecimals = 1 << 10;

}  // namespace

namespace {

int64_t PosIn(const char* sub, TextSpan text) {
  if (!sub || !*sub || text.p >= text.end || !*text.p) return -1;
  int64_t chars = 0;
  return FindAt(text.p, text.end, sub, std::strlen(sub), &chars) ? chars : -1;
}

}  // namespace

int32_t UTF8_Pos(const char* sub, const char* text) {
  if (!text) return -1;
  return (int32_t)PosIn(sub, {text, text + std::strlen(text)});
}

char* RValue_ToNewText(RValue* value) {
  int32_t capacity = 256;
  char* buffer = (char*)MM_Alloc((size_t)capacity);
  buffer[0] = 0;
  char* cursor = buffer;
  RValue_AppendText(&cursor, &buffer, &capacity, value);
  return buffer;
}

// ---- conversions ----

DATA_BUILTIN(F_Real) { result = RValue_MakeReal(RValue_ToReal(&args[0])); }

DATA_BUILTIN(F_String) {
  // Numbers are written straight into the result's record.
  char digits[kNumberTextBytes];
  switch (args[0].Kind()) {
    case KIND_NUMBER: SetBytes(result, digits, RValue_RealText(args[0].val, digits)); return;
    case KIND_INT32: SetBytes(result, digits, RValue_IntegerText(args[0].v32, digits)); return;
    case KIND_INT64: SetBytes(result, digits, RValue_IntegerText(args[0].v64, digits)); return;
    default: break;
  }
  char* text = RValue_ToNewText(&args[0]);
  SetBytes(result, text, std::strlen(text));
  MM_Free(text);
}

DATA_BUILTIN(F_Int64) { result = RValue_MakeInt64(RValue_ToInt64(&args[0])); }

DATA_BUILTIN(F_Ptr) {
  uint64_t address = RValue_ToPointer(&args[0]);
  RValue_SetReleased(&result);
  result.v64 = (int64_t)address;
  result.kind = KIND_PTR;
}

DATA_BUILTIN(F_StringFormat) {
  if (args[0].kind == KIND_STRING) {
    RValue_Copy(&result, &args[0]);
    return;
  }
  double value = Arg_Real(args, 0);
  int32_t total = Arg_Int32(args, 1);
  int32_t decimals = Arg_Int32(args, 2);
  // The output is sized to fit, however large the number; a negative count of
  // decimals means none, and absurd widths and precisions are capped.
  if (decimals < 0) decimals = 0;
  if (decimals > kFormatMaxDecimals) decimals = kFormatMaxDecimals;
  int64_t width = (int64_t)total + decimals;
  if (width > kFormatMaxWidth) width = kFormatMaxWidth;
  if (width < -kFormatMaxWidth) width = -kFormatMaxWidth;
  int n = std::snprintf(nullptr, 0, "%*.*f", (int)width, (int)decimals, value);
  std::string out((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), (size_t)n + 1, "%*.*f", (int)width, (int)decimals, value);
  SetText(result, out);
}

DATA_BUILTIN(F_Chr) {
  int32_t code = Arg_Int32(args, 0);
  char buffer[UTF8_MAX_BYTES] = {};
  char* cursor = buffer;
  if (code <= 127) {
    buffer[0] = (char)(code & 0x7F);
    cursor += buffer[0] != 0;
  } else if (uint32_t c = (uint32_t)code <= UTF8_MAX_CODE_POINT ? (uint32_t)code : (uint32_t)code & 0xFFFF) {
    // Codes beyond the last character keep their low 16 bits. Written in the
    // shortest form: never an overlong sequence, never a zero byte.
    UTF8_EncodeChar(&cursor, c);
  }
  SetBytes(result, buffer, (size_t)(cursor - buffer));
}

DATA_BUILTIN(F_AnsiChar) {
  char byte = (char)(Arg_Int32(args, 0) & 0xFF);
  SetBytes(result, &byte, byte != 0 ? 1 : 0);
}

DATA_BUILTIN(F_Ord) { result = RValue_MakeReal(UTF8_DecodeAt(TextArg(args, 0))); }

// ---- measuring and searching ----

DATA_BUILTIN(F_StringLength) {
  TextSpan text = SpanOf(args, 0);
  result = RValue_MakeReal((double)CountChars(text.p, text.end));
}

// The lean entries below keep their usual case free of calls, so that it
// saves no registers; anything else goes to an out-of-line rest.
[[gnu::noinline]] bool StringLengthLeanRest(RValue* args, RValue* result) {
  const RefString* record = args[0].str;
  if (record != nullptr && RefString_IsAscii(record)) {
    *result = RValue_MakeReal((double)(record->text ? record->length : 0));
    return true;
  }
  TextSpan text = SpanOf(args, 0);
  *result = RValue_MakeReal((double)CountChars(text.p, text.end));
  return true;
}

// A string argument only; the routine converts the rest.
bool F_StringLengthLean(RValue* args, int32_t, RValue* result) {
  if (args[0].Kind() != KIND_STRING) return false;
  // A text known to be all ASCII from its record: its length in bytes.
  const RefString* record = args[0].str;
  if (record != nullptr && (record->capacityAndMark & REFSTRING_ASCII_MARK) != 0) [[likely]] {
    *result = RValue_MakeReal((double)(record->text ? record->length : 0));
    return true;
  }
  return StringLengthLeanRest(args, result);
}

DATA_BUILTIN(F_StringPos) { result = RValue_MakeReal((double)PosIn(Arg_Text(args, 0), SpanOf(args, 1)) + 1); }

DATA_BUILTIN(F_StringCount) {
  const char* sub = TextArg(args, 0);
  TextSpan text = SpanOf(args, 1);
  double count = 0;
  if (!*sub) {
    count = (double)CountChars(text.p, text.end);
  } else {
    size_t subLength = std::strlen(sub);
    const char* p = text.p;
    while (p < text.end && *p) {
      const char* hit = FindAt(p, text.end, sub, subLength);
      if (!hit) break;
      ++count;
      p = hit + UTF8_CharSize(hit);  // overlapping matches count
    }
  }
  result = RValue_MakeReal(count);
}

DATA_BUILTIN(F_StringByteLength) {
  const char* text = Arg_Text(args, 0);
  result = RValue_MakeReal(text ? (double)std::strlen(text) : 0.0);
}

DATA_BUILTIN(F_StringByteAt) {
  const char* text = TextArg(args, 0);
  int64_t length = (int64_t)std::strlen(text);
  int64_t i = (int64_t)Arg_Int32(args, 1) - 1;
  if (i > length - 1) i = length - 1;
  if (i < 0) i = 0;
  // An empty text has no byte: its terminator, 0, is the answer.
  result = RValue_MakeReal((double)(int8_t)text[i]);
}

// The character of the text at the 1-based index where it is ASCII (its
// own normal form): its shared record in result, true; else false with
// result untouched and *at the character (or the end).
inline bool AsciiCharAt(TextSpan text, int32_t index, RValue& result, const char** at) {
  const char* p = SkipChars(text.p, text.end, CharIndex(index));
  *at = p;
  if ((unsigned char)*p - 1u >= 127u) return false;
  SetBytes(result, p, 1);
  return true;
}

DATA_BUILTIN(F_StringCharAt) {
  TextSpan text = SpanOf(args, 0);
  const char* p;
  if (AsciiCharAt(text, Arg_Int32(args, 1), result, &p)) return;
  std::string out;
  if (*p) AppendNormalised(out, p, p + UTF8_CharSize(p));
  SetText(result, out);
}

// A string and a whole number within 32 bits whose character is ASCII;
// the routine takes the rest (conversions, other characters, the end).
[[gnu::noinline]] bool StringCharAtLeanRest(RValue* args, int32_t index, RValue* result) {
  // An all-ASCII text (known from its record): the character is the byte.
  const RefString* record = args[0].str;
  if (record != nullptr && record->text != nullptr && RefString_IsAscii(record)) {
    const int64_t i = CharIndex(index);
    if (i >= record->length) return false;
    SetBytes(*result, record->text + i, 1);
    return true;
  }
  const char* p;
  return AsciiCharAt(SpanOf(args, 0), index, *result, &p);
}

bool F_StringCharAtLean(RValue* args, int32_t, RValue* result) {
  int32_t index;
  if (args[0].Kind() != KIND_STRING || !Arg_PlainInt32(args, 1, &index)) return false;
  // A text known to be all ASCII from its record, a result holding nothing:
  // the character is the byte, an ASCII one other than 0 given as its
  // shared record.
  const RefString* record = args[0].str;
  if (record != nullptr && record->text != nullptr && (record->capacityAndMark & REFSTRING_ASCII_MARK) != 0 &&
      RValue_NothingToRelease(result->Kind())) [[likely]] {
    const int64_t i = CharIndex(index);
    if (i >= record->length) return false;
    const unsigned char byte = (unsigned char)record->text[i];
    if (byte - 1u < 127u) [[likely]] {
      *result = RValue_MakeString(OneByteText((char)byte));
      return true;
    }
  }
  return StringCharAtLeanRest(args, index, result);
}

DATA_BUILTIN(F_StringOrdAt) {
  TextSpan text = SpanOf(args, 0);
  const char* p = SkipChars(text.p, text.end, CharIndex(Arg_Int32(args, 1)));
  result = RValue_MakeReal(*p ? (double)UTF8_DecodeAt(p) : -1.0);
}

// ---- cutting and rebuilding ----

DATA_BUILTIN(F_StringCopy) {
  TextSpan text = SpanOf(args, 0);
  int32_t index = Arg_Int32(args, 1);
  int32_t count = Arg_Int32(args, 2);
  const char* start = SkipChars(text.p, text.end, CharIndex(index));
  const char* stop = SkipChars(start, text.end, count);
  SetBytes(result, start, (size_t)(stop - start));
}

DATA_BUILTIN(F_StringSetByteAt) {
  const char* text = TextArg(args, 0);
  int32_t index = Arg_Int32(args, 1);
  int32_t byte = Arg_Int32(args, 2);
  std::string copy(text);
  int64_t i = (int64_t)index - 1;
  if (i < 0 || i >= (int64_t)copy.size()) {
    Error_ShowRuntime("string_set_byte_at : index beyond end of string", false);
  } else {
    copy[(size_t)i] = (char)(byte & 0xFF);
    if (copy[(size_t)i] == 0) copy.resize((size_t)i);  // a zero byte ends the text
  }
  SetText(result, copy);
}

DATA_BUILTIN(F_StringDelete) {
  TextSpan text = SpanOf(args, 0);
  int32_t index = Arg_Int32(args, 1);
  int32_t count = Arg_Int32(args, 2);
  int64_t b = (int64_t)index - 1;
  const char* cut = b >= 0 ? SkipChars(text.p, text.end, b) : text.p;
  if (b < 0 || count <= 0 || cut >= text.end || !*cut) {  // b at or past the end: unchanged
    RValue_SetString(&result, text.p);
    return;
  }
  const char* rest = SkipChars(cut, text.end, count);
  std::string out(text.p, (size_t)(cut - text.p));
  AppendNormalised(out, rest, text.end);
  SetText(result, out);
}

DATA_BUILTIN(F_StringInsert) {
  const char* sub = TextArg(args, 0);
  TextSpan text = SpanOf(args, 1);
  int64_t p = (int64_t)Arg_Int32(args, 2) - 1;
  if (p < 0) p = 0;
  const char* at = SkipChars(text.p, text.end, p);  // stops at the end: the limit n
  std::string out;
  AppendNormalised(out, text.p, at);
  out.append(sub);
  AppendNormalised(out, at, text.end);
  SetText(result, out);
}

DATA_BUILTIN(F_StringLower) { MapCase(result, args, false); }
DATA_BUILTIN(F_StringUpper) { MapCase(result, args, true); }

DATA_BUILTIN(F_StringRepeat) {
  const char* text = TextArg(args, 0);
  int32_t count = Arg_Int32(args, 1);
  size_t length = std::strlen(text);
  if (count <= 0 || length == 0) {
    SetBytes(result, "", 0);
    return;
  }
  if (length * (uint64_t)count > kMaxTextBytes) {
    SetTooLong(result);
    return;
  }
  std::string out;
  out.reserve(length * (size_t)count);
  for (int32_t i = 0; i < count; ++i) out.append(text, length);
  SetText(result, out);
}

DATA_BUILTIN(F_StringLetters) { FilterChars(result, args, IsLetter); }
DATA_BUILTIN(F_StringDigits) { FilterChars(result, args, IsDigit); }
DATA_BUILTIN(F_StringLettersDigits) {
  FilterChars(result, args, [](char c) { return IsLetter(c) || IsDigit(c); });
}

DATA_BUILTIN(F_StringReplace) { String_Replace(result, args, false); }
DATA_BUILTIN(F_StringReplaceAll) { String_Replace(result, args, true); }

DATA_BUILTIN(F_StringHashToNewline) {
  char* owned = nullptr;
  const char* text;
  if (args[0].Kind() == KIND_STRING) {
    text = args[0].str && args[0].str->text ? args[0].str->text : "";
  } else {
    owned = RValue_ToNewText(&args[0]);
    text = owned;
  }
  if (!*text) {
    MM_Free(owned);
    RValue_SetString(&result, nullptr);
    return;
  }
  std::string out;
  uint32_t previous = 0;
  const char* p = text;
  while (*p) {
    const char* start = p;
    uint32_t c = UTF8_DecodeChar(&p);
    if (c == '#' && previous != '\\') {
      out.append("\r\n");
    } else {
      AppendNormalised(out, start, p);
    }
    previous = c;
  }
  MM_Free(owned);
  SetText(result, out);
}
