// Binary buffers: a block of bytes with a size, an alignment, a kind that
// decides what happens at the end (fail, grow, wrap), a read/write position
// and typed reads and writes of script values; and the table of buffers by id.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/rvalue.h"

enum : int32_t {
  BUFFER_FIXED = 0,
  BUFFER_GROW = 1,
  BUFFER_WRAP = 2,
  BUFFER_FAST = 3,
  BUFFER_VBUFFER = 4,
};

// The largest size in bytes a buffer may take (its storage adds the
// alignment, up to 1024 bytes, and stays within 32 bits).
constexpr int32_t BUFFER_MAX_SIZE = INT32_MAX - 1024;

// Buffer data types.
enum : int32_t {
  BUFFER_U8 = 1,
  BUFFER_S8 = 2,
  BUFFER_U16 = 3,
  BUFFER_S16 = 4,
  BUFFER_U32 = 5,
  BUFFER_S32 = 6,
  BUFFER_F16 = 7,
  BUFFER_F32 = 8,
  BUFFER_F64 = 9,
  BUFFER_BOOL = 10,
  BUFFER_STRING = 11,
  BUFFER_U64 = 12,
  BUFFER_TEXT = 13,
};

// Status codes of the typed operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_BAD_TYPE = -1;  // also a read past the end
constexpr int32_t BUFFER_NO_ROOM = -2;
constexpr int32_t BUFFER_FAST_TYPE = -4;  // a fast buffer takes buffer_u8 only
// The value a read past the end delivers.
constexpr double BUFFER_READ_PAST_END = -3.0;

// Bytes of a data type: 1, 2, 4 or 8; 0 for texts and unknown types.
int32_t Buffer_SizeOfType(int32_t type);

struct IBuffer {
  uint8_t* storage = nullptr;  // the allocated block, or memory supplied by the creator
  int32_t storageSize = 0;     // size + alignment
  uint8_t* data = nullptr;     // storage rounded up to the alignment: byte 0
  int32_t size = 0;
  int32_t alignment = 1;       // a power of two, 1 to 512
  int32_t kind = BUFFER_GROW;
  int32_t position = 0;
  int32_t usedSize = 0;        // end of the data written so far, never above size
  int32_t phase = 0;           // the alignment grid is position + phase
  int32_t inUseCount = 0;
  RValue scratch;              // carries texts through WriteString/ReadString
  bool ownsStorage = true;

  // The empty form: no storage, size 0, alignment 1, kind grow.
  IBuffer();
  // size bytes, zeroed; the used size starts equal to the size.
  IBuffer(int32_t size, int32_t kind, int32_t alignment);
  // Over supplied memory (not re-aligned); `owns`: freed (MM_Free) with the buffer.
  IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;
  virtual ~IBuffer();

  // Typed write of one value at the aligned position: 0, -1 (type refused),
  // -2 (no room).
  virtual int32_t Write(int32_t type, RValue* value);
  // Typed read into out (released first): 0, or -1 with out = -3 past the end
  // (-1 with out = 0 for a refused type).
  virtual int32_t Read(int32_t type, RValue* out);
  // base 0 from the start, 1 relative, 2 from the end; returns the position.
  virtual int32_t Seek(int32_t base, int32_t offset);
  // Reads without moving the position; out becomes 0 when nothing is read.
  virtual void Peek(int32_t offset, int32_t type, RValue* out);
  // Writes without moving the position and without growing.
  virtual void Poke(int32_t offset, int32_t type, RValue* value);
  // Whole-region operations: a negative count means the whole buffer.
  // Digests as lower-case hexadecimal text into out (nothing for an empty
  // buffer); a wrap buffer lets the region run on round its end.
  virtual void MD5(RValue* out, int32_t offset, int32_t count);
  virtual void SHA1(RValue* out, int32_t offset, int32_t count);
  virtual void Base64Encode(RValue* out, int32_t offset, int32_t count);
  // Decodes Base64 text into the buffer at destOffset (count -1: all the
  // decoded bytes). 0 for a null text, else 1.
  virtual int32_t Base64Decode(const char* text, int32_t destOffset, int32_t count);
  // Writes the region as a whole file of the save area; true when written.
  virtual bool Save(const char* fileName, int32_t offset, int32_t count);
  // Reads a file (save area first, then the game's own files) and writes the
  // region [sourceOffset, sourceOffset + sourceCount) of it at destOffset.
  // 0 for a name that is an address or a file found nowhere, else 1.
  virtual int32_t Load(const char* fileName, int32_t sourceOffset, int32_t sourceCount, int32_t destOffset);
  // New storage of newSize bytes holding the old contents (the rest zeroed).
  // Refused (false, nothing changes) while another part holds the storage
  // (inUseCount above 0).
  virtual bool Resize(int32_t newSize);
  // Copies a region into another buffer; returns the destination offset
  // after the copy or -1.
  virtual int32_t Copy(int32_t offset, int32_t count, IBuffer* dest, int32_t destOffset);
  // Fills a region with a value and padding (see buffer.cpp); stride 0 or
  // less: values sit on the alignment grid.
  virtual void Fill(int32_t offset, int32_t count, int32_t type, RValue* value, int32_t stride, bool zeroPadding);

  // A managed copy of a region (clamped to the buffer) and its size; null for
  // an empty buffer or region.
  uint8_t* CopyOut(int32_t offset, int32_t count, int32_t* outSize);
  // Copies count bytes (negative: all) of data from sourceOffset into the
  // buffer at destOffset, growing a grow (or empty) buffer and wrapping a
  // wrap buffer. 0 for null data, else 1.
  int32_t CopyIn(const void* bytes, int32_t length, int32_t sourceOffset, int32_t count, int32_t destOffset);

  // Raw fwrite/fread of size x count bytes at the position (no alignment);
  // return the bytes moved.
  int32_t WriteBytes(const void* bytes, size_t elementSize, size_t count);
  int32_t ReadBytes(void* bytes, size_t elementSize, size_t count);
  // Writes a text with its NUL (type 11); a null text is written as "\x04".
  int32_t WriteString(const char* text);
  // A new managed copy of the text read, or null.
  char* ReadString();
  int32_t WriteU64(uint32_t low, uint32_t high);

  uint8_t* GetData() const { return data; }
  int32_t GetUsedSize() const { return usedSize; }

 protected:
  // Feeds the bytes of a digest region piece by piece.
  template <typename Feed>
  void ForEachDigestPiece(int32_t offset, int32_t count, Feed feed);
  void AlignPosition();
  void AdvanceWrapped();
  void RaiseUsedSize(int64_t end);
};

struct Buffer_Standard : IBuffer {
  using IBuffer::IBuffer;
  ~Buffer_Standard() override;
};

// A byte stream: buffer_u8 only, no alignment, growth, wrap or used-size
// bookkeeping.
struct Buffer_Fast : IBuffer {
  using IBuffer::IBuffer;
  ~Buffer_Fast() override;
  int32_t Write(int32_t type, RValue* value) override;
  int32_t Read(int32_t type, RValue* out) override;
  void Peek(int32_t offset, int32_t type, RValue* out) override;
  void Poke(int32_t offset, int32_t type, RValue* value) override;
};

// Copies count bytes (negative: all) from source + sourceOffset into the
// buffer at destOffset, growing, wrapping or clipping as asked. Returns the
// destination offset after the copy, or -1.
int32_t Buffer_CopyFromMemory(IBuffer* dest, const void* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t count, int32_t destOffset, bool growAllowed, bool destWraps,
                              bool sourceWraps);

// The same copy rules between two plain memory blocks, without growing.
int32_t Buffer_CopyMemoryWrapped(uint8_t* dest, int32_t destLength, const void* source, int32_t sourceLength,
                                 int32_t sourceOffset, int32_t count, int32_t destOffset, bool destWraps,
                                 bool sourceWraps);

// ---- The table of buffers ----

// A new buffer of that kind in the lowest free slot (a fast buffer for kind
// 3); its id. A kind outside 0..4 is a fatal error and gives -1.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// Puts a buffer made elsewhere into the lowest free slot; its id.
int32_t Buffer_Adopt(IBuffer* buffer);

// A fixed buffer of alignment 1 over caller memory in the lowest free slot;
// returns its id.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns);
// The buffer of an id, or null.
IBuffer* Buffer_Get(int32_t id);
// Deletes the buffer of an id and empties its slot.
void Buffer_Free(int32_t id);
// The number of slots of the table (tests).
int32_t Buffer_TableCapacity();
// Deletes every buffer the run left in the table and the table itself, as a
// fresh run has none (Runner_ResetRunState).
void Buffer_ResetRunState();
