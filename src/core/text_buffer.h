// Growable text buffers. Both keep a NUL terminator after their length once
// anything has been written; a fresh buffer is all zero. CTextBuilder lives on
// the process heap, CStringBuffer on managed memory.
#pragma once
#include <cstdint>

struct CTextBuilder {
  char* text = nullptr;
  int32_t capacity = 0;  // bytes allocated
  int32_t length = 0;    // bytes used, excluding the terminator

  CTextBuilder() = default;
  CTextBuilder(const CTextBuilder&) = delete;
  CTextBuilder& operator=(const CTextBuilder&) = delete;
  ~CTextBuilder() { Free(); }

  // Releases the text and zeroes the fields.
  void Free();
  // Makes room for n more bytes after the length (plus the terminator) and
  // returns text + length; the caller adds to the length itself.
  char* Reserve(int32_t n);
  // Appends a copy of the text (nothing for null).
  void Append(const char* s);
  // printf-style append.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

struct CStringBuffer {
  char* text = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;

  CStringBuffer() = default;
  CStringBuffer(const CStringBuffer&) = delete;
  CStringBuffer& operator=(const CStringBuffer&) = delete;
  ~CStringBuffer() { Free(); }

  void Free();
  char* Reserve(int32_t n);
  void Append(const char* s);
};
