// CStream: a growable little-endian memory stream, and the compressed block
// (a 32-bit length followed by zlib data) that ZCompressStream writes and
// ZDecompressStream reads.
//
// Only the low 32 bits of size and position take part in the arithmetic.
// Reads never go outside the data: at or past the end (or before the start)
// they return 0, false or null without moving.
#pragma once
#include <cstdint>

class CStream {
 public:
  bool m_borrowed = false;  // the data belongs to someone else
  int64_t m_size = 0;       // valid bytes; for a written stream, its capacity
  int64_t m_position = 0;
  uint8_t* m_data = nullptr;

  explicit CStream(int32_t initialSize = 0);
  ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Uses the caller's block (the borrowed flag is not changed).
  void Attach(void* data, int32_t size);

  uint8_t* GetMemory() const { return m_data; }
  int32_t GetSize() const { return (int32_t)m_size; }
  int32_t GetPosition() const { return (int32_t)m_position; }
  void SetPosition(int32_t n) { m_position = n; }
  // Origin 0: from the start; 1: relative; 2: from size. No clamping.
  int32_t Seek(int32_t offset, int32_t origin);

  int32_t ReadBuffer(void* destination, int32_t n);
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadReal();
  bool ReadBoolean();
  // Stores a new managed text (null for length 0) and returns the bytes read.
  int32_t ReadString(char** out);
  char* ReadNewString();
  // A new stream holding a copy of the next length-prefixed block.
  CStream* ReadStream();

  int32_t WriteBuffer(const void* bytes, int32_t n);
  void WriteInteger(int32_t value);
  void WriteInt64(int64_t value);
  void WriteReal(double value);
  void WriteBoolean(uint8_t flag);
  void WriteString(const char* text);
  int32_t CopyFrom(CStream* source, int64_t n, bool borrow);

  // The bytes before the position as upper-case hexadecimal text.
  int32_t ToHexString(char** out);
  // Replaces the content with the bytes of the pairs of hexadecimal digits
  // in the text (pairs that are not two digits are skipped).
  void FromHexString(const char* text);

  // Reads a whole file from the save area, else from the game folder, from
  // `offset` on. Nothing found (or an offset past the end): the stream is empty.
  void LoadFromFile(const char* name, int32_t offset);

 private:
  // Makes room for n bytes at the position; false when it cannot.
  bool Reserve(int32_t n);
  int32_t Remaining() const;
  void FreeData();
};

// Appends a compressed block of the whole source to `destination` at its
// position; the source's position is kept.
void ZCompressStream(CStream* destination, CStream* source);
// Inflates the compressed block at the source's position into a new stream
// (position 0); null on corrupt, truncated or dictionary-requiring data. A
// block of length 0 gives an empty stream.
CStream* ZDecompressStream(CStream* source);
