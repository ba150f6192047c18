// The script value record RValue, its reference-counted strings and arrays,
// and the elementary operations on values.
#pragma once
#include <cstdint>
#include <cstddef>

struct KvObjectBase;
struct RefArray;
struct IBuffer;
struct tagIConsole;

enum : uint32_t {
  KIND_NUMBER = 0,
  KIND_STRING = 1,
  KIND_ARRAY = 2,
  KIND_PTR = 3,
  KIND_VEC3 = 4,
  KIND_UNDEFINED = 5,
  KIND_OBJECT = 6,
  KIND_INT32 = 7,
  KIND_VEC4 = 8,
  KIND_VEC44 = 9,
  KIND_INT64 = 10,
  KIND_ACCESSOR = 11,
  KIND_NULL = 12,
  KIND_BOOL = 13,
  KIND_ITERATOR = 14,
  KIND_UNSET = 0xFFFFFF,
};

constexpr uint32_t KIND_MASK = 0xFFFFFF;
// Ownership marks of values held inside data-structure containers.
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARK_MAP = 0x80000000u;

enum : uint32_t {
  FLAG_ENUMERABLE = 1,
  FLAG_CONFIGURABLE = 2,
  FLAG_WRITABLE = 4,
  FLAG_OWNED = 8,
};
constexpr uint32_t FLAGS_NEW_VARIABLE = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// An object that a KIND_PTR value with FLAG_OWNED destroys on release.
struct OwnedObject {
  virtual ~OwnedObject() = default;
};

// A reference-counted text. The record and its text are one managed block:
// the text lies just after the record, so that making, copying in and
// freeing a text costs one allocation. Only a text grown by appending moves
// to a block of its own, which then grows geometrically. Records are made by
// RefString_Create* (never by new) and freed by their last Release; a record
// outside the manager (a static one) keeps a reference of its own.
struct RefString {
  char* text = nullptr;  // NUL-terminated: Inline(), or a separate managed block once appended to; may be null
  int32_t count = 1;
  int32_t length = 0;
  // The low 31 bits: the bytes the text's storage holds (inline or
  // separate), 0: length + 1 (RefString_Capacity). The top bit
  // (REFSTRING_ASCII_MARK): the text was found to be all ASCII (bytes 1 to
  // 0x7F up to its length), so that a character's index is its byte's;
  // clear: not known. Set by RefString_IsAscii alone, with a relaxed atomic
  // step (threads sharing a record set the same bit); an append, which only
  // the one holder makes, clears it.
  mutable uint32_t capacityAndMark = 0;
  // The text's CRC-32 (CRC32_String) once worked out, so that a text used
  // again as a key is not hashed again; 0: not yet (a text whose CRC is 0
  // is hashed at each use). An append, which only the one holder makes,
  // sets it back to 0; otherwise RefString_Hash alone reads and writes it,
  // with relaxed atomic steps: a record shared between threads may be
  // hashed by both, which store the same value.
  mutable uint32_t hash = 0;

  // Where a record made by RefString_Create* keeps its text.
  char* Inline() { return reinterpret_cast<char*>(this + 1); }
  // Drops one reference; at zero frees the record and its text.
  void Release();

  static void* operator new(size_t) = delete;
  static void operator delete(void*) = delete;
};
constexpr uint32_t REFSTRING_ASCII_MARK = 0x80000000u;
// The kept hash fills what was padding: a record stays 24 bytes.
static_assert(sizeof(RefString) == 24, "a text record is 24 bytes");

// The CRC-32 of the record's text as CRC32_String gives it (a null text
// hashes as the empty one): worked out on first use, then kept.
uint32_t RefString_HashText(const RefString* record);
// The hash the record keeps, 0 when none is kept yet.
inline uint32_t RefString_KeptHash(const RefString* record) { return __atomic_load_n(&record->hash, __ATOMIC_RELAXED); }
inline uint32_t RefString_Hash(const RefString* record) {
  const uint32_t kept = RefString_KeptHash(record);
  return kept != 0 ? kept : RefString_HashText(record);
}

inline uint32_t RefString_Capacity(const RefString* record) { return record->capacityAndMark & ~REFSTRING_ASCII_MARK; }

// Whether every byte of the record's text up to its length is ASCII (1 to
// 0x7F; true for the empty or null text), so that its characters are its
// bytes: worked out on the first ask, then kept while the text stays.
bool RefString_IsAsciiText(const RefString* record);
inline bool RefString_IsAscii(const RefString* record) {
  return (__atomic_load_n(&record->capacityAndMark, __ATOMIC_RELAXED) & REFSTRING_ASCII_MARK) != 0 ||
         RefString_IsAsciiText(record);
}

// Releases one reference of a possibly null record; returns null for the
// caller to store.
RefString* RefString_ReleaseRecord(RefString* record);
// A new record holding a managed copy of the text (count 1).
RefString* RefString_Create(const char* text);
RefString* RefString_CreateLength(const char* text, size_t length);
// A new record (count 1) with room for length bytes of text after it, for the
// caller to fill: the text is terminated at length, its bytes before are not
// set.
RefString* RefString_CreateUninitialised(size_t length);
// Appends length bytes of text to a record whose one reference the caller
// holds, growing its buffer geometrically so that repeated appends take
// linear time. text may lie inside the record's own text. The caller keeps
// the total within the longest text a value may hold.
void RefString_Append(RefString* record, const char* text, size_t length);

struct RValue {
  union {
    double val;
    int64_t v64;
    int32_t v32;
    void* ptr;
    RefString* str;
    RefArray* arr;
    KvObjectBase* obj;
  };
  uint32_t flags;
  uint32_t kind;  // low 24 bits: the kind; bits 30, 31: data-structure marks

  uint32_t Kind() const { return kind & KIND_MASK; }
};
static_assert(sizeof(RValue) == 16, "RValue is a 16-byte record");

// The released state: undefined, flags 0, payload 0.
inline void RValue_SetReleased(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}
inline RValue RValue_MakeReal(double d) { RValue v; v.val = d; v.flags = 0; v.kind = KIND_NUMBER; return v; }
inline RValue RValue_MakeInt32(int32_t i) { RValue v; v.v64 = 0; v.v32 = i; v.flags = 0; v.kind = KIND_INT32; return v; }
inline RValue RValue_MakeInt64(int64_t i) { RValue v; v.v64 = i; v.flags = 0; v.kind = KIND_INT64; return v; }
inline RValue RValue_MakeBool(bool b) { RValue v; v.val = b ? 1.0 : 0.0; v.flags = 0; v.kind = KIND_BOOL; return v; }
inline RValue RValue_MakeUndefined() { RValue v; RValue_SetReleased(&v); return v; }
inline RValue RValue_MakeUnset() { RValue v; v.v64 = 0; v.flags = 0; v.kind = KIND_UNSET; return v; }
inline RValue RValue_MakeObject(KvObjectBase* o) { RValue v; v.v64 = 0; v.obj = o; v.flags = 0; v.kind = KIND_OBJECT; return v; }
// A string value holding s (may be null, the empty text); the caller's
// reference to s moves to the value.
inline RValue RValue_MakeString(RefString* s) { RValue v; v.v64 = 0; v.str = s; v.flags = 0; v.kind = KIND_STRING; return v; }

void RValue_Copy(RValue* dest, const RValue* src);
// Releases what v holds: strings and arrays drop a reference, an owned
// pointer is deleted; other kinds hold nothing (checked inline, the common
// case of a plain value costs no call).
void RValue_FreeHeld(RValue* v);
inline void RValue_Free(RValue* v) {
  uint32_t kind = v->Kind();
  if (kind == KIND_STRING || kind == KIND_ARRAY || kind == KIND_PTR) RValue_FreeHeld(v);
}
// Releases dest and makes it a copy of src; safe when src lives inside what
// dest held (an element of dest's array). An array left without an owner
// takes dest as its owner.
void RValue_Assign(RValue* dest, const RValue* src);
// RValue_Free followed by the released state.
inline void RValue_Release(RValue* v) { RValue_Free(v); RValue_SetReleased(v); }
const char* RValue_GetStringPointer(const RValue* v);
void RValue_SetString(RValue* v, const char* text);
void RValue_InitString(RValue* v, const char* text);
char* VM_DuplicateString(const char* text);
const char* RValue_KindName(const RValue* v);
const char* RValue_KindNameOf(uint32_t kind);
int32_t RValue_Hash(const RValue* v);
// The text of a pointer as the value code writes it ("%p" of the Windows
// runtime: 16 upper-case hex digits). Returns the snprintf count.
int RValue_PointerText(char* out, size_t size, const void* pointer);

void* Code_Alloc(uint32_t size);
void* Code_Realloc(void* block, uint32_t size);
void Code_Free(void* block);
void VM_Free(void* block);

// ---- Script arrays ----

constexpr int32_t ARRAY_INDEX_NONE = (int32_t)0x80000000;
constexpr int32_t ARRAY_ROW_STRIDE = 32000;

struct ArrayRow {
  int32_t length;
  RValue* elements;
  int32_t capacity;  // allocated elements (growth is geometric)
};

struct RefArray {
  int32_t count;
  // Row 0's length and elements again (0 and null without rows), beside the
  // count and the owner: a read of a one-dimensional array's element then
  // follows two pointers instead of three. Whatever changes row 0 or the rows
  // calls RefArray_SyncFirstRow.
  int32_t firstLength;
  RValue* firstElements;
  RValue* owner;        // compared by address, never followed
  ArrayRow* rows;
  int32_t rowCount;
  int32_t rowCapacity;      // allocated entries of rows (growth is geometric)
  int32_t visitStamp;   // text-conversion pass that last expanded it
  // Every live array is on one list, so that a collection that finds a word
  // naming an array among the words of a value stack can tell that it is one.
  RefArray* liveNext;
  RefArray* livePrev;
};

// Copies row 0's length and elements into the record's own fields.
inline void RefArray_SyncFirstRow(RefArray* array) {
  const bool any = array->rowCount > 0;
  array->firstLength = any ? array->rows[0].length : 0;
  array->firstElements = any ? array->rows[0].elements : nullptr;
}

// The array access out of range that the interpreter reports next, as the
// run in play left it.
struct ArrayIndexErrorState {
  uint8_t pending = 0;
  int32_t index[2] = {0, 0};   // row, column asked for
  int32_t bounds[2] = {0, 0};  // row count, row length or -1
};
extern ArrayIndexErrorState g_ArrayIndexErrorState;

inline uint8_t& g_ArrayIndexError = g_ArrayIndexErrorState.pending;
inline int32_t (&g_ArrayIndexErrorIndex)[2] = g_ArrayIndexErrorState.index;
inline int32_t (&g_ArrayIndexErrorBounds)[2] = g_ArrayIndexErrorState.bounds;

// Forgets the access error as a fresh run has none (Runner_ResetRunState).
void RefArray_ResetRunState();

// Kinds whose copy (RValue_Copy) is all 16 bytes unchanged: the payload fills
// the whole 8 bytes and no reference is counted.
inline bool RValue_PlainCopyKind(uint32_t kind) {
  return kind == KIND_NUMBER || kind == KIND_BOOL || kind == KIND_INT64 || kind == KIND_OBJECT ||
         kind == KIND_ITERATOR;
}
// Kinds whose release (RValue_Free) does nothing.
inline bool RValue_NothingToRelease(uint32_t kind) {
  return kind != KIND_STRING && kind != KIND_ARRAY && kind != KIND_PTR;
}

// The common array store done inline: a value of a plain-copy kind written at
// index of the array that slot holds, when that array is slot's to write (its
// owner, or owned and held once), the row exists and the element either
// exists holding nothing to release or is the next one within the row's
// capacity. An int32 is stored as its 16 bytes too (the upper half of its
// payload is never read). False, with nothing changed, when the general store
// (RValue_SetIndexed) must run.
inline bool RefArray_TryStorePlain(RValue* slot, const RValue* value, int32_t index) {
  uint32_t kind = value->Kind();
  if (slot->Kind() != KIND_ARRAY || index < 0 || (!RValue_PlainCopyKind(kind) && kind != KIND_INT32)) return false;
  RefArray* array = slot->arr;
  if (array == nullptr || (array->owner != slot && (array->owner == nullptr || array->count != 1))) return false;
  int32_t row = index / ARRAY_ROW_STRIDE;
  int32_t column = index % ARRAY_ROW_STRIDE;
  if (row >= array->rowCount) return false;
  ArrayRow* r = &array->rows[row];
  if (column < r->length) {
    if (!RValue_NothingToRelease(r->elements[column].Kind())) return false;
  } else if (column != r->length || column >= r->capacity) {
    return false;
  } else {
    r->length = column + 1;
    if (row == 0) array->firstLength = column + 1;
  }
  r->elements[column] = *value;
  return true;
}

RefArray* RefArray_Create(RValue* owner);
RefArray* RefArray_Copy(const RefArray* src, RValue* owner);
// Drops the reference that holder has on the array; clears the owner when it
// is holder; at the last reference frees the elements, rows and record.
void RefArray_Release(RefArray* array, RValue* holder);
// Calls visit for every live array, under the list's lock (visit must not
// create or free arrays).
void RefArray_ForEachLive(void (*visit)(RefArray* array, void* context), void* context);
bool RValue_GetIndexed(RValue* result, RValue* slot, int32_t index);
void RValue_SetIndexed(RValue* slot, const RValue* value, int32_t index);
void RValue_ArraySet(RValue* slot, const RValue* value, int32_t index);
RValue* RValue_ArrayElement(RValue* slot, int32_t index);
RValue* RefArray_ElementAt(const RValue* value, int32_t index);

// ---- Conversions and argument getters ----

bool KvGB(RValue* args, int index);
int32_t KvGI32(RValue* args, int index);
uint32_t KvGU32(RValue* args, int index);
int64_t KvGI64(RValue* args, int index);
double KvGR(RValue* args, int index);
float KvGF(RValue* args, int index);
const char* KvGS(RValue* args, int index);
int32_t KvGIntOrPointer(RValue* args, int index);

double RValue_ToReal(RValue* v);
int32_t RValue_ToInt32(RValue* v);
int64_t RValue_ToInt64(RValue* v);
uint64_t RValue_ToPointer(RValue* v);
bool RValue_ToBool(RValue* v);

// The number a text stands for under the script-object model's conversion:
// white space trimmed, empty text 0, decimal, "0x" hex, signed "Infinity",
// anything else NaN.
double Text_ToNumber(const char* text);
// Converts a string or script object to a number for the argument getters.
// The object model replaces it; the standard form converts strings with
// Text_ToNumber and gives NaN for objects.
using ValueToNumberHook = double (*)(RValue* v);
extern ValueToNumberHook g_ValueToNumberHook;
double RValue_StandardToNumber(RValue* v);

// Calls an object's "toString" for the text of a value; the object model sets
// it. It fills result (undefined on entry); the caller releases it. Unset: an
// object contributes no text.
using ObjectToStringHook = void (*)(KvObjectBase* object, RValue* result);
extern ObjectToStringHook g_ObjectToStringHook;

// What values need of the interpreter, which fills it at start-up
// (VM_InstallValueServices in script/interpreter/vm_error.h): the fatal run-time error (the report and
// its consequences) and the name of the built-in being called ("" outside
// one), which the argument getters' messages name; and, for the text of a
// value, the object's pass stamp, so that an object met again in one
// conversion adds no text. Until it is filled a fatal error goes to standard
// error and ends the process with exit code 1.
struct ValueServices {
  void (*fatalError)(const char* message);
  const char* (*currentBuiltinName)();
  uint32_t* (*objectTextStamp)(KvObjectBase* object);
};
void Value_SetServices(const ValueServices& services);
const ValueServices& Value_Services();
// Formats the message (printf-style) and hands it to the fatal-error service.
void Value_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of numbers as a value's text shows them. A real: NaN; an integral
// value within 64 bits without decimals ("-0" is "0"); any other with two
// decimals, rounded to the nearest (an exact half to even), as the C library's
// "%.2f" writes it, infinities ("inf", "-inf") and integral values beyond 64
// bits included. Each writes at most kNumberTextBytes bytes with the
// terminator into out and returns the length.
constexpr size_t kNumberTextBytes = 400;
size_t RValue_RealText(double d, char* out);
size_t RValue_IntegerText(int64_t v, char* out);

void TextBuffer_Append(char** cursor, char** buffer, int32_t* capacity, const char* text);
void RValue_AppendText(char** cursor, char** buffer, int32_t* capacity, RValue* v);
void RValue_Print(tagIConsole* console, const RValue* v);

// ---- Serialisation ----

// Appends the value's file form at the buffer's position. An array met again
// inside itself is written as an empty array.
void RValue_Serialise(const RValue* v, IBuffer* buffer);
// Reads one value into v (which holds nothing). Returns false when the buffer
// is damaged (a count, length or text that the remaining bytes cannot hold,
// or arrays nested absurdly deep); v is then left released and nothing is
// kept. A pointer comes back as a null pointer: an address from a file means
// nothing to this process.
bool RValue_Deserialise(RValue* v, IBuffer* buffer);
