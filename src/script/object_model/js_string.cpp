// String objects of the script-object model: the String function and
// constructor, fromCharCode, the String prototype's methods and the index
// properties of String objects. Engine strings are UTF-8; the methods count
// positions and lengths in UTF-16 code units through a UTF-16 view of the
// text, except replace and split, which work on the UTF-8 bytes.
//
// Texts that are not well-formed UTF-8 decode safely: a byte that cannot
// start a sequence, or a sequence that is cut short or has a bad continuation
// byte, reads as U+FFFD and only that one byte is consumed. Encoded surrogate
// code points (three-byte forms of 0xD800..0xDFFF) are accepted, since the
// methods themselves write lone surrogates that way.
#include <utf8proc.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crt_compat.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/variable_list.h"
#include "script/variables.h"

namespace {

KvObjectBase* s_stringPrototype = nullptr;

KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

// ---- UTF-8 and UTF-16 ----

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at p (below end) and advances p.
int32_t DecodeCodePoint(const uint8_t*& p, const uint8_t* end) {
  uint8_t lead = *p;
  if (lead < 0x80) {
    ++p;
    return lead;
  }
  int32_t need = 0, cp = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    ++p;
    return 0xFFFD;
  }
  if (end - p <= need || p[1] < low || p[1] > high) {
    ++p;
    return 0xFFFD;
  }
  for (int32_t i = 1; i <= need; ++i) {
    if (!IsContinuation(p[i])) {
      ++p;
      return 0xFFFD;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  p += need + 1;
  return cp;
}

void EncodeCodePoint(std::string& out, int32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | cp >> 6);
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | cp >> 12);
    out += (char)(0x80 | (cp >> 6 & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | cp >> 18);
    out += (char)(0x80 | (cp >> 12 & 0x3F));
    out += (char)(0x80 | (cp >> 6 & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

// Units to UTF-8: a high surrogate followed by a low one forms one code
// point; a high surrogate followed by anything else is dropped; a lone
// surrogate at the end or a lone low surrogate is written as itself. A unit 0
// ends the text, as a NUL-terminated text would.
std::string UnitsToUTF8(const uint16_t* units, int32_t count) {
  std::string out;
  out.reserve((size_t)count);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      uint32_t next = units[i + 1];
      if (next >= 0xDC00 && next <= 0xDFFF) {
        EncodeCodePoint(out, (int32_t)(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00)));
        ++i;
      }
      continue;
    }
    EncodeCodePoint(out, (int32_t)u);
  }
  return out;
}

}  // namespace

// The UTF-16 code units of a UTF-8 text.
struct C_UTF16String : OwnedObject {
  std::vector<uint16_t> units;

  C_UTF16String() = default;
  C_UTF16String(const char* text, size_t bytes) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + bytes;
    units.reserve(bytes);
    while (p < end) {
      int32_t cp = DecodeCodePoint(p, end);
      if (cp > 0xFFFF) {
        units.push_back((uint16_t)(0xD800 | ((cp - 0x10000) >> 10 & 0x3FF)));
        units.push_back((uint16_t)(0xDC00 | (cp & 0x3FF)));
      } else {
        units.push_back((uint16_t)cp);
      }
    }
  }
  explicit C_UTF16String(const std::string& text) : C_UTF16String(text.data(), text.size()) {}

  int32_t Length() const { return (int32_t)units.size(); }
  std::string ToUTF8Range(int32_t start, int32_t count) const {
    if (count <= 0 || start < 0 || start >= Length()) return std::string();
    if (count > Length() - start) count = Length() - start;
    return UnitsToUTF8(units.data() + start, count);
  }
  // First position of `search` at or after start, or -1.
  int32_t Find(const C_UTF16String& search, int32_t start) const {
    int32_t n = Length(), s = search.Length();
    if (s == 0) return start < n ? start : n;
    if (start >= n) return -1;
    for (int32_t k = start; k + s <= n; ++k) {
      if (std::memcmp(units.data() + k, search.units.data(), (size_t)s * 2) == 0) return k;
    }
    return -1;
  }
};

namespace {

// ---- values ----

const RValue kUndefinedArg = RValue_MakeUndefined();

// Argument i, or undefined beyond the count.
RValue* Arg(int argc, RValue* args, int i) {
  return i < argc ? &args[i] : const_cast<RValue*>(&kUndefinedArg);
}

void SetString(RValue& result, const std::string& text) {
  RValue v;
  v.v64 = 0;
  v.str = RefString_CreateLength(text.data(), text.size());
  v.flags = 0;
  v.kind = KIND_STRING;
  RValue_Free(&result);
  result = v;
}

void SetNumber(RValue& result, double value) {
  RValue_Free(&result);
  result = RValue_MakeReal(value);
}

// ToString of a value into text: 0 done, 1 not possible, 2 an exception is
// pending.
int32_t TextOf(RValue* value, std::string* text) {
  RValue s = RValue_MakeUnset();
  int32_t rc = JS_ToString(&s, value);
  if (rc == 0) {
    const char* p = s.Kind() == KIND_STRING ? RValue_GetStringPointer(&s) : nullptr;
    text->assign(p ? p : "");
  }
  RValue_Free(&s);
  return rc;
}

int32_t ReceiverText(CInstance* self, std::string* text) {
  RValue receiver = RValue_MakeObject(AsObject(self));
  return TextOf(&receiver, text);
}

// A conversion that failed: rc 1 raises the TypeError, rc 2 keeps the
// pending exception. True when the method must end.
bool Failed(int32_t rc) {
  if (rc == 1) JS_ThrowTypeError("NoMessage");
  return rc != 0;
}

// ToInteger as a position: beyond the 32-bit range saturates, so that
// Infinity and huge positions clamp like the positions they stand for.
int32_t Position(RValue* value) {
  double d = JS_ToInteger(value);
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// ---- String objects ----

C_UTF16String* UnitsOf(KvObjectBase* o) {
  RValue* cell = JS_OwnNamed(o, Hashed("[[PrimitiveValue_UTF16]]"));
  if (cell == nullptr || cell->Kind() != KIND_PTR) return nullptr;
  return static_cast<C_UTF16String*>(static_cast<OwnedObject*>(cell->ptr));
}

// A name that is the plain decimal form of a non-negative index.
bool IndexName(const char* name, int32_t* index) {
  if (name == nullptr || *name == '\0') return false;
  if (name[0] == '0' && name[1] != '\0') return false;
  int64_t n = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return false;
  }
  *index = (int32_t)n;
  return true;
}

// "[[GetOwnProperty]]" of String objects: named properties, then the
// variable slots, then the index properties, whose values are the
// characters at those positions (read only, enumerable).
void String_GetOwnProperty(KvObjectBase* o, RValue* result, const char* name) {
  *result = RValue_MakeUnset();
  VariableNode* node = o->Properties() ? o->Properties()->FindByName(name) : nullptr;
  if (node != nullptr && node->value.Kind() != KIND_UNDEFINED) {
    *result = node->value;
    return;
  }
  if (node == nullptr) {
    int32_t slot = Variable_FindSlot(o, name);
    if (slot >= 0 && slot < o->slotCount) {
      RValue* cell = o->GetSlotRef(slot);
      if (cell->Kind() != KIND_UNDEFINED && cell->Kind() != KIND_UNSET) {
        *result = *cell;
        return;
      }
    }
  }
  int32_t index = 0;
  if (!IndexName(name, &index)) return;
  C_UTF16String* units = UnitsOf(o);
  if (units == nullptr || index >= units->Length()) {
    *result = RValue_MakeUndefined();
    return;
  }
  // The character is kept in the placeholder, which owns the string; the
  // caller gets a borrowed copy.
  RValue text = RValue_MakeUndefined();
  SetString(text, units->ToUTF8Range(index, 1));
  RValue* cell = node != nullptr ? &node->value : o->GetPropertyRef(name);
  uint32_t flags = cell->flags;
  RValue_Free(cell);
  *cell = text;
  cell->flags = flags;
  *result = text;
  result->flags = FLAG_ENUMERABLE;
}

void FillStringObject(KvObjectBase* o, const std::string& text) {
  JS_InitObjectBasics(o, "String", s_stringPrototype != nullptr ? s_stringPrototype : g_JSObjectPrototype);
  o->AddPointer("[[GetOwnProperty]]", reinterpret_cast<void*>(&String_GetOwnProperty), 0);
  RValue primitive = RValue_MakeUndefined();
  SetString(primitive, text);
  o->AddValue("[[PrimitiveValue]]", &primitive, 0);
  RValue_Free(&primitive);
  auto* units = new C_UTF16String(text);
  int32_t n = units->Length();
  RValue owned;
  owned.v64 = 0;
  owned.ptr = static_cast<OwnedObject*>(units);
  owned.flags = 0;
  owned.kind = KIND_PTR;
  RValue* cell = o->GetPropertyRef("[[PrimitiveValue_UTF16]]");
  RValue_Free(cell);
  *cell = owned;
  cell->flags = FLAG_OWNED;
  // The object is new, so the index names are linked without a search
  // (a search per name would make long texts quadratic).
  char name[16];
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "%d", i);
    VariableNode* node = VariableNode_CreateNamed(name);
    node->value = RValue_MakeUndefined();
    node->value.flags = FLAGS_NEW_VARIABLE;
    o->Properties()->Link(node);
  }
  o->AddInt("length", n, 0);
}

void String_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1 || args[0].kind == KIND_UNSET) {
    SetString(result, "");
    return;
  }
  std::string text;
  if (Failed(TextOf(&args[0], &text))) return;
  SetString(result, text);
}

void String_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string text;
  if (argc >= 1) {
    int32_t rc = TextOf(&args[0], &text);
    if (rc == 1) JS_ThrowTypeError("Could not convert argument to a string in new String");
    if (rc != 0) return;
  }
  JS_NewObject(result, nullptr, nullptr, 0, nullptr);
  FillStringObject(result.obj, text);
}

// A code unit: the low 16 bits of the number truncated toward zero; NaN, the
// zeros and the infinities give 0.
bool ToUint16(RValue* value, uint16_t* unit) {
  RValue n = RValue_MakeReal(0);
  int32_t rc = JS_ToNumber(&n, value);
  if (Failed(rc)) return false;
  double d = n.val;
  if (d != d || d == 0.0 || d > 1.7e308 || d < -1.7e308) {
    *unit = 0;
    return true;
  }
  *unit = (uint16_t)(uint64_t)Crt_DoubleToInt64(d);
  return true;
}

void String_FromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::vector<uint16_t> units((size_t)argc);
  for (int i = 0; i < argc; ++i)
    if (!ToUint16(&args[i], &units[(size_t)i])) return;
  SetString(result, UnitsToUTF8(units.data(), argc));
}

// ---- prototype methods ----

void String_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  KvObjectBase* o = AsObject(self);
  RValue* cls = o != nullptr ? JS_OwnNamed(o, Hashed("[[Class]]")) : nullptr;
  const char* name = cls != nullptr && cls->Kind() == KIND_STRING ? RValue_GetStringPointer(cls) : nullptr;
  if (name == nullptr || std::strcmp(name, "String") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue primitive = RValue_MakeUnset();
  JS_GetProperty(o, &primitive, "[[PrimitiveValue]]");
  const char* text = primitive.Kind() == KIND_STRING ? RValue_GetStringPointer(&primitive) : nullptr;
  SetString(result, text ? text : "");
}

void String_CharAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s;
  if (Failed(ReceiverText(self, &s))) return;
  int32_t pos = Position(Arg(argc, args, 0));
  if (g_JSExceptionPending) return;
  SetString(result, C_UTF16String(s).ToUTF8Range(pos, 1));
}

void String_CharCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s;
  if (Failed(ReceiverText(self, &s))) return;
  int32_t pos = Position(Arg(argc, args, 0));
  if (g_JSExceptionPending) return;
  C_UTF16String units(s);
  SetNumber(result, pos >= 0 && pos < units.Length() ? units.units[(size_t)pos] : 0);
}

void String_Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s;
  if (ReceiverText(self, &s) == 2) return;
  for (int i = 0; i < argc; ++i) {
    std::string piece;
    if (Failed(TextOf(&args[i], &piece))) return;
    s += piece;
  }
  SetString(result, s);
}

void String_IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s, search;
  if (ReceiverText(self, &s) == 2 || TextOf(Arg(argc, args, 0), &search) == 2) return;
  C_UTF16String text(s), pattern(search);
  int32_t start = argc < 2 ? 0 : Position(&args[1]);
  if (g_JSExceptionPending) return;
  start = Clamp(start, 0, text.Length());
  SetNumber(result, text.Find(pattern, start));
}

void String_LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s, search;
  if (ReceiverText(self, &s) == 2 || TextOf(Arg(argc, args, 0), &search) == 2) return;
  C_UTF16String text(s), pattern(search);
  int32_t L = text.Length(), S = pattern.Length();
  int32_t pos = argc < 2 ? L : Position(&args[1]);
  if (g_JSExceptionPending) return;
  int32_t found = -1;
  if (pos >= 0 && S <= L) {
    for (int32_t k = pos < L - S ? pos : L - S; k >= 0; --k) {
      if (S == 0 || std::memcmp(text.units.data() + k, pattern.units.data(), (size_t)S * 2) == 0) {
        found = k;
        break;
      }
    }
  }
  SetNumber(result, found);
}

void String_LocaleCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s, that;
  if (ReceiverText(self, &s) == 2 || TextOf(Arg(argc, args, 0), &that) == 2) return;
  int c = s.compare(that);  // unsigned bytes: std::char_traits<char>::compare uses memcmp
  SetNumber(result, c < 0 ? -1 : (c > 0 ? 1 : 0));
}

void String_Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s;
  if (ReceiverText(self, &s) == 2) return;
  C_UTF16String text(s);
  int32_t L = text.Length();
  int32_t start = Position(Arg(argc, args, 0));
  RValue* endArg = Arg(argc, args, 1);
  int32_t end = endArg->Kind() == KIND_UNDEFINED ? L : Position(endArg);
  if (g_JSExceptionPending) return;
  auto from = [L](int32_t v) { return v < 0 ? (L + (int64_t)v < 0 ? 0 : L + v) : (v < L ? v : L); };
  start = from(start);
  end = from(end);
  SetString(result, text.ToUTF8Range(start, end - start));
}

void String_Substring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s;
  if (ReceiverText(self, &s) == 2) return;
  C_UTF16String text(s);
  int32_t L = text.Length();
  int32_t start = Clamp(Position(Arg(argc, args, 0)), 0, L);
  RValue* endArg = Arg(argc, args, 1);
  int32_t end = endArg->Kind() == KIND_UNDEFINED ? L : Clamp(Position(endArg), 0, L);
  if (g_JSExceptionPending) return;
  if (start > end) std::swap(start, end);
  SetString(result, text.ToUTF8Range(start, end - start));
}

// Every code point through a one-to-one case mapping.
template <utf8proc_int32_t (*Map)(utf8proc_int32_t)>
void String_MapCase(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  std::string s;
  if (ReceiverText(self, &s) == 2) return;
  std::string out;
  out.reserve(s.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* end = p + s.size();
  while (p < end) {
    int32_t cp = DecodeCodePoint(p, end);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    EncodeCodePoint(out, surrogate ? cp : (int32_t)Map(cp));
  }
  SetString(result, out);
}

void String_Trim(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  std::string s;
  if (ReceiverText(self, &s) == 2) return;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* p = base;
  const uint8_t* end = base + s.size();
  size_t first = s.size(), last = 0;
  while (p < end) {
    size_t at = (size_t)(p - base);
    int32_t cp = DecodeCodePoint(p, end);
    if (JS_IsLineOrSpace(cp)) continue;
    if (first == s.size()) first = at;
    last = (size_t)(p - base);
  }
  SetString(result, first < last ? s.substr(first, last - first) : std::string());
}

// Whether `search` occurs in s at byte position q.
bool TextMatchAt(const std::string& s, size_t q, const std::string& search) {
  return q + search.size() <= s.size() && s.compare(q, search.size(), search) == 0;
}

void AppendExpanded(std::string& out, const std::string& replacement, const std::string& s, size_t match,
                    const std::string& search) {
  for (size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c != '$' || i + 1 == replacement.size()) {
      out += c;
      continue;
    }
    char next = replacement[++i];
    switch (next) {
      case '$': out += '$'; break;
      case '&': out += search; break;
      case '\'': out.append(s, match + search.size(), std::string::npos); break;
      case '`': out.append(s, 0, match); break;
      default:
        out += '$';
        out += next;
        break;
    }
  }
}

void String_Replace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s, search;
  if (Failed(ReceiverText(self, &s)) || Failed(TextOf(Arg(argc, args, 0), &search))) return;
  size_t match = s.find(search);
  RValue* replaceValue = Arg(argc, args, 1);
  bool isFunction = replaceValue->Kind() == KIND_OBJECT && JS_IsCallable(replaceValue);
  std::string replacement;
  if (!isFunction && Failed(TextOf(replaceValue, &replacement))) return;
  if (match == std::string::npos) {
    SetString(result, s);
    return;
  }
  std::string out(s, 0, match);
  if (isFunction) {
    RValue callArgs[3] = {RValue_MakeUndefined(), RValue_MakeReal((double)match), RValue_MakeUndefined()};
    SetString(callArgs[0], search);
    SetString(callArgs[2], s);
    RValue returned = RValue_MakeUndefined();
    int32_t rc = JS_Call(AsObject(self), &returned, replaceValue->obj, 3, callArgs);
    RValue_Free(&callArgs[0]);
    RValue_Free(&callArgs[2]);
    std::string text;
    bool ok = rc == 0 && !g_JSExceptionPending && !Failed(TextOf(&returned, &text));
    RValue_Free(&returned);
    if (!ok) return;
    out += text;
  } else {
    AppendExpanded(out, replacement, s, match, search);
  }
  out.append(s, match + search.size(), std::string::npos);
  SetString(result, out);
}

void NewArrayOf(RValue& result, std::vector<RValue>& pieces) {
  Array_NewLiteral(result, nullptr, nullptr, (int32_t)pieces.size(), pieces.data());
  for (RValue& p : pieces) RValue_Free(&p);
  pieces.clear();
}

void String_Split(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  std::string s;
  if (Failed(ReceiverText(self, &s))) return;
  // An undefined limit means no limit, as an absent one does.
  int64_t lim = -1;
  if (argc >= 2 && args[1].Kind() != KIND_UNDEFINED) {
    RValue n = RValue_MakeReal(0);
    int32_t rc = JS_ToUint32(&n, &args[1]);
    if (rc == 2) return;
    lim = rc == 0 ? (int64_t)(uint32_t)RValue_ToInt64(&n) : 0;
  }
  // An undefined separator, like an absent one, leaves the text whole.
  bool noSeparator = argc < 1 || args[0].Kind() == KIND_UNDEFINED;
  std::string separator;
  if (!noSeparator && Failed(TextOf(&args[0], &separator))) return;
  std::vector<RValue> pieces;
  auto add = [&](size_t from, size_t to) {
    RValue v = RValue_MakeUndefined();
    SetString(v, s.substr(from, to - from));
    pieces.push_back(v);
  };
  if (lim == 0) {
    NewArrayOf(result, pieces);
    return;
  }
  if (noSeparator || s.empty()) {
    if (noSeparator || !TextMatchAt(s, 0, separator)) add(0, s.size());
    NewArrayOf(result, pieces);
    return;
  }
  size_t p = 0, q = 0, n = s.size();
  while (q != n) {
    if (!TextMatchAt(s, q, separator)) {
      ++q;
      continue;
    }
    size_t e = q + separator.size();
    if (e == p) {
      ++q;
      continue;
    }
    add(p, q);
    if ((int64_t)pieces.size() == lim) {
      NewArrayOf(result, pieces);
      return;
    }
    p = q = e;
  }
  add(p, n);
  NewArrayOf(result, pieces);
}

struct StringMethod {
  const char* name;
  BuiltinRoutine routine;
  int32_t length;
};

const StringMethod kMethods[] = {
    {"toString", String_ToString, 0},
    {"valueOf", String_ToString, 0},
    {"charAt", String_CharAt, 1},
    {"charCodeAt", String_CharCodeAt, 1},
    {"concat", String_Concat, 1},
    {"indexOf", String_IndexOf, 1},
    {"lastIndexOf", String_LastIndexOf, 1},
    {"localeCompare", String_LocaleCompare, 1},
    {"match", JS_Unimplemented, 1},
    {"replace", String_Replace, 1},
    {"search", JS_Unimplemented, 1},
    {"slice", String_Slice, 2},
    {"split", String_Split, 2},
    {"substring", String_Substring, 2},
    {"toLowerCase", String_MapCase<utf8proc_tolower>, 0},
    {"toLocaleLowerCase", JS_Unimplemented, 0},
    {"toUpperCase", String_MapCase<utf8proc_toupper>, 0},
    {"toLocaleUpperCase", JS_Unimplemented, 0},
    {"trim", String_Trim, 0},
};

void MarkStringPrototype(uint8_t* marks, int32_t length, void*) {
  if (s_stringPrototype != nullptr) s_stringPrototype->Mark(marks, length);
}

}  // namespace

void String_NewObject(RValue* out, const char* text) {
  JS_NewObject(*out, nullptr, nullptr, 0, nullptr);
  FillStringObject(out->obj, text != nullptr ? text : "");
}

void String_Init() {
  static bool rootAdded = false;
  if (!rootAdded) {
    VM_AddGcRoot(MarkStringPrototype, nullptr);
    rootAdded = true;
  }
  RValue v;
  KvObjectBase* proto = JS_NewObjectOfClass(v, "[[String]]", g_JSObjectPrototype);
  for (const StringMethod& m : kMethods)
    proto->AddObject(m.name, JS_NewNativeFunction(m.routine, m.length, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  proto->AddInt("length", 0, 0);
  proto->AddString("[[PrimitiveValue]]", "", 0);
  s_stringPrototype = proto;

  KvObjectBase* ctor = JS_NewNativeFunction(String_Call, 1, false);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&String_Construct), 0);
  ctor->AddObject("fromCharCode", JS_NewNativeFunction(String_FromCharCode, 1, false), 0);
  if (ctor->slotCount >= 1) {
    RValue* slot = ctor->GetSlotRef(0);
    RValue_Free(slot);
    *slot = RValue_MakeObject(proto);
    slot->flags = 0;
  }
  proto->AddObject("constructor", ctor, 0);
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("String", ctor, 0);
}
