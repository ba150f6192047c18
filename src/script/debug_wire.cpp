/*
 * Turns values into the debugger's byte order and back. Every write except a patch ends in Raw,
 * which makes room, copies and moves the position; every read ends in Take, which does the one
 * bounds check. Both sides keep a flag that stays false after the first failure, so a caller can
 * do a run of calls and test ok() once. A reply is made by BeginReply, then its fields, then
 * Finish.
 */
#include "script/debug_wire.h"

#include <cstring>

#include "core/buffer.h"

namespace {
void PutU32(uint8_t* at, uint32_t v) {
  at[0] = (uint8_t)v;
  at[1] = (uint8_t)(v >> 8);
  at[2] = (uint8_t)(v >> 16);
  at[3] = (uint8_t)(v >> 24);
}
uint32_t GetU32(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}
}  // namespace

// With size 4096, position 4090 and 10 bytes to add, need is 4100 and the buffer grows to 8192.
// Once doubling would pass INT32_MAX / 2 only the exact need is asked for, and a need beyond that
// limit fails the writer. The sums are 64-bit so that they cannot wrap before the test.
void DebugWriter::Reserve(int64_t extra) {
  const int64_t need = (int64_t)buffer_->position + extra;
  if (need <= buffer_->size) return;
  int64_t grown = buffer_->size > 0 ? (int64_t)buffer_->size * 2 : 4096;
  if (grown < need) grown = need;
  if (grown > INT32_MAX / 2) grown = need;
  if (need > INT32_MAX / 2 || !buffer_->Resize((int32_t)grown)) ok_ = false;
}

void DebugWriter::Raw(const void* data, uint32_t n) {
  if (n == 0 || !ok_) return;
  Reserve(n);
  if (!ok_) return;
  std::memcpy(buffer_->data + buffer_->position, data, n);
  buffer_->position += (int32_t)n;
  // usedSize only ever rises, so writing at an earlier position does not cut off what follows.
  if (buffer_->position > buffer_->usedSize) buffer_->usedSize = buffer_->position;
}

void DebugWriter::U32(uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  Raw(b, 4);
}

void DebugWriter::U64(uint64_t v) {
  U32((uint32_t)v);
  U32((uint32_t)(v >> 32));
}

void DebugWriter::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(bits);
}

void DebugWriter::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  U64(bits);
}

void DebugWriter::String(const char* text) {
  if (text == nullptr) text = "<null>";
  String(text, (uint32_t)std::strlen(text));
}

void DebugWriter::String(const char* text, uint32_t length) {
  U32(length + 1);
  Raw(text, length);
  U8(0);
}

void DebugWriter::Bytes(const void* data, uint32_t n) {
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  U32(n);
  Raw(data, n);
  // For n = 5 this adds (4 - 1) & 3 = 3 zeros; for n = 8 the outer mask turns 4 into 0.
  Raw(kZeros, (4 - (n & 3)) & 3);
}

int32_t DebugWriter::Position() const { return buffer_->position; }

void DebugWriter::PatchU32(int32_t at, uint32_t v) {
  // Only bytes already written can be patched.
  if (!ok_ || at < 0 || (int64_t)at + 4 > buffer_->usedSize) return;
  PutU32(buffer_->data + at, v);
}

void DebugWriter::BeginReply(uint32_t command) {
  // The start is remembered because a reply need not begin at offset 0 of the buffer.
  start_ = Position();
  U32(kDebugPacketMarker);
  U32(0);
  U32(command);
}

int32_t DebugWriter::Finish() {
  // The total counts the 12 header bytes too: a reply with one U32 field gives 16.
  const int32_t total = Position() - start_;
  PatchU32(start_ + 4, (uint32_t)total);
  return total;
}

bool DebugReader::Take(uint32_t n, const uint8_t** out) {
  // Compares n with what is left instead of forming at_ + n, which a huge n could push out of
  // range.
  if (!ok_ || (uint64_t)n > (uint64_t)(end_ - at_)) {
    ok_ = false;
    return false;
  }
  if (out) *out = at_;
  at_ += n;
  return true;
}

bool DebugReader::U32(uint32_t* out) {
  const uint8_t* p;
  if (!Take(4, &p)) return false;
  *out = GetU32(p);
  return true;
}

bool DebugReader::I32(int32_t* out) {
  uint32_t v;
  if (!U32(&v)) return false;
  *out = (int32_t)v;
  return true;
}

bool DebugReader::U64(uint64_t* out) {
  const uint8_t* p;
  if (!Take(8, &p)) return false;
  *out = (uint64_t)GetU32(p) | (uint64_t)GetU32(p + 4) << 32;
  return true;
}

bool DebugReader::F64(double* out) {
  uint64_t bits;
  if (!U64(&bits)) return false;
  std::memcpy(out, &bits, 8);
  return true;
}

bool DebugReader::String(std::string* out) {
  uint32_t n;
  const uint8_t* p;
  if (!U32(&n) || !Take(n, &p)) return false;
  // The reader moves past all n bytes even when the text ends sooner: "ab", 0, "c" with n = 4
  // gives "ab". Without a zero all n bytes are the text.
  const void* zero = n ? std::memchr(p, 0, n) : nullptr;
  out->assign((const char*)p, zero ? (const uint8_t*)zero - p : n);
  return true;
}

bool DebugReader::Bytes(uint32_t n, const uint8_t** out) { return Take(n, out); }

bool DebugReader::Skip(uint32_t n) { return Take(n, nullptr); }
