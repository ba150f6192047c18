/*
 * Implements a byte stream in memory, with one position shared by reading and writing, and packs
 * and unpacks such streams with zlib. Numbers are stored with the low byte first, and texts and
 * nested streams follow a four-byte length. Reads are bounded by Remaining, while writes pass
 * through WriteBuffer, which has Reserve enlarge the block first. Reserve counts its spare room in
 * m_size, so after writing it is the position that marks the end of the written data. m_borrowed
 * tells whether the block belongs to another stream and must not be freed or resized here.
 */
#include "core/memory_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"

namespace {
// The largest int32_t, because positions and counts leave the class in that type.
constexpr int64_t kMaxSize = 0x7FFFFFFF;
constexpr uInt kChunk = 16384;

int32_t LoadLE32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
}  // namespace

CStream::CStream(int32_t initialSize) {
  if (initialSize > 0) {
    m_data = (uint8_t*)MM_AllocClear((size_t)initialSize);
    m_size = initialSize;
  }
}

CStream::~CStream() { FreeData(); }

// Leaves m_size, m_position and m_borrowed as they were, so a caller that goes on using the stream
// sets them itself.
void CStream::FreeData() {
  if (!m_borrowed && m_data) MM_Free(m_data);
  m_data = nullptr;
}

void CStream::Attach(void* data, int32_t size) {
  m_data = (uint8_t*)data;
  m_size = data ? std::max<int32_t>(size, 0) : 0;
  m_position = 0;
}

// The result is not clamped: with size 10, origin 2 and offset -4 give 6, but 11 or -1 are
// accepted too. Reads then return nothing; a write past the end grows the block with zeros in the
// gap, and a write at a negative position is refused. An unknown origin leaves the position alone.
int32_t CStream::Seek(int32_t offset, int32_t origin) {
  switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position = (int32_t)((uint32_t)m_position + (uint32_t)offset); break;
    case 2: m_position = (int32_t)((uint32_t)m_size + (uint32_t)offset); break;
    default: break;
  }
  return (int32_t)m_position;
}

int32_t CStream::Remaining() const {
  if (!m_data || m_position < 0 || m_position >= m_size) return 0;
  return (int32_t)(m_size - m_position);
}

// Makes room for n bytes at the position, at least doubling the size so that many small writes
// stay cheap. With size and position 100, n = 4 needs 104 and gives 200, while n = 300 gives 400.
// m_size becomes that whole figure, and the unwritten part is zero.
bool CStream::Reserve(int32_t n) {
  if (n <= 0) return true;
  if (m_position < 0) return false;
  int64_t need = m_position + n;
  if (need > kMaxSize) return false;
  if (m_data && need <= m_size) return true;
  int64_t newSize = std::max<int64_t>(std::min<int64_t>(m_size * 2, kMaxSize), need);
  uint8_t* block;
  if (m_borrowed || !m_data) {
    // Never reallocate someone else's block: the stream takes a copy it owns.
    block = (uint8_t*)MM_AllocClear((size_t)newSize);
    if (m_data && m_size > 0) std::memcpy(block, m_data, (size_t)m_size);
    m_borrowed = false;
  } else {
    block = (uint8_t*)MM_Realloc(m_data, (size_t)newSize);
    // MM_Realloc returns the same block when it is already big enough, as it can be after
    // FromHexString has shortened the content. Old bytes would then show up past m_size without
    // this clearing.
    std::memset(block + m_size, 0, (size_t)(newSize - m_size));
  }
  m_data = block;
  m_size = newSize;
  return true;
}

// --- Reading ---------------------------------------------------------------------------

int32_t CStream::ReadBuffer(void* destination, int32_t n) {
  int32_t avail = Remaining();
  if (!destination || n <= 0 || avail == 0) return 0;
  int32_t count = std::min(n, avail);
  std::memcpy(destination, m_data + m_position, (size_t)count);
  m_position += count;
  return count;
}

// With fewer than four bytes left it returns 0 and does not move, which a caller cannot tell from
// a stored 0.
int32_t CStream::ReadInteger() {
  if (Remaining() < 4) return 0;
  int32_t v = LoadLE32(m_data + m_position);
  m_position += 4;
  return v;
}

int64_t CStream::ReadInt64() {
  if (Remaining() < 8) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | m_data[m_position + i];
  m_position += 8;
  return (int64_t)v;
}

double CStream::ReadReal() {
  if (Remaining() < 8) return 0.0;
  int64_t bits = ReadInt64();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool CStream::ReadBoolean() { return ReadInteger() != 0; }

// The caller frees the text with MM_Free. A return of 0 can come with null (no data or length 0)
// or with an empty text: if only the bytes 05 00 remain, the length is 5, nothing follows it, and
// the text is "".
int32_t CStream::ReadString(char** out) {
  *out = nullptr;
  int32_t avail = Remaining();
  if (avail == 0) return 0;
  // A length cut short by the end takes the bytes that remain as its low bytes.
  uint32_t length = 0;
  int32_t lenBytes = std::min(avail, 4);
  for (int i = lenBytes - 1; i >= 0; --i) length = (length << 8) | m_data[m_position + i];
  m_position += lenBytes;
  if (length == 0) return 0;
  // Compared in 64 bits, since a damaged length word can be as large as 0xFFFFFFFF; the text is
  // cut to what remains.
  int32_t count = (int32_t)std::min<int64_t>(length, Remaining());
  char* text = (char*)MM_AllocClear((size_t)count + 1);
  if (count) std::memcpy(text, m_data + m_position, (size_t)count);
  m_position += count;
  *out = text;
  return count;
}

char* CStream::ReadNewString() {
  char* text = nullptr;
  ReadString(&text);
  return text;
}

// The caller deletes the returned stream. The length is widened as unsigned, so a word above
// 0x7FFFFFFF stays positive and CopyFrom cuts it to the bytes that remain.
CStream* CStream::ReadStream() {
  uint32_t length = (uint32_t)ReadInteger();
  CStream* s = new CStream(0);
  s->CopyFrom(this, (int64_t)length, false);
  s->m_position = 0;
  return s;
}

// --- Writing ----------------------------------------------------------------------------

int32_t CStream::WriteBuffer(const void* bytes, int32_t n) {
  if (!bytes || n <= 0) return 0;
  // Writing is all or nothing: on refusal the position stays put and 0 is returned. Reserve may
  // replace m_data, so the target address is worked out only afterwards.
  if (!Reserve(n)) return 0;
  std::memmove(m_data + m_position, bytes, (size_t)n);
  m_position += n;
  return n;
}

// Low byte first on any machine, matching LoadLE32: 258 becomes 02 01 00 00.
void CStream::WriteInteger(int32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = (uint8_t)((uint32_t)value >> (8 * i));
  WriteBuffer(b, 4);
}

void CStream::WriteInt64(int64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = (uint8_t)((uint64_t)value >> (8 * i));
  WriteBuffer(b, 8);
}

void CStream::WriteReal(double value) {
  int64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteInt64(bits);
}

// Takes four bytes, as ReadBoolean expects. Only a flag of exactly 1 is stored as 1; a flag of 2
// is stored as 0.
void CStream::WriteBoolean(uint8_t flag) { WriteInteger(flag == 1 ? 1 : 0); }

// Null and the empty text both become a lone zero length, so ReadString returns null for either.
// The terminator is not stored, and a text too long for the stream writes nothing, not even its
// length.
void CStream::WriteString(const char* text) {
  if (!text) {
    WriteInteger(0);
    return;
  }
  size_t len = std::strlen(text);
  if (len > (size_t)kMaxSize - 8) return;
  WriteInteger((int32_t)len);
  WriteBuffer(text, (int32_t)len);
}

// Takes up to n bytes from the source's position and advances it: with size 10 and position 4, n =
// 20 takes 6. Without borrow they are written at this stream's own position. With borrow this
// stream merely points into the source's block, so it is valid only while that block stays in
// place.
int32_t CStream::CopyFrom(CStream* source, int64_t n, bool borrow) {
  if (!source) return 0;
  if (n == 0) {
    // The whole source, from its start.
    m_borrowed = false;
    int32_t size = source->m_data ? (int32_t)source->m_size : 0;
    int32_t count = WriteBuffer(source->m_data, size);
    source->m_position = source->m_size;
    return count;
  }
  int32_t avail = source->Remaining();
  int32_t count = (int32_t)std::min<int64_t>(n < 0 ? 0 : n, avail);
  if (borrow) {
    // Must come before m_borrowed is set, or a block this stream owns would not be freed.
    FreeData();
    m_borrowed = true;
    m_data = count > 0 ? source->m_data + source->m_position : nullptr;
    // The position lands at the end, as after a write, so a reader has to seek back first.
    m_size = m_position = count;
    source->m_position += count;
    return count;
  }
  m_borrowed = false;
  int32_t written = count > 0 ? WriteBuffer(source->m_data + source->m_position, count) : 0;
  source->m_position += count;
  return written;
}

// --- Hexadecimal text --------------------------------------------------------------------

int32_t CStream::ToHexString(char** out) {
  *out = nullptr;
  if (m_position <= 0 || !m_data) return (int32_t)m_position;
  // Only the bytes before the position are converted, not all of m_size. The bytes 1F A0 at
  // position 2 give "1FA0" and a return of 2, the byte count rather than the text length. The
  // caller frees the text.
  int32_t count = (int32_t)std::min(m_position, m_size);
  static const char kDigits[] = "0123456789ABCDEF";
  char* text = (char*)MM_Alloc((size_t)count * 2 + 1);
  for (int32_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[m_data[i] >> 4];
    text[2 * i + 1] = kDigits[m_data[i] & 15];
  }
  text[count * 2] = 0;
  *out = text;
  return count;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Replaces the content, except that a null or empty text changes nothing. Characters are taken in
// fixed pairs; a pair with a non-hex character is skipped and an odd last character ignored.
// "1FZZ20" gives 1F 20, but "1F 20" gives only 1F, as the space shifts the pairing.
void CStream::FromHexString(const char* text) {
  if (!text || !*text) return;
  size_t len = std::strlen(text);
  if (len / 2 > (size_t)kMaxSize) return;
  int32_t pairs = 0;
  for (size_t i = 0; i + 1 < len; i += 2)
    if (HexDigit(text[i]) >= 0 && HexDigit(text[i + 1]) >= 0) ++pairs;
  uint8_t* block;
  if (m_borrowed || !m_data) {
    block = pairs ? (uint8_t*)MM_AllocClear((size_t)pairs) : nullptr;
    if (!m_borrowed && m_data) MM_Free(m_data);
  } else if (pairs) {
    block = (uint8_t*)MM_Realloc(m_data, (size_t)pairs);
  } else {
    // Freed explicitly because MM_Realloc with size 0 would keep the block.
    MM_Free(m_data);
    block = nullptr;
  }
  m_borrowed = false;
  m_data = block;
  m_size = pairs;
  m_position = 0;
  int32_t k = 0;
  for (size_t i = 0; i + 1 < len && k < pairs; i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi >= 0 && lo >= 0) block[k++] = (uint8_t)(hi << 4 | lo);
  }
}

// --- Files --------------------------------------------------------------------------------

void CStream::LoadFromFile(const char* name, int32_t offset) {
  // The old content goes before the lookup, so a file that cannot be read leaves the stream empty.
  // m_position is not changed here.
  FreeData();
  m_borrowed = false;
  m_size = 0;
  size_t length = 0;
  uint8_t* bytes = nullptr;
  // A save file hides a game file of the same name; the game file is also tried when reading the
  // save file yields null.
  if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &length);
  if (!bytes) bytes = LoadSave_ReadGameFile(name, &length);
  if (!bytes) return;
  if (offset < 0) offset = 0;
  if ((size_t)offset < length) {
    size_t count = length - (size_t)offset;
    // The tail is copied to a block of its own, since MM_Free needs the start of a block and not
    // an address inside it.
    m_data = (uint8_t*)MM_Alloc(count);
    std::memcpy(m_data, bytes + offset, count);
    m_size = (int64_t)count;
  }
  MM_Free(bytes);
}

// --- Compression ---------------------------------------------------------------------------

void ZCompressStream(CStream* destination, CStream* source) {
  if (!destination || !source) return;
  int64_t keep = source->m_position;
  const uint8_t* in = source->m_data;
  // Everything up to m_size is packed, whatever the position, including zeros that Reserve added:
  // 104 bytes written into a size of 200 pack as 200.
  uint32_t inSize = in ? (uint32_t)source->m_size : 0;

  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return;
  // Collected apart because the packed length must precede the data; a failure also leaves the
  // destination untouched.
  CStream out(0);
  uint8_t window[kChunk];
  uint32_t fed = 0;
  bool failed = false;
  for (;;) {
    uInt chunk = (uInt)std::min<uint32_t>(kChunk, inSize - fed);
    zs.next_in = const_cast<Bytef*>(in ? in + fed : nullptr);
    zs.avail_in = chunk;
    fed += chunk;
    // Z_FINISH goes with the last chunk: 40000 bytes are fed as 16384, 16384 and 7232. Empty input
    // still makes one pass, giving a complete zlib stream.
    int flush = fed >= inSize ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = window;
      zs.avail_out = kChunk;
      int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        failed = true;
        break;
      }
      int32_t have = (int32_t)(kChunk - zs.avail_out);
      if (have && out.WriteBuffer(window, have) != have) {
        failed = true;
        break;
      }
    } while (zs.avail_out == 0);
    if (failed || flush == Z_FINISH) break;
  }
  deflateEnd(&zs);
  source->m_position = keep;
  if (failed) return;
  int32_t length = out.GetPosition();
  destination->WriteInteger(length);
  destination->WriteBuffer(out.GetMemory(), length);
}

namespace {
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  // Multiplied in 64 bits, as 65536 times 65536 would wrap to 0 in 32. Z_NULL makes zlib report a
  // memory error.
  uint64_t bytes = (uint64_t)items * size;
  if (bytes == 0 || bytes > 0x7FFFFFFF) return Z_NULL;
  return MM_AllocClear((size_t)bytes);
}
void ZFree(voidpf, voidpf p) { MM_Free(p); }
}  // namespace

// Reads a block as ZCompressStream writes it. The caller deletes the result, which is an empty
// stream for length 0 and null for damaged data.
CStream* ZDecompressStream(CStream* source) {
  if (!source) return nullptr;
  uint32_t length = (uint32_t)source->ReadInteger();
  if (g_DebugConsole) g_DebugConsole->Output("ZDecompressStream %d\n", (int32_t)length);
  CStream* result = new CStream(0);
  if (length == 0) {
    // An empty block inflates to nothing.
    if (g_DebugConsole) g_DebugConsole->Output("Done ZDecompressStream\n");
    return result;
  }
  if ((int64_t)length > (int64_t)source->m_size - source->m_position) {
    // The length word claims more bytes than the data holds: the block is
    // damaged even when the zlib data happens to end inside what is there.
    if (g_DebugConsole) g_DebugConsole->Output("ZDecompressStream: block of %u bytes, only %d remain\n", length, (int32_t)(source->m_size - source->m_position));
    source->m_position = source->m_size;
    delete result;
    return nullptr;
  }
  CStream packed(0);
  // Borrowing avoids a copy and moves the source past the whole block, even if inflating fails
  // later.
  packed.CopyFrom(source, (int64_t)length, true);
  const uint8_t* in = packed.GetMemory();
  uint32_t inSize = (uint32_t)packed.GetSize();

  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  zs.zalloc = ZAlloc;
  zs.zfree = ZFree;
  int rc = inflateInit(&zs);
  uint8_t window[kChunk];
  uint32_t fed = 0;
  while (rc == Z_OK) {
    if (fed >= inSize) {
      rc = Z_DATA_ERROR;  // the input ran out before the end of the zlib stream
      break;
    }
    uInt chunk = (uInt)std::min<uint32_t>(kChunk, inSize - fed);
    zs.next_in = const_cast<Bytef*>(in + fed);
    zs.avail_in = chunk;
    fed += chunk;
    // A full window means more output may be waiting, so inflate runs again before new input is
    // fed.
    do {
      zs.next_out = window;
      zs.avail_out = kChunk;
      rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
      if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible with this input; feed more
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      int32_t have = (int32_t)(kChunk - zs.avail_out);
      if (have && result->WriteBuffer(window, have) != have) {
        rc = -1;
        break;
      }
    } while (zs.avail_out == 0 && rc == Z_OK);
  }
  inflateEnd(&zs);
  // Only Z_STREAM_END proves the data complete with a matching checksum; a failed inflateInit also
  // ends here, having skipped the loop.
  if (rc != Z_STREAM_END) {
    delete result;
    return nullptr;
  }
  if (g_DebugConsole) g_DebugConsole->Output("Done ZDecompressStream\n");
  // The result holds exactly the inflated bytes.
  result->m_size = result->m_position;
  result->m_position = 0;
  return result;
}
