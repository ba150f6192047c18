// Base64 and the MD5 and SHA-1 digests for game scripts: of texts as UTF-8
// bytes, of texts as UTF-16 code units, and of whole files.
#include "services/digest_builtins.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/utf8.h"
#include "script/builtin_table.h"

namespace {

void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

const char* TextOf(RValue* args) {
  const char* text = Arg_Text(args, 0);
  return text ? text : "";
}

// The UTF-16 code units of a text, each as two bytes, low byte first; a
// character above U+FFFF becomes its surrogate pair.
std::vector<uint8_t> Utf16Bytes(const char* text) {
  std::vector<uint8_t> bytes;
  auto unit = [&bytes](uint32_t u) {
    bytes.push_back((uint8_t)(u & 0xFF));
    bytes.push_back((uint8_t)(u >> 8));
  };
  const char* p = text;
  while (*p != '\0') {
    uint32_t c = UTF8_DecodeChar(&p);
    if (c > 0xFFFF && c <= 0x10FFFF) {
      c -= 0x10000;
      unit(0xD800 | (c >> 10));
      unit(0xDC00 | (c & 0x3FF));
    } else {
      unit(c & 0xFFFF);
    }
  }
  return bytes;
}

// A digest fed in pieces: MD5 or SHA-1.
struct Digest {
  bool sha1;
  MD5Context md5;
  SHA1Context sha;
  explicit Digest(bool useSha1) : sha1(useSha1) {
    if (sha1) SHA1_Reset(&sha);
    else MD5_Init(&md5);
  }
  void Feed(const uint8_t* bytes, size_t length) {
    // Fed in pieces that fit the engines' 32-bit lengths.
    while (length > 0) {
      const uint32_t piece = length > 0x40000000u ? 0x40000000u : (uint32_t)length;
      if (sha1) SHA1_Input(&sha, bytes, piece);
      else MD5_Update(&md5, bytes, piece);
      bytes += piece;
      length -= piece;
    }
  }
  // Lower-case hexadecimal: MD5's 16 bytes, SHA-1's five words each as
  // eight digits (the big-endian digest).
  std::string Hex() {
    char text[41] = {};
    if (sha1) {
      SHA1_Result(&sha);
      uint8_t digest[20];
      SHA1_GetDigest(&sha, digest);
      Digest_HexText(digest, 20, text);
    } else {
      MD5_Final(&md5);
      Digest_HexText(md5.digest, 16, text);
    }
    return text;
  }
};

template <bool Sha1>
void F_DigestUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = TextOf(args);
  Digest d(Sha1);
  d.Feed((const uint8_t*)text, std::strlen(text));
  SetText(result, d.Hex().c_str());
}

template <bool Sha1>
void F_DigestUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const std::vector<uint8_t> bytes = Utf16Bytes(TextOf(args));
  Digest d(Sha1);
  d.Feed(bytes.data(), bytes.size());
  SetText(result, d.Hex().c_str());
}

// A file of the save area first, else one of the game's included files; an
// empty text when neither has it.
template <bool Sha1>
void F_DigestFile(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = TextOf(args);
  Digest d(Sha1);
  if (LoadSave_SaveFileExists(name)) {
    char path[2048] = {};
    LoadSave_ResolveSavePath(path, name);
    FILE* file = LoadSave_OpenFile(path, "rb");
    if (file == nullptr) return SetText(result, "");
    uint8_t piece[2048];
    for (;;) {
      const size_t n = std::fread(piece, 1, sizeof piece, file);
      if (n == 0) break;
      d.Feed(piece, n);
    }
    std::fclose(file);
  } else if (LoadSave_GameFileExists(name)) {
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadGameFile(name, &size);
    if (bytes == nullptr) return SetText(result, "");
    d.Feed(bytes, size);
    MM_Free(bytes);
  } else {
    return SetText(result, "");
  }
  SetText(result, d.Hex().c_str());
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = TextOf(args);
  const size_t n = std::strlen(text);
  std::vector<char> out(4 * ((n + 2) / 3) + 1, '\0');
  Base64_Encode((const uint8_t*)text, (uint32_t)n, out.data());
  SetText(result, out.data());
}

// White space between the characters (text wrapped over lines) is passed
// over; decoding stops at "=" or any other character outside the alphabet,
// and the result ends at the first NUL byte it holds.
void F_Base64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = TextOf(args);
  const size_t n = std::strlen(text);
  std::vector<uint8_t> out(3 * n / 4 + 4, 0);
  Base64_Decode(text, (int32_t)out.size(), out.data(), true);
  SetText(result, (const char*)out.data());
}

const BuiltinDef kDigestFunctions[] = {
    {"base64_encode", F_Base64Encode, 1, 1},
    {"base64_decode", F_Base64Decode, 1, 1},
    {"md5_string_utf8", F_DigestUtf8<false>, 1, 1},
    {"md5_string_unicode", F_DigestUnicode<false>, 1, 1},
    {"md5_file", F_DigestFile<false>, 1, 1},
    {"sha1_string_utf8", F_DigestUtf8<true>, 1, 1},
    {"sha1_string_unicode", F_DigestUnicode<true>, 1, 1},
    {"sha1_file", F_DigestFile<true>, 1, 1},
};

}  // namespace

void Services_RegisterDigestFunctions() { Builtins_Register(kDigestFunctions); }
