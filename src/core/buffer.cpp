// Binary buffers and the buffer table.
#include "core/buffer.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/digest.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"

namespace {

// Held in 64 bits, as are the sums compared with it, so a position plus a count cannot overflow
// before the limit is checked.
constexpr int64_t kMaxBufferSize = BUFFER_MAX_SIZE;

// Rounds up to a power of two, which the mask in AlignPointer depends on. Only the low nine bits
// of the request count: 12 gives 16, 511 gives 512, and both 0 and 512 give 1.
int32_t NormaliseAlignment(int32_t requested) {
  int32_t wanted = requested & 511;
  int32_t alignment = 1;
  while (alignment < wanted) alignment <<= 1;
  return alignment;
}

// Moves the pointer up by at most alignment - 1 bytes, which is why the storage is made alignment
// bytes longer than the buffer. With alignment 16, an address ending in 0x09 moves to the one
// ending in 0x10.
uint8_t* AlignPointer(uint8_t* p, int32_t alignment) {
  uintptr_t address = (uintptr_t)p;
  return (uint8_t*)((address + (uintptr_t)alignment - 1) & ~((uintptr_t)alignment - 1));
}

// Shifting instead of copying memory keeps the stored order the same on any host: 0x1234 in two
// bytes is stored as 34 12.
void StoreLittleEndian(uint8_t* out, uint64_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out[i] = (uint8_t)(value >> (8 * i));
}

uint64_t LoadLittleEndian(const uint8_t* in, int32_t bytes) {
  uint64_t value = 0;
  for (int32_t i = 0; i < bytes; ++i) value |= (uint64_t)in[i] << (8 * i);
  return value;
}

// The bytes a numeric type stores for a value; false for a refused type.
// A u32 is read as the bit pattern it is (0xFFFFFFFF stays that) by every
// writer; the other integer types through the signed getter.
bool NumberBytes(int32_t type, RValue* value, uint8_t out[8]) {
  // Integers keep their low bytes, so 300 written as a u8 stores 44 and -1 stores 255. BUFFER_F16
  // has a size but no case here, so it is refused like an unknown type.
  switch (type) {
    case BUFFER_U8:
    case BUFFER_S8: StoreLittleEndian(out, (uint32_t)KvGI32(value, 0), 1); return true;
    case BUFFER_U16:
    case BUFFER_S16: StoreLittleEndian(out, (uint32_t)KvGI32(value, 0), 2); return true;
    case BUFFER_U32:
      StoreLittleEndian(out, KvGU32(value, 0), 4);
      return true;
    case BUFFER_S32: StoreLittleEndian(out, (uint32_t)KvGI32(value, 0), 4); return true;
    case BUFFER_F32: {
      float f = KvGF(value, 0);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      StoreLittleEndian(out, bits, 4);
      return true;
    }
    case BUFFER_F64: {
      double d = KvGR(value, 0);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      StoreLittleEndian(out, bits, 8);
      return true;
    }
    case BUFFER_BOOL: out[0] = KvGB(value, 0) ? 1 : 0; return true;
    case BUFFER_U64: StoreLittleEndian(out, (uint64_t)KvGI64(value, 0), 8); return true;
    default: return false;
  }
}

// The value of a numeric type's bytes.
RValue NumberValue(int32_t type, const uint8_t* in) {
  // The bytes are gathered unsigned; the casts below then give them their sign. The byte 0xFF is
  // 255 as a u8 and -1 as an s8.
  uint64_t raw = LoadLittleEndian(in, Buffer_SizeOfType(type));
  switch (type) {
    case BUFFER_U8: return RValue_MakeReal((double)(uint8_t)raw);
    case BUFFER_S8: return RValue_MakeReal((double)(int8_t)(uint8_t)raw);
    case BUFFER_U16: return RValue_MakeReal((double)(uint16_t)raw);
    case BUFFER_S16: return RValue_MakeReal((double)(int16_t)(uint16_t)raw);
    case BUFFER_U32: return RValue_MakeReal((double)(uint32_t)raw);
    case BUFFER_S32: return RValue_MakeReal((double)(int32_t)(uint32_t)raw);
    case BUFFER_F32: {
      uint32_t bits = (uint32_t)raw;
      float f;
      std::memcpy(&f, &bits, 4);
      return RValue_MakeReal((double)f);
    }
    case BUFFER_F64: {
      double d;
      std::memcpy(&d, &raw, 8);
      return RValue_MakeReal(d);
    }
    // The byte is given back as it is, so a byte of 2 put there by another write reads as 2,
    // although NumberBytes stores just 0 or 1.
    case BUFFER_BOOL: return RValue_MakeReal((double)(uint8_t)raw);
    // Answered as a 64-bit integer because a double cannot hold every value above 2^53; with the
    // top bit set it comes out negative.
    case BUFFER_U64: return RValue_MakeInt64((int64_t)raw);
    default: return RValue_MakeReal(0.0);
  }
}

// Brings an offset into [0, size) for a size above 0.
int64_t WrapOffset(int64_t offset, int64_t size) {
  // The remainder in C++ takes the sign of the offset, so a negative one needs size added: -3 in a
  // size of 10 gives -3, then 7.
  int64_t wrapped = offset % size;
  return wrapped < 0 ? wrapped + size : wrapped;
}

// The bytes a value of a type is stored as (poke and fill rules): numbers in
// `number`, texts in place (with their NUL for type 11). False for a refused
// type or a value without text.
bool ValueBytes(int32_t type, RValue* value, uint8_t number[8], const uint8_t** bytes, int64_t* count) {
  // The answered pointer leads into the value's text or into the caller's number array, so it must
  // be used while both still stand.
  if (type == BUFFER_STRING || type == BUFFER_TEXT) {
    const char* text = KvGS(value, 0);
    if (!text) return false;
    *bytes = (const uint8_t*)text;
    *count = (int64_t)std::strlen(text) + (type == BUFFER_STRING ? 1 : 0);
    return true;
  }
  if (!NumberBytes(type, value, number)) return false;
  *bytes = number;
  *count = Buffer_SizeOfType(type);
  return true;
}

// A region of a buffer after the clamping rule: offset in [0, size - 1],
// count cut to what follows it; a negative count means the whole buffer.
void ClampRegion(int32_t size, int64_t* offset, int64_t* count) {
  // The upper limit is applied before the lower one, so a size of 0 ends with offset 0 and count
  // 0. In a size of 10, offset 12 with count 5 becomes the last byte alone: offset 9, count 1.
  if (*count < 0) *count = size;
  if (*offset > size - 1) *offset = size - 1;
  if (*offset < 0) *offset = 0;
  if (*count > size - *offset) *count = size - *offset;
}

void HexText(RValue* out, const char* text) {
  RValue_Release(out);
  RValue_SetString(out, text);
}

// The buffer table of the run in play: the buffers by id, a null entry a
// free slot.
struct BufferTable {
  // An id is a position in this array, so growing the table must keep the entries where they are.
  IBuffer** buffers = nullptr;
  int32_t capacity = 0;  // slots of the table
};
BufferTable s_BufferTable;

// These two names refer to the fields of s_BufferTable, so resetting that struct resets them as
// well.
IBuffer**& s_Buffers = s_BufferTable.buffers;
int32_t& s_BufferCapacity = s_BufferTable.capacity;

// Finds the lowest free slot, so the id of a freed buffer is given out again. The slot is not
// reserved: the caller has to store its buffer there before asking for another.
int32_t Buffer_NewSlot() {
  for (int32_t i = 0; i < s_BufferCapacity; ++i) {
    if (!s_Buffers[i]) return i;
  }
  int32_t first = s_BufferCapacity;
  int32_t capacity = s_BufferCapacity == 0 ? 32 : s_BufferCapacity * 2;
  // Cleared memory makes the added slots free ones. The table goes from 0 to 32 slots, then 64 and
  // so on, and the first added slot has the old capacity as its id.
  IBuffer** table = (IBuffer**)MM_AllocClear((size_t)capacity * sizeof(IBuffer*));
  if (s_Buffers) {
    std::memcpy(table, s_Buffers, (size_t)s_BufferCapacity * sizeof(IBuffer*));
    MM_Free(s_Buffers);
  }
  s_Buffers = table;
  s_BufferCapacity = capacity;
  return first;
}

}  // namespace

// Answers 0 for the text types as well as for unknown ones, which callers use as the sign that a
// type has no fixed size.
int32_t Buffer_SizeOfType(int32_t type) {
  switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL: return 1;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16: return 2;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32: return 4;
    case BUFFER_F64:
    case BUFFER_U64: return 8;
    default: return 0;
  }
}

// ---- Construction ----

IBuffer::IBuffer() { RValue_SetReleased(&scratch); }

// Makes zeroed storage of the buffer's own. The whole size counts as used from the start, so the
// used size lags behind only after a later growth. A negative size becomes 0 and one above the
// limit is cut to it.
IBuffer::IBuffer(int32_t bufferSize, int32_t bufferKind, int32_t requestedAlignment) {
  RValue_SetReleased(&scratch);
  if (bufferSize < 0) bufferSize = 0;
  if (bufferSize > kMaxBufferSize) bufferSize = (int32_t)kMaxBufferSize;
  alignment = NormaliseAlignment(requestedAlignment);
  kind = bufferKind;
  storageSize = bufferSize + alignment;
  storage = (uint8_t*)MM_AllocClear((size_t)storageSize);
  data = AlignPointer(storage, alignment);
  size = bufferSize;
  usedSize = bufferSize;
  ownsStorage = true;
}

// Wraps memory that already exists: data starts exactly where the memory does, without being moved
// to a boundary. With owns set, the destructor frees the memory through MM_Free, so it must have
// come from the same memory manager.
IBuffer::IBuffer(void* memory, int32_t bufferSize, int32_t bufferKind, int32_t requestedAlignment, bool owns) {
  RValue_SetReleased(&scratch);
  if (bufferSize < 0 || !memory) bufferSize = 0;
  alignment = NormaliseAlignment(requestedAlignment);
  kind = bufferKind;
  storage = (uint8_t*)memory;
  data = (uint8_t*)memory;
  storageSize = bufferSize + alignment;
  size = bufferSize;
  usedSize = bufferSize;
  ownsStorage = owns;
}

IBuffer::~IBuffer() {
  RValue_Release(&scratch);
  // Memory that was lent to the buffer stays with its owner.
  if (ownsStorage) MM_Free(storage);
  storage = nullptr;
  data = nullptr;
}

Buffer_Standard::~Buffer_Standard() = default;

// ---- Position bookkeeping ----

void IBuffer::AlignPosition() {
  // The phase is how far the alignment grid has shifted through earlier turns of a wrap buffer;
  // position + phase is what must be a multiple of the alignment. With size 10, alignment 4 and
  // phase 0, position 9 moves up to 12, which wraps to position 2 with phase 2, and 2 + 2 is again
  // on the grid.
  if (alignment > 1) {
    int64_t aligned = ((int64_t)position + phase + alignment - 1) / alignment * alignment - phase;
    // The rounding is done in 64 bits because a position near the end of the 32-bit range can pass
    // it.
    position = aligned > INT32_MAX ? INT32_MAX : (int32_t)aligned;
  }
  if (kind == BUFFER_WRAP && size > 0 && position >= size) {
    int64_t turns = position / size;
    position -= (int32_t)(turns * size);
    phase = (int32_t)((phase + turns * size) % alignment);
  }
}

// One byte forward in a wrap buffer.
void IBuffer::AdvanceWrapped() {
  // Going round shifts the grid by the size: with size 10 and alignment 4 the phase becomes 2, so
  // the next aligned position is 2 and not 0.
  if (++position >= size) {
    position = 0;
    phase = (phase + size) % alignment;
  }
}

void IBuffer::RaiseUsedSize(int64_t end) {
  // The used size is not lowered here, and an end past the buffer counts as the buffer's size.
  if (end > usedSize) usedSize = end > size ? size : (int32_t)end;
}

// ---- Typed access ----

int32_t IBuffer::Write(int32_t type, RValue* value) {
  // The position is aligned first, so a write that is then refused can still have moved it. The
  // value's bytes are worked out before any growth, so a refused type changes neither the contents
  // nor the size.
  AlignPosition();
  // This also stops an empty wrap buffer, whose byte loop below would have no place to write. A
  // grow buffer may stand at or past its end, since it is extended below.
  if (position >= size && kind != BUFFER_GROW) return BUFFER_NO_ROOM;
  uint8_t number[8];
  const uint8_t* bytes = number;
  int64_t count = 0;
  if (type == BUFFER_STRING || type == BUFFER_TEXT) {
    const char* text = KvGS(value, 0);
    if (!text) return BUFFER_BAD_TYPE;
    bytes = (const uint8_t*)text;
    count = (int64_t)std::strlen(text) + (type == BUFFER_STRING ? 1 : 0);
  } else {
    if (!NumberBytes(type, value, number)) return BUFFER_BAD_TYPE;
    count = Buffer_SizeOfType(type);
  }
  if (position + count > size) {
    if (kind == BUFFER_GROW) {
      // Doubling keeps repeated small writes from copying the contents each time. A size of 8 with
      // 8 bytes to write at position 6 needs 14 and becomes 16; an empty buffer starts from 1, as
      // 0 would never grow.
      int64_t grown = size > 0 ? size : 1;
      while (grown < position + count) grown *= 2;
      if (grown > kMaxBufferSize) return BUFFER_NO_ROOM;
      // Resize refuses while the storage is in use elsewhere, and the write then fails as a whole.
      if (!Resize((int32_t)grown)) return BUFFER_NO_ROOM;
    } else if (kind != BUFFER_WRAP) {
      return BUFFER_NO_ROOM;
    }
  }
  if (kind == BUFFER_WRAP) {
    // Byte by byte, since a value may run over the end and go on at the start; a text longer than
    // the buffer overwrites its own first bytes.
    for (int64_t i = 0; i < count; ++i) {
      data[position] = bytes[i];
      AdvanceWrapped();
    }
  } else {
    std::memcpy(data + position, bytes, (size_t)count);
    position += (int32_t)count;
  }
  RaiseUsedSize(position);
  return BUFFER_OK;
}

int32_t IBuffer::Read(int32_t type, RValue* out) {
  // What out held is released first, and it holds 0 on the failing paths that set no other value.
  RValue_Free(out);
  *out = RValue_MakeReal(0.0);
  AlignPosition();
  if (position >= size) {
    // Running past the end shows in the value as well as in the status.
    out->val = BUFFER_READ_PAST_END;
    return BUFFER_BAD_TYPE;
  }
  if (type == BUFFER_STRING || type == BUFFER_TEXT) {
    // A text ends at its NUL or at the used size, and is not followed round the end of a wrap
    // buffer. Both text types are read this way.
    int32_t start = position;
    int32_t end = start;
    while (end < usedSize && data[end] != 0) ++end;
    int32_t length = end > start ? end - start : 0;
    out->v64 = 0;
    out->str = RefString_CreateLength((const char*)data + start, (size_t)length);
    out->kind = KIND_STRING;
    // One more byte is passed over for the NUL, even when the used size ended the text, so the
    // position can land one past the end.
    position = start + length + 1;
    return BUFFER_OK;
  }
  int32_t count = Buffer_SizeOfType(type);
  // A value that does not fit is not read in part, and the position stays at its aligned place.
  if (kind != BUFFER_WRAP && (int64_t)position + count > size) {
    out->val = BUFFER_READ_PAST_END;
    return BUFFER_BAD_TYPE;
  }
  uint8_t bytes[8] = {0};
  if (kind == BUFFER_WRAP) {
    for (int32_t i = 0; i < count; ++i) {
      bytes[i] = data[position];
      AdvanceWrapped();
    }
  } else {
    std::memcpy(bytes, data + position, (size_t)count);
    position += count;
  }
  // A 16-bit float is stepped over but not decoded: the position has moved by 2 while out still
  // holds 0.
  if (type == BUFFER_F16 || count == 0) return BUFFER_BAD_TYPE;
  *out = NumberValue(type, bytes);
  return BUFFER_OK;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    case 0:
      // There is no upper limit: a position past the end is folded by the next aligned access in a
      // wrap buffer, and in the others it meets the room checks of Read and Write.
      position = offset > 0 ? offset : 0;
      phase = 0;
      break;
    case 1: {
      int64_t target = (int64_t)position + offset;
      if (kind == BUFFER_WRAP && size > 0) {
        // Every turn back or forward shifts the alignment grid.
        int64_t turns = target >= 0 ? target / size : -((-target + size - 1) / size);
        // With size 10, position 2 and offset -5 the target is -3, which is one turn back, so the
        // position becomes 7.
        int64_t wrapped = target - turns * size;
        int64_t step = size % alignment;
        // A turn back adds what is missing to a full alignment instead of subtracting, so the
        // phase stays at 0 or above. In the same example with alignment 4 the step is 2 and the
        // phase becomes 2: 7 + 2 lies as far past the grid as -3 does.
        int64_t shift = turns >= 0 ? turns * step : -turns * ((alignment - step) % alignment);
        phase = (int32_t)((phase + shift) % alignment);
        position = (int32_t)wrapped;
      } else {
        if (target < 0) target = 0;
        // The position may lie past the end here; a later write to a grow buffer extends the
        // storage to reach it.
        position = target > INT32_MAX ? INT32_MAX : (int32_t)target;
      }
      break;
    }
    case 2: {
      int32_t back = offset > 0 ? offset : 0;
      // The offset counts back from the end and is held to the buffer: in a size of 10, 3 gives 7,
      // 20 gives 0 and a negative offset gives 10.
      position = size - (back < size ? back : size);
      phase = 0;
      break;
    }
    default:
      break;
  }
  return position;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* out) {
  RValue_Free(out);
  *out = RValue_MakeReal(0.0);
  int32_t count = Buffer_SizeOfType(type);
  // Neither position nor alignment plays a part in a peek. Texts have size 0 and so cannot be
  // peeked; they leave the 0 set above, as a refused offset does.
  if (offset < 0 || count == 0 || type == BUFFER_F16 || size <= 0) return;
  uint8_t bytes[8] = {0};
  if (kind == BUFFER_WRAP) {
    int64_t at = WrapOffset(offset, size);
    // A u32 at offset 8 of a 10-byte wrap buffer takes bytes 8, 9, 0 and 1.
    for (int32_t i = 0; i < count; ++i) {
      bytes[i] = data[at];
      if (++at >= size) at = 0;
    }
  } else {
    if ((int64_t)offset + count > size) return;
    std::memcpy(bytes, data + offset, (size_t)count);
  }
  *out = NumberValue(type, bytes);
}

void IBuffer::Poke(int32_t offset, int32_t type, RValue* value) {
  if (offset < 0 || size <= 0) return;
  uint8_t number[8];
  const uint8_t* bytes = nullptr;
  int64_t count = 0;
  // Unlike Peek, this takes texts too, because ValueBytes measures them.
  if (!ValueBytes(type, value, number, &bytes, &count)) return;
  if (kind == BUFFER_WRAP) {
    int64_t at = WrapOffset(offset, size);
    for (int64_t i = 0; i < count; ++i) {
      data[at] = bytes[i];
      if (++at >= size) at = 0;
    }
    // A value as long as the buffer has touched all of it. For a shorter one that ran over the
    // end, say 4 bytes at 8 of 10, the sum of 12 is cut to 10 by RaiseUsedSize.
    RaiseUsedSize(count >= size ? size : WrapOffset(offset, size) + count);
    return;
  }
  // The value is stored whole or not at all, and a grow buffer is not extended by a poke.
  if ((int64_t)offset + count > size) return;
  std::memcpy(data + offset, bytes, (size_t)count);
  RaiseUsedSize((int64_t)offset + count);
}

// Hands the region to feed in order, straight from the storage, so a digest needs no copy. In a
// wrap buffer of 10, offset 8 with count 5 gives two pieces, bytes 8 to 9 and then 0 to 2; a count
// above the size goes round again. The size must be above 0, which MD5 and SHA1 check before
// calling.
template <typename Feed>
void IBuffer::ForEachDigestPiece(int32_t offset, int32_t count, Feed feed) {
  int64_t at = offset;
  int64_t left = count;
  if (kind == BUFFER_WRAP) {
    if (left < 0) left = size;
    at = WrapOffset(at, size);
    while (left > 0) {
      int64_t piece = size - at < left ? size - at : left;
      feed(data + at, (uint32_t)piece);
      left -= piece;
      at = 0;
    }
    return;
  }
  ClampRegion(size, &at, &left);
  if (left > 0) feed(data + at, (uint32_t)left);
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t count) {
  // An empty buffer leaves out as it was, without a digest.
  if (size <= 0) return;
  MD5Context ctx;
  MD5_Init(&ctx);
  ForEachDigestPiece(offset, count, [&ctx](const uint8_t* p, uint32_t n) { MD5_Update(&ctx, p, n); });
  MD5_Final(&ctx);
  // Two digits for each of the 16 bytes, and the NUL; SHA1 needs 41 for its 20 bytes in the same
  // way.
  char text[33];
  Digest_HexText(ctx.digest, 16, text);
  HexText(out, text);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t count) {
  if (size <= 0) return;
  SHA1Context ctx;
  SHA1_Reset(&ctx);
  ForEachDigestPiece(offset, count, [&ctx](const uint8_t* p, uint32_t n) { SHA1_Input(&ctx, p, n); });
  if (!SHA1_Result(&ctx)) return;
  uint8_t digest[20];
  SHA1_GetDigest(&ctx, digest);
  char text[41];
  Digest_HexText(digest, 20, text);
  HexText(out, text);
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t count) {
  int32_t length = 0;
  uint8_t* block = CopyOut(offset, count, &length);
  // Four characters for every three bytes begun, and the NUL: 10 bytes need 4 * 4 + 1 = 17.
  size_t textSize = 4 * (((size_t)length + 2) / 3) + 1;
  char* text = (char*)MM_Alloc(textSize);
  Base64_Encode(block ? block : (const uint8_t*)"", (uint32_t)length, text);
  RValue_Release(out);
  RValue_SetString(out, text);
  MM_Free(text);
  MM_Free(block);
}

int32_t IBuffer::Base64Decode(const char* text, int32_t destOffset, int32_t count) {
  if (!text) return 0;
  // Whole groups of four give three bytes, and the 4 spare ones cover a group cut short: 10
  // characters allow for 10 bytes.
  size_t capacity = std::strlen(text) / 4 * 3 + 4;
  if (capacity > (size_t)kMaxBufferSize) capacity = (size_t)kMaxBufferSize;
  uint8_t* block = (uint8_t*)MM_Alloc(capacity);
  int32_t decoded = Base64_Decode(text, (int32_t)capacity, block, false);
  if (decoded > 0) CopyIn(block, decoded, 0, count, destOffset);
  MM_Free(block);
  // The answer is 1 for any non-null text, even when nothing was decoded or copied.
  return 1;
}

bool IBuffer::Save(const char* fileName, int32_t offset, int32_t count) {
  if (!fileName) return false;
  // Written straight from the buffer: a large buffer is never copied whole.
  int64_t at = offset;
  int64_t left = count;
  if (size > 0) {
    ClampRegion(size, &at, &left);
  } else {
    left = 0;
  }
  // An empty region still writes the file, with no bytes in it.
  if (left <= 0) return LoadSave_WriteSaveFile(fileName, "", 0);
  return LoadSave_WriteSaveFile(fileName, data + at, (size_t)left);
}

int32_t IBuffer::Load(const char* fileName, int32_t sourceOffset, int32_t sourceCount, int32_t destOffset) {
  if (!fileName) return 0;
  if (std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0) return 0;
  size_t length = 0;
  uint8_t* block = nullptr;
  // A saved file is preferred to one of the same name that came with the game.
  if (LoadSave_SaveFileExists(fileName)) {
    block = LoadSave_ReadSaveFile(fileName, &length);
  } else if (LoadSave_GameFileExists(fileName)) {
    block = LoadSave_ReadGameFile(fileName, &length);
  }
  if (!block) return 0;
  if (length > (size_t)kMaxBufferSize) length = (size_t)kMaxBufferSize;
  if (length > 0) CopyIn(block, (int32_t)length, sourceOffset, sourceCount, destOffset);
  MM_Free(block);
  // This says that the file was read; an empty file, or a copy that found no room, answers 1 too.
  return 1;
}

uint8_t* IBuffer::CopyOut(int32_t offset, int32_t count, int32_t* outSize) {
  *outSize = 0;
  if (size <= 0) return nullptr;
  int64_t at = offset;
  int64_t left = count;
  // The region is cut at the end even in a wrap buffer. The block belongs to the caller, who frees
  // it with MM_Free, as Base64Encode does.
  ClampRegion(size, &at, &left);
  if (left <= 0) return nullptr;
  uint8_t* block = (uint8_t*)MM_Alloc((size_t)left);
  std::memcpy(block, data + at, (size_t)left);
  *outSize = (int32_t)left;
  return block;
}

int32_t IBuffer::CopyIn(const void* bytes, int32_t length, int32_t sourceOffset, int32_t count, int32_t destOffset) {
  if (!bytes) return 0;
  // An empty buffer of any kind may grow here, so it takes the size of what is loaded into it.
  Buffer_CopyFromMemory(this, bytes, length, sourceOffset, count, destOffset, kind == BUFFER_GROW || size <= 0,
                        kind == BUFFER_WRAP, false);
  return 1;
}

// The region is covered by alternating steps: a value (its bytes, round the
// end of a wrap buffer) and padding up to the next boundary (the alignment
// grid, or the start of the last value plus the stride), the padding zeroed
// when asked. Where no whole value fits any more the rest is padding.
void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, RValue* value, int32_t stride, bool zeroPadding) {
  if (size <= 0) return;
  uint8_t number[8];
  const uint8_t* bytes = nullptr;
  int64_t valueSize = 0;
  if (!ValueBytes(type, value, number, &bytes, &valueSize)) return;
  // A wrap buffer keeps the full count and may be covered more than once; in the other kinds the
  // region is cut at the end.
  int64_t region = count < 0 ? size : count;
  int64_t pos = offset;
  if (kind == BUFFER_WRAP) {
    pos = WrapOffset(pos, size);
  } else {
    if (pos < 0 || pos >= size) return;
    if (region > size - pos) region = size - pos;
  }
  // A stride shorter than the value cuts the value: a u32 with stride 2 stores its first two bytes
  // at each step.
  if (stride > 0 && valueSize > stride) valueSize = stride;
  const int64_t end = pos + region;
  // Positions run on past the size in a wrap buffer, so that end stays above pos, and are folded
  // only where a byte is touched.
  auto at = [this](int64_t p) -> uint8_t& { return data[p < size ? p : WrapOffset(p, size)]; };
  // Without a stride the first value must stand on the alignment grid; otherwise the loop begins
  // with padding. With alignment 4, a u8 over bytes 0 to 9 lands on 0, 4 and 8, and the bytes
  // between and after are padding.
  bool valueNext = valueSize > 0 && end - pos >= valueSize && (stride > 0 || pos % alignment == 0);
  int64_t lastValue = -1;
  while (pos < end) {
    if (valueNext) {
      for (int64_t i = 0; i < valueSize; ++i) at(pos + i) = bytes[i];
      lastValue = pos;
      pos += valueSize;
      valueNext = false;
    } else {
      int64_t boundary;
      if (valueSize <= 0 || end - pos < valueSize) {
        boundary = end;
      } else if (stride > 0) {
        // Strides are measured from the start of the last value, not from its end: a u32 with
        // stride 6 starts at 0, 6, 12.
        boundary = lastValue >= 0 ? lastValue + stride : pos;
      } else {
        boundary = (pos + alignment - 1) / alignment * alignment;
      }
      if (boundary > end) boundary = end;
      if (boundary < pos) boundary = pos;
      if (zeroPadding) {
        for (int64_t p = pos; p < boundary; ++p) at(p) = 0;
      }
      pos = boundary;
      // When pos was already on the boundary the padding is empty and a value follows at once. If
      // the value no longer fits, the next turn pads to the end, so the loop finishes.
      valueNext = valueSize > 0 && end - pos >= valueSize;
    }
    // Padding counts as used, whether or not it was zeroed.
    RaiseUsedSize(pos);
  }
}

bool IBuffer::Resize(int32_t newSize) {
  // Another part reads this storage directly: it must stay where it is.
  if (inUseCount > 0) return false;
  if (newSize < 0) newSize = 0;
  if (newSize > kMaxBufferSize) newSize = (int32_t)kMaxBufferSize;
  int32_t newStorageSize = newSize + alignment;
  // Cleared as it is made: the bytes past the kept ones are zero without
  // being written, so a large new size costs no time until it is used.
  uint8_t* block = (uint8_t*)MM_AllocClear((size_t)newStorageSize);
  // The new block may start at a different distance from a boundary, so the contents are copied
  // between the aligned starts and not between the blocks.
  uint8_t* newData = AlignPointer(block, alignment);
  int32_t kept = size < newSize ? size : newSize;
  if (kept > 0 && data) std::memcpy(newData, data, (size_t)kept);
  if (ownsStorage) MM_Free(storage);
  storage = block;
  storageSize = newStorageSize;
  data = newData;
  size = newSize;
  // After a resize the storage is the buffer's own, even if the earlier memory was lent to it.
  // Pointers taken from data before the call no longer lead to the contents.
  ownsStorage = true;
  // A position exactly at the new end goes back to the start too: cutting 16 bytes to 8 with
  // position 8 gives 0.
  if (position >= newSize) {
    position = 0;
    phase = 0;
  }
  // A gap that was skipped by moving the position counts as used: used size 8 and position 12 in a
  // new size of 32 give 12.
  int32_t used = usedSize > position ? usedSize : position;
  usedSize = used < newSize ? used : newSize;
  return true;
}

int32_t IBuffer::Copy(int32_t offset, int32_t count, IBuffer* dest, int32_t destOffset) {
  if (!dest) return -1;
  // Growth depends on the destination alone; the source's kind decides only whether reading may go
  // round its end.
  bool growAllowed = dest->kind == BUFFER_GROW || dest->size <= 0;
  bool destWraps = dest->kind == BUFFER_WRAP;
  bool sourceWraps = kind == BUFFER_WRAP;
  if (dest != this) {
    return Buffer_CopyFromMemory(dest, data, size, offset, count, destOffset, growAllowed, destWraps, sourceWraps);
  }
  // Into itself: growth would move the source, so copy from a snapshot.
  if (size <= 0) return -1;
  uint8_t* snapshot = (uint8_t*)MM_Alloc((size_t)size);
  std::memcpy(snapshot, data, (size_t)size);
  int32_t result =
      Buffer_CopyFromMemory(dest, snapshot, size, offset, count, destOffset, growAllowed, destWraps, sourceWraps);
  MM_Free(snapshot);
  return result;
}

// ---- Raw access ----

int32_t IBuffer::WriteBytes(const void* bytes, size_t elementSize, size_t count) {
  if (!bytes || elementSize == 0 || count == 0) return 0;
  // Dividing the limit avoids the overflow that elementSize * count could have before it is
  // compared.
  if (count > (size_t)kMaxBufferSize / elementSize) return 0;
  int64_t total = (int64_t)(elementSize * count);
  const uint8_t* from = (const uint8_t*)bytes;
  if (kind == BUFFER_WRAP) {
    if (size <= 0) return 0;
    // Raw bytes are placed at the position as it stands, without alignment. With size 10 and
    // position 8, five bytes go to 8 to 9 and 0 to 2, and the position becomes 3.
    int64_t at = WrapOffset(position, size);
    int64_t left = total;
    while (left > 0) {
      int64_t piece = size - at < left ? size - at : left;
      std::memmove(data + at, from, (size_t)piece);
      from += piece;
      left -= piece;
      at += piece;
      RaiseUsedSize(at);
      if (at >= size) at = 0;
    }
    position = (int32_t)at;
    return (int32_t)total;
  }
  if (kind == BUFFER_GROW && position + total > size) {
    if (position + total > kMaxBufferSize) return 0;
    // The buffer grows to exactly what is needed here, where Write doubles.
    Resize((int32_t)(position + total));  // refused while in use: what fits is written
  }
  if (position >= size) return 0;
  // What does not fit is dropped and the answer tells how much went in: 5 bytes at position 7 of
  // 10 store 3.
  int64_t moved = size - position < total ? size - position : total;
  std::memmove(data + position, from, (size_t)moved);
  position += (int32_t)moved;
  RaiseUsedSize(position);
  return (int32_t)moved;
}

int32_t IBuffer::ReadBytes(void* bytes, size_t elementSize, size_t count) {
  if (!bytes || elementSize == 0 || count == 0) return 0;
  if (count > (size_t)kMaxBufferSize / elementSize) return 0;
  int64_t total = (int64_t)(elementSize * count);
  uint8_t* to = (uint8_t*)bytes;
  // A wrap buffer gives the full count, repeating its contents if the count is above its size; the
  // other kinds give what is left up to the size, not the used size.
  if (kind == BUFFER_WRAP) {
    if (size <= 0) return 0;
    int64_t at = WrapOffset(position, size);
    int64_t left = total;
    while (left > 0) {
      int64_t piece = size - at < left ? size - at : left;
      std::memmove(to, data + at, (size_t)piece);
      to += piece;
      left -= piece;
      at += piece;
      if (at >= size) at = 0;
    }
    position = (int32_t)at;
    return (int32_t)total;
  }
  if (position >= size) return 0;
  int64_t moved = size - position < total ? size - position : total;
  std::memmove(to, data + position, (size_t)moved);
  position += (int32_t)moved;
  return (int32_t)moved;
}

int32_t IBuffer::WriteString(const char* text) {
  // A null text is stored as the one character 4, so it can be told from an empty text when read
  // back. ReadString does not turn it into null again.
  RValue_SetString(&scratch, text ? text : "\x04");
  int32_t status = Write(BUFFER_STRING, &scratch);
  RValue_Release(&scratch);
  return status;
}

char* IBuffer::ReadString() {
  Read(BUFFER_STRING, &scratch);
  char* text = nullptr;
  // The caller gets a copy of its own, because scratch is released on the next line. Null means
  // that the read gave no text, as it does at the end of the buffer.
  if (scratch.Kind() == KIND_STRING) text = VM_DuplicateString(RValue_GetStringPointer(&scratch));
  RValue_Release(&scratch);
  return text;
}

int32_t IBuffer::WriteU64(uint32_t low, uint32_t high) {
  // The low half is stored first, as the u64 type is written with its lowest byte in front.
  RValue value = RValue_MakeInt64((int64_t)(((uint64_t)high << 32) | low));
  return Write(BUFFER_U64, &value);
}

// ---- Copy between memory and buffers ----

int32_t Buffer_CopyFromMemory(IBuffer* dest, const void* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t count, int32_t destOffset, bool growAllowed, bool destWraps,
                              bool sourceWraps) {
  // Answers -1 when nothing could be copied, otherwise the destination offset after the last byte.
  // The source is settled first, then the destination, and the copy itself comes last.
  if (!dest || !source || sourceLength <= 0) return -1;
  int64_t left = count < 0 ? sourceLength : count;
  int64_t from = sourceOffset;
  if (sourceWraps) {
    from = WrapOffset(from, sourceLength);
    // A region that does not reach the source's end needs no wrapping, which leaves the single
    // move below possible.
    if (from + left <= sourceLength) sourceWraps = false;
  } else {
    if (from < 0) from = 0;
    // An offset past the end picks the last byte: offset 12 in a source of 10 copies byte 9 alone.
    if (from > sourceLength - 1) from = sourceLength - 1;
    if (left > sourceLength - from) left = sourceLength - from;
  }
  int64_t to = destOffset;
  if (growAllowed) {
    if (to < 0) to = 0;
    if (to + left > dest->size) {
      if (to + left > kMaxBufferSize) return -1;
      // A buffer in use keeps its storage: the copy is clipped to it instead.
      if (!dest->Resize((int32_t)(to + left))) growAllowed = false;
    }
    // The room is now there, so even an empty wrap buffer that has just grown is filled in a
    // straight line.
    if (growAllowed) destWraps = false;
  }
  // Also reached when growth was refused above, so a buffer in use is treated as one of fixed
  // size.
  if (!growAllowed) {
    if (dest->size <= 0) return -1;
    if (destWraps) {
      to = WrapOffset(to, dest->size);
      if (to + left <= dest->size) destWraps = false;
    } else {
      if (to < 0) to = 0;
      if (to >= dest->size) return -1;
      if (left > dest->size - to) left = dest->size - to;
    }
  }
  const uint8_t* bytes = (const uint8_t*)source;
  if (!destWraps && !sourceWraps) {
    if (left > 0) std::memmove(dest->data + to, bytes + from, (size_t)left);
    int64_t end = to + left;
    if (end > dest->usedSize) dest->usedSize = end > dest->size ? dest->size : (int32_t)end;
    return (int32_t)end;
  }
  while (left > 0) {
    int64_t piece = left;
    // A piece ends at whichever comes first: the end of the count, of the destination or of the
    // source. With 7 bytes from offset 3 of a 5-byte source to offset 6 of an 8-byte destination,
    // the pieces are 2 and 5 bytes and the answer is 5.
    if (destWraps && dest->size - to < piece) piece = dest->size - to;
    if (sourceWraps && sourceLength - from < piece) piece = sourceLength - from;
    std::memmove(dest->data + to, bytes + from, (size_t)piece);
    left -= piece;
    to += piece;
    // The used size is raised before the offset is folded; afterwards a piece that ended at the
    // buffer's end would look like offset 0.
    if (to > dest->usedSize) dest->usedSize = to > dest->size ? dest->size : (int32_t)to;
    if (destWraps) to %= dest->size;
    from += piece;
    if (sourceWraps) from %= sourceLength;
  }
  return (int32_t)to;
}

int32_t Buffer_CopyMemoryWrapped(uint8_t* dest, int32_t destLength, const void* source, int32_t sourceLength,
                                 int32_t sourceOffset, int32_t count, int32_t destOffset, bool destWraps,
                                 bool sourceWraps) {
  if (!dest) return -1;
  // A temporary buffer that does not own the memory, so its end leaves dest alone. Growth is ruled
  // out in the call because it would move the bytes into storage that is lost with the view.
  Buffer_Standard view(dest, destLength, destWraps ? BUFFER_WRAP : BUFFER_FIXED, 1, false);
  return Buffer_CopyFromMemory(&view, source, sourceLength, sourceOffset, count, destOffset, false, destWraps,
                               sourceWraps);
}

// ---- Fast buffers ----

Buffer_Fast::~Buffer_Fast() = default;

// Takes single bytes without alignment, wrapping or growth, and keeps the low eight bits of the
// value.
int32_t Buffer_Fast::Write(int32_t type, RValue* value) {
  if (type != BUFFER_U8) return BUFFER_FAST_TYPE;
  if (position < 0 || position >= size) return BUFFER_NO_ROOM;
  data[position++] = (uint8_t)KvGI32(value, 0);
  return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int32_t type, RValue* out) {
  RValue_Free(out);
  *out = RValue_MakeReal(0.0);
  if (type != BUFFER_U8) return BUFFER_FAST_TYPE;
  // At the end out holds 0 and the status is BUFFER_NO_ROOM, unlike IBuffer::Read, which puts a
  // marker value in out.
  if (position < 0 || position >= size) return BUFFER_NO_ROOM;
  out->val = (double)data[position++];
  return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out) {
  RValue_Free(out);
  *out = RValue_MakeReal(0.0);
  if (type == BUFFER_U8 && offset >= 0 && offset < size) out->val = (double)data[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, RValue* value) {
  // A refused type or offset is passed over in silence.
  if (type == BUFFER_U8 && offset >= 0 && offset < size) data[offset] = (uint8_t)KvGI32(value, 0);
}

// ---- The table of buffers ----

int32_t Buffer_Adopt(IBuffer* buffer) {
  int32_t id = Buffer_NewSlot();
  // From here on the table owns the buffer: Buffer_Free deletes it.
  s_Buffers[id] = buffer;
  return id;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
  if (kind < BUFFER_FIXED || kind > BUFFER_VBUFFER) {
    Value_FatalError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                  "buffer_vbuffer");
    return -1;
  }
  // Of the accepted kinds this one alone has a class of its own; the others share Buffer_Standard,
  // which tells them apart by kind.
  if (kind == BUFFER_FAST) return Buffer_Adopt(new Buffer_Fast(size, kind, alignment));
  return Buffer_Adopt(new Buffer_Standard(size, kind, alignment));
}

// Counts slots, free ones included, so a walk over the ids has to expect null from Buffer_Get.
int32_t Buffer_TableCapacity() { return s_BufferCapacity; }

// The buffer has a fixed kind, so copying into it does not grow it unless it is empty. Without
// owns, the memory must outlive the buffer.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns) {
  int32_t id = Buffer_NewSlot();
  s_Buffers[id] = new Buffer_Standard(memory, size, BUFFER_FIXED, 1, owns);
  return id;
}

IBuffer* Buffer_Get(int32_t id) {
  // Negative ids, such as the -1 of a failed create, give null like a free slot does.
  if (id < 0 || id >= s_BufferCapacity) return nullptr;
  return s_Buffers[id];
}

void Buffer_Free(int32_t id) {
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) return;
  // The slot is emptied before the delete, so a look-up made meanwhile cannot find a
  // half-destroyed buffer.
  s_Buffers[id] = nullptr;
  delete buffer;
}

void Buffer_ResetRunState() {
  // The buffers go before the table that leads to them. Afterwards the capacity is 0 again, and
  // the next buffer made gets id 0.
  for (int32_t id = 0; id < s_BufferCapacity; ++id) Buffer_Free(id);
  MM_Free(s_Buffers);
  s_BufferTable = BufferTable{};
}
