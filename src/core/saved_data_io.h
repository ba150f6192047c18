// The values of a saved game in a buffer: typed writes, each value a script
// real converted by the buffer type, and typed reads of the saved data (outside
// input) that stop at the first failure and keep its reason. A count is
// checked against the bytes that remain before anything is made for it.
#pragma once
#include <cstdint>
#include <string>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"

namespace savedata {

inline void PutNumber(IBuffer* buffer, int32_t type, double v) {
  RValue value = RValue_MakeReal(v);
  buffer->Write(type, &value);
}
inline void PutS32(IBuffer* buffer, int32_t v) { PutNumber(buffer, BUFFER_S32, v); }
inline void PutU32(IBuffer* buffer, uint32_t v) { PutNumber(buffer, BUFFER_U32, v); }
inline void PutF32(IBuffer* buffer, float v) { PutNumber(buffer, BUFFER_F32, v); }

}  // namespace savedata

struct CheckedBufferReader {
  IBuffer* buffer;
  std::string fault;

  bool ok() const { return fault.empty(); }
  bool Fail(const std::string& why) {
    if (fault.empty()) fault = why;
    return false;
  }
  int64_t Remaining() const {
    int64_t left = (int64_t)buffer->usedSize - buffer->position;
    return left > 0 ? left : 0;
  }

  double Number(int32_t type, const char* what) {
    if (!ok()) return 0.0;
    // A grow buffer holds more bytes than were written: none past those is
    // part of the save.
    if ((int64_t)buffer->position + Buffer_SizeOfType(type) > (int64_t)buffer->usedSize) {
      Fail(std::string("the file ends inside ") + what);
      return 0.0;
    }
    RValue value = RValue_MakeUndefined();
    double d = 0.0;
    if (buffer->Read(type, &value) != BUFFER_OK || value.Kind() != KIND_NUMBER)
      Fail(std::string("the file ends inside ") + what);
    else
      d = value.val;
    RValue_Free(&value);
    return d;
  }
  int32_t S32(const char* what) { return (int32_t)Number(BUFFER_S32, what); }
  // An unsigned word kept as its 32 bits.
  uint32_t U32(const char* what) { return (uint32_t)(int64_t)Number(BUFFER_U32, what); }
  float F32(const char* what) { return (float)Number(BUFFER_F32, what); }
  double F64(const char* what) { return Number(BUFFER_F64, what); }
  uint8_t Flag(const char* what) { return S32(what) != 0 ? 1 : 0; }

  // A text that ends with its terminator inside the written bytes.
  std::string Text(const char* what) {
    if (!ok()) return {};
    char* text = buffer->ReadString();
    bool terminated = text != nullptr && buffer->position <= buffer->usedSize;
    std::string out = text != nullptr ? text : "";
    MM_Free(text);
    if (!terminated) Fail(std::string("the file ends inside ") + what);
    return out;
  }

  // A count of records of at least `recordBytes` each that the rest of the
  // file can hold.
  int32_t Count(const char* what, int64_t recordBytes) {
    int32_t n = S32(what);
    if (!ok()) return 0;
    if (n < 0 || (int64_t)n * recordBytes > Remaining()) {
      Fail(std::string("the ") + what + " " + std::to_string(n) + " does not fit the file");
      return 0;
    }
    return n;
  }

  // Passes over `values` four-byte numbers.
  void Skip(int32_t values, const char* what) {
    for (int32_t i = 0; i < values && ok(); ++i) Number(BUFFER_S32, what);
  }
};
