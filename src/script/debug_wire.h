// The debugger's wire encoding: little-endian fields with no gaps, written
// into a reply buffer and read from a request packet. Texts carry their
// length + 1 and a terminating zero; byte blocks are padded with zeros to a
// multiple of 4. The reader never reads past the packet: a field that does
// not fit (or a text whose length runs past the end) fails the reader, and
// every later read fails too.
#pragma once
#include <cstdint>
#include <string>

struct IBuffer;

// The word that opens every debugger packet, requests and replies alike
// (the bytes "DBUG" in order on the wire), and the kind word that follows it
// in a request.
constexpr uint32_t kDebugPacketMarker = 0x47554244u;
constexpr uint32_t kDebugRequestKind = 44;
constexpr int32_t kDebugRequestHeaderSize = 16;
constexpr int32_t kDebugReplyHeaderSize = 12;

class DebugWriter {
 public:
  // Writes at the buffer's position, growing it (doubling) as needed.
  explicit DebugWriter(IBuffer* buffer) : buffer_(buffer) {}

  void U8(uint8_t v) { Raw(&v, 1); }
  void U32(uint32_t v);
  void I32(int32_t v) { U32((uint32_t)v); }
  void U64(uint64_t v);
  void F32(float v);
  void F64(double v);
  // uint32 length + 1, the bytes, a zero; null is sent as "<null>".
  void String(const char* text);
  void String(const char* text, uint32_t length);
  // uint32 n, the n bytes, zeros to a multiple of 4.
  void Bytes(const void* data, uint32_t n);
  // Raw bytes, no length.
  void Raw(const void* data, uint32_t n);

  // The write position (bytes from the start of the buffer).
  int32_t Position() const;
  // Overwrites the uint32 at `at` without moving the position.
  void PatchU32(int32_t at, uint32_t v);
  // A count written as 0 now and patched later: its position.
  int32_t Placeholder() {
    const int32_t at = Position();
    U32(0);
    return at;
  }

  // The reply header: marker, 0 (the total, patched by Finish) and command.
  void BeginReply(uint32_t command);
  // Patches the total length; returns it.
  int32_t Finish();
  // False once a write could not be stored (the buffer refused to grow).
  bool ok() const { return ok_; }
  IBuffer* buffer() const { return buffer_; }

 private:
  void Reserve(int64_t extra);
  IBuffer* buffer_;
  int32_t start_ = 0;
  bool ok_ = true;
};

class DebugReader {
 public:
  DebugReader(const uint8_t* bytes, int32_t size) : at_(bytes), end_(bytes + (size > 0 ? size : 0)) {}

  bool U32(uint32_t* out);
  bool I32(int32_t* out);
  bool U64(uint64_t* out);
  bool F64(double* out);
  // A text of length n (n counting its terminating zero, as sent); the text
  // stops at the first zero inside it. A length of 0 gives the empty text.
  bool String(std::string* out);
  // n raw bytes; out points into the packet.
  bool Bytes(uint32_t n, const uint8_t** out);
  bool Skip(uint32_t n);
  // Bytes left to read.
  uint32_t Remaining() const { return ok_ ? (uint32_t)(end_ - at_) : 0; }
  // A count read from the packet is only believable when every element
  // could be at least `minElementSize` bytes of what is left.
  bool CountFits(uint32_t count, uint32_t minElementSize) const {
    return ok_ && (uint64_t)count * minElementSize <= (uint64_t)(end_ - at_);
  }
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

 private:
  bool Take(uint32_t n, const uint8_t** out);
  const uint8_t* at_;
  const uint8_t* end_;
  bool ok_ = true;
};
