// The stream reader: compressed blocks, texts, nested streams and hexadecimal
// text, read from data that may be damaged anywhere. The first byte chooses
// the reading; the rest is the stream's data.
#include <cstring>

#include "core/memory_manager.h"
#include "core/memory_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InitRuntime();
  if (size < 1 || size > (1u << 24)) return 0;
  const uint8_t mode = data[0] % 4;
  // The stream borrows a managed copy, as it would borrow a loaded file.
  const int32_t n = (int32_t)(size - 1);
  uint8_t* copy = (uint8_t*)MM_Alloc((size_t)n + 1);
  if (n) std::memcpy(copy, data + 1, (size_t)n);
  CStream stream(0);
  stream.m_borrowed = true;
  stream.Attach(copy, n);
  switch (mode) {
    case 0:  // compressed blocks one after another, as long as they inflate
      for (int i = 0; i < 16; ++i) {
        CStream* out = ZDecompressStream(&stream);
        if (!out) break;
        delete out;
      }
      break;
    case 1:  // the values a saved record holds
      for (int i = 0; i < 256 && stream.GetPosition() < stream.GetSize(); ++i) {
        switch (stream.ReadInteger() & 3) {
          case 0:
            stream.ReadReal();
            break;
          case 1:
            MM_Free(stream.ReadNewString());
            break;
          case 2:
            stream.ReadInt64();
            stream.ReadBoolean();
            break;
          default:
            delete stream.ReadStream();
            break;
        }
      }
      break;
    case 2: {  // hexadecimal text, then the values in it
      std::string text = fuzz::Text(copy, (size_t)n);
      CStream hex(0);
      hex.FromHexString(text.c_str());
      char* back = nullptr;
      hex.ToHexString(&back);
      MM_Free(back);
      hex.SetPosition(0);
      delete ZDecompressStream(&hex);
      break;
    }
    default: {  // compress what is there and read it back
      CStream packed(0);
      ZCompressStream(&packed, &stream);
      packed.SetPosition(0);
      CStream* out = ZDecompressStream(&packed);
      if (!out || out->GetSize() != n || (n && std::memcmp(out->GetMemory(), copy, (size_t)n) != 0)) __builtin_trap();
      delete out;
      break;
    }
  }
  MM_Free(copy);
  return 0;
}
