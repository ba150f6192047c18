// Elementary operations on script values: copy, release, strings, kind names
// and hashing.
#include "core/rvalue.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/crt_compat.h"
#include "core/hash.h"
#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "core/utf8.h"

// ---- Strings ----

void RefString::Release() {
  if (--count > 0) return;
  if (text != Inline()) MM_Free(text);
  MM_Free(this);
}

uint32_t RefString_HashText(const RefString* record) {
  const uint32_t hash = CRC32_String(record->text);
  __atomic_store_n(&record->hash, hash, __ATOMIC_RELAXED);
  return hash;
}

bool RefString_IsAsciiText(const RefString* record) {
  const char* text = record->text;
  if (text && record->length > 0) {
    const char* end = text + record->length;
    if (*end != 0 || UTF8_AsciiRunEnd(text, end) != end) return false;
  }
  __atomic_fetch_or(&record->capacityAndMark, REFSTRING_ASCII_MARK, __ATOMIC_RELAXED);
  return true;
}

RefString* RefString_ReleaseRecord(RefString* record) {
  if (record) record->Release();
  return nullptr;
}

namespace {

// A record with no text (text null): the block holds the record only.
RefString* NewEmptyRecord() {
  void* block = MM_Alloc(sizeof(RefString));
  if (!block) MemoryManager_OutOfMemory(sizeof(RefString));
  return ::new (block) RefString();
}

}  // namespace

RefString* RefString_CreateUninitialised(size_t length) {
  size_t bytes = sizeof(RefString) + length + 1;
  if (length >= (size_t)INT32_MAX) MemoryManager_OutOfMemory(bytes);
  // The whole block the request takes: an append fills the rest in place.
  uint32_t block = MemoryManager_BlockSizeFor((uint32_t)bytes);
  void* memory = MM_Alloc(block);
  if (!memory) MemoryManager_OutOfMemory(bytes);
  RefString* record = ::new (memory) RefString();
  record->text = record->Inline();
  record->length = (int32_t)length;
  // The capacity within its 31 bits (a longer block's rest goes unused).
  size_t room = block - sizeof(RefString);
  record->capacityAndMark = (uint32_t)(room < REFSTRING_ASCII_MARK ? room : REFSTRING_ASCII_MARK - 1);
  record->text[length] = '\0';
  return record;
}

RefString* RefString_CreateLength(const char* text, size_t length) {
  if (!text) return NewEmptyRecord();
  RefString* record = RefString_CreateUninitialised(length);
  std::memcpy(record->text, text, length);
  return record;
}

void RefString_Append(RefString* record, const char* text, size_t length) {
  if (length == 0) return;
  size_t used = record->text ? (size_t)record->length : 0;
  bool separate = record->text && record->text != record->Inline();
  size_t held = record->text ? (RefString_Capacity(record) > 0 ? (size_t)RefString_Capacity(record) : used + 1) : 0;
  size_t needed = used + length + 1;
  if (needed > held) {
    size_t from = (record->text && text >= record->text && text < record->text + held) ? (size_t)(text - record->text)
                                                                                      : SIZE_MAX;
    size_t grown = held * 2 > needed ? held * 2 : needed;
    if (grown < 16) grown = 16;
    if (grown > (size_t)INT32_MAX) grown = needed;
    if (separate) {
      record->text = (char*)MM_Grow(record->text, grown, used);
    } else {
      // The text leaves the record's block for one that can grow in place.
      char* block = (char*)MM_Grow(nullptr, grown, 0);
      if (used) std::memcpy(block, record->text, used);
      record->text = block;
    }
    record->capacityAndMark = (uint32_t)grown;
    if (from != SIZE_MAX) text = record->text + from;
  }
  std::memmove(record->text + used, text, length);
  record->length = (int32_t)(used + length);
  record->text[used + length] = '\0';
  // A new text: its hash and whether it is ASCII are worked out again when
  // asked.
  record->hash = 0;
  record->capacityAndMark &= ~REFSTRING_ASCII_MARK;
}

RefString* RefString_Create(const char* text) {
  if (!text) return NewEmptyRecord();
  return RefString_CreateLength(text, std::strlen(text));
}

char* VM_DuplicateString(const char* text) {
  if (!text) return nullptr;
  MemoryManager_PushTag("string copy");
  char* copy = MM_CopyText(text);
  MemoryManager_PopTag();
  return copy;
}

// ---- Copy and release ----

void RValue_Copy(RValue* dest, const RValue* src) {
  dest->kind = src->kind;
  dest->flags = src->flags;
  switch (src->Kind()) {
    case KIND_NUMBER:
    case KIND_BOOL:
    case KIND_INT64:
      dest->v64 = src->v64;
      break;
    case KIND_INT32:
      dest->v32 = src->v32;
      break;
    case KIND_PTR:
    case KIND_OBJECT:
    case KIND_ITERATOR:
      // Pointers fill the whole payload on this platform.
      dest->ptr = src->ptr;
      break;
    case KIND_STRING:
      dest->str = src->str;
      if (dest->str) ++dest->str->count;
      break;
    case KIND_ARRAY:
      dest->arr = src->arr;
      if (dest->arr) {
        ++dest->arr->count;
        if (!dest->arr->owner) dest->arr->owner = dest;
      }
      break;
    default:
      // Kinds without a handled payload: the destination keeps its payload.
      break;
  }
}

void RValue_FreeHeld(RValue* v) {
  switch (v->Kind()) {
    case KIND_STRING:
      v->str = RefString_ReleaseRecord(v->str);
      break;
    case KIND_ARRAY:
      if (v->arr) {
        RefArray_Release(v->arr, v);
        v->arr = nullptr;
      }
      break;
    case KIND_PTR:
      if ((v->flags & FLAG_OWNED) && v->ptr) {
        OwnedObject* object = static_cast<OwnedObject*>(v->ptr);
        v->ptr = nullptr;
        delete object;
      }
      break;
    default:
      break;
  }
}

void RValue_Assign(RValue* dest, const RValue* src) {
  if (dest == src) return;
  // Copy first: the source may live inside what the destination releases.
  RValue copy;
  copy.v64 = 0;
  RValue_Copy(&copy, src);
  RValue_Free(dest);
  dest->v64 = copy.v64;
  dest->flags = copy.flags;
  dest->kind = copy.kind;
  if (dest->Kind() == KIND_ARRAY && dest->arr &&
      (dest->arr->owner == &copy || dest->arr->owner == nullptr)) {
    dest->arr->owner = dest;
  }
}

// ---- Strings in values ----

const char* RValue_GetStringPointer(const RValue* v) {
  if (v->Kind() != KIND_STRING || !v->str) return nullptr;
  return v->str->text;
}

void RValue_SetString(RValue* v, const char* text) {
  // The text may belong to the value being released: copy it first.
  RefString* record = RefString_Create(text);
  RValue_Free(v);
  RValue_SetReleased(v);
  v->str = record;
  v->kind = KIND_STRING;
}

void RValue_InitString(RValue* v, const char* text) {
  v->v64 = 0;
  v->str = RefString_Create(text);
  v->kind = KIND_STRING;
}

// ---- Names and hashing ----

const char* RValue_KindNameOf(uint32_t kind) {
  switch (kind) {
    case KIND_NUMBER: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "ptr";
    case KIND_VEC3: return "vec3";
    case KIND_UNDEFINED: return "undefined";
    case KIND_OBJECT: return "object";
    case KIND_INT32: return "int32";
    case KIND_VEC4: return "vec4";
    case KIND_VEC44: return "vec44";
    case KIND_INT64: return "int64";
    case KIND_ACCESSOR: return "accessor";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    case KIND_ITERATOR: return "iterator";
    default: return "unknown";
  }
}

const char* RValue_KindName(const RValue* v) { return RValue_KindNameOf(v->Kind()); }

int32_t RValue_Hash(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER:
      return Crt_DoubleToInt32(v->val);
    case KIND_STRING:
      if (!v->str) return 0;
      return (int32_t)RefString_Hash(v->str);
    case KIND_ARRAY:
      return v->arr ? (int32_t)(uint32_t)(uintptr_t)v->arr->rows : 0;
    case KIND_UNDEFINED:
      return 0;
    case KIND_UNSET:
      Value_FatalError("HASH argument is unset");
      return (int32_t)(uint32_t)v->v64;
    default:
      return (int32_t)(uint32_t)v->v64;
  }
}

int RValue_PointerText(char* out, size_t size, const void* pointer) {
  // The pointer as the Windows runtime's "%p" writes it: every hex digit of
  // the address, upper case, no prefix.
  return std::snprintf(out, size, "%016llX", (unsigned long long)(uintptr_t)pointer);
}

// ---- Managed allocation of the value code ----

void* Code_Alloc(uint32_t size) {
  return MemoryManager_Alloc(size, "Files/Code/Code_Main", __LINE__, false);
}

void* Code_Realloc(void* block, uint32_t size) {
  return MemoryManager_Realloc(block, size, "Files/Code/Code_Main", __LINE__);
}

void Code_Free(void* block) { MemoryManager_Free(block); }

void VM_Free(void* block) { MemoryManager_Free(block); }
