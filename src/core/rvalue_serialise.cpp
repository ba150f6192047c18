// The file form of one value, written and read through a buffer's typed
// operations (game save and load).
#include <cstdint>

#include "core/memory_manager.h"
#include "core/array_reading.h"
#include "core/rvalue.h"
#include "core/buffer.h"

namespace {

// Arrays nested deeper than this are not read back: only a damaged or hostile
// buffer holds them, and reading them would exhaust the stack.
constexpr int32_t kMaxNesting = 1000;

// Bytes of the smallest serialised value: its kind word.
constexpr int64_t kMinValueBytes = 4;

struct OpenArray {
  const RefArray* array;
  const OpenArray* up;
};

void WriteS32(IBuffer* buffer, int32_t value) {
  RValue v = RValue_MakeInt32(value);
  buffer->Write(BUFFER_S32, &v);
}

void WriteU64(IBuffer* buffer, uint64_t value) { buffer->WriteU64((uint32_t)value, (uint32_t)(value >> 32)); }

void Serialise(const RValue* v, IBuffer* buffer, const OpenArray* path) {
  uint32_t kind = v->kind;
  WriteS32(buffer, (int32_t)kind);
  switch (kind) {
    case KIND_NUMBER:
    case KIND_BOOL: {
      RValue number = RValue_MakeReal(v->val);
      buffer->Write(BUFFER_F64, &number);
      break;
    }
    case KIND_STRING:
      buffer->WriteString(RValue_GetStringPointer(v));
      break;
    case KIND_ARRAY: {
      const RefArray* array = v->arr;
      // An array that holds itself is written as empty where it recurs.
      for (const OpenArray* p = path; p && array; p = p->up) {
        if (p->array == array) array = nullptr;
      }
      if (!array) {
        WriteS32(buffer, 0);
        break;
      }
      OpenArray open{array, path};
      WriteS32(buffer, array->rowCount);
      for (int32_t r = 0; r < array->rowCount; ++r) {
        const ArrayRow& row = array->rows[r];
        WriteS32(buffer, row.length);
        for (int32_t c = 0; c < row.length; ++c) Serialise(&row.elements[c], buffer, &open);
      }
      break;
    }
    case KIND_PTR:
      WriteU64(buffer, (uint64_t)(uintptr_t)v->ptr);
      break;
    case KIND_INT32:
      WriteS32(buffer, v->v32);
      break;
    case KIND_INT64:
      WriteU64(buffer, (uint64_t)v->v64);
      break;
    default:
      break;
  }
}

// Reads with a budget: the bytes that remain in the buffer when reading
// starts. Every count is checked against it before anything is allocated.
struct Reader {
  IBuffer* buffer;
  int64_t budget;

  bool Take(int64_t bytes) {
    if (bytes > budget) return false;
    budget -= bytes;
    return true;
  }

  bool ReadNumber(int32_t type, RValue* out) {
    if (!Take(Buffer_SizeOfType(type))) return false;
    RValue_SetReleased(out);
    return buffer->Read(type, out) == BUFFER_OK;
  }

  bool ReadS32(int32_t* out) {
    RValue v = RValue_MakeUndefined();
    if (!ReadNumber(BUFFER_S32, &v)) return false;
    *out = (int32_t)v.val;
    return true;
  }

  bool ReadU64(uint64_t* out) {
    RValue v = RValue_MakeUndefined();
    if (!ReadNumber(BUFFER_U64, &v)) return false;
    *out = (uint64_t)v.v64;
    return true;
  }
};

bool Deserialise(RValue* v, Reader& reader, int32_t depth) {
  v->v64 = 0;
  int32_t word;
  if (!reader.ReadS32(&word)) return false;
  v->kind = (uint32_t)word;
  switch (v->kind) {
    case KIND_NUMBER:
    case KIND_BOOL: {
      RValue number = RValue_MakeUndefined();
      if (!reader.ReadNumber(BUFFER_F64, &number)) return false;
      v->val = number.val;
      return true;
    }
    case KIND_STRING: {
      // The kind is not a string until the text is read: a failure leaves
      // nothing to release.
      v->kind = KIND_UNDEFINED;
      IBuffer* buffer = reader.buffer;
      RValue text = RValue_MakeUndefined();
      if (buffer->Read(BUFFER_STRING, &text) != BUFFER_OK) return false;
      // A text must end with its NUL inside the written bytes.
      bool terminated = buffer->position <= buffer->usedSize;
      int64_t bytes = (text.str ? text.str->length : 0) + 1;
      if (!terminated || !reader.Take(bytes)) {
        RValue_Release(&text);
        return false;
      }
      RValue_SetString(v, RValue_GetStringPointer(&text));
      RValue_Release(&text);
      return true;
    }
    case KIND_ARRAY: {
      v->arr = nullptr;
      if (depth >= kMaxNesting) return false;
      int32_t rowCount;
      if (!reader.ReadS32(&rowCount)) return false;
      // Each row needs at least its length word.
      if (rowCount < 0 || (int64_t)rowCount * 4 > reader.budget) return false;
      RefArray* array = RefArray_Create(v);
      v->arr = array;
      if (rowCount == 0) return true;
      return RefArray_ReadRows(
          array, rowCount, kMinValueBytes, [&](int32_t* out) { return reader.ReadS32(out); },
          [&] { return reader.budget; },
          [&](RValue* element) { return Deserialise(element, reader, depth + 1); });
    }
    case KIND_PTR: {
      uint64_t address;
      if (!reader.ReadU64(&address)) return false;
      // An address from a file points at nothing in this process: the value
      // comes back as a null pointer.
      v->ptr = nullptr;
      return true;
    }
    case KIND_INT32: {
      int32_t value;
      if (!reader.ReadS32(&value)) return false;
      v->v32 = value;
      return true;
    }
    case KIND_INT64: {
      uint64_t value;
      if (!reader.ReadU64(&value)) return false;
      v->v64 = (int64_t)value;
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

void RValue_Serialise(const RValue* v, IBuffer* buffer) {
  if (!v || !buffer) return;
  Serialise(v, buffer, nullptr);
}

bool RValue_Deserialise(RValue* v, IBuffer* buffer) {
  if (!buffer) {
    RValue_SetReleased(v);
    return false;
  }
  int64_t remaining = (int64_t)buffer->usedSize - buffer->position;
  Reader reader{buffer, remaining > 0 ? remaining : 0};
  if (Deserialise(v, reader, 0)) return true;
  RValue_Release(v);
  return false;
}
