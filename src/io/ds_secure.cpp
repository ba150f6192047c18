// Secure map files.
#include "io/ds_secure.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>
#include <cctype>

#include "core/console.h"
#include "core/digest.h"
#include "core/file_layer.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "core/buffer.h"
#include "io/json_builtins.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

// Two digests of five words, each word eight hex digits: 2 * 5 * 8 = 80 characters, with no NUL.
constexpr size_t kHeaderLength = 80;
constexpr const char* kDeviceIdFile = "device_id.dat";

// The device id, read once: it lasts the whole process on purpose.
std::string s_DeviceId;

// Accepts 16 or more hex digits and nothing else, so even a trailing line break in the kept file
// makes ReadOrMakeUserId replace the id, after which maps saved under the old one no longer load.
bool IsHexId(const std::string& id) {
  if (id.size() < 16) return false;
  for (char c : id)
    if (!std::isxdigit((unsigned char)c)) return false;
  return true;
}

// A per-user id kept in the save area, made from the system's random source
// the first time.
std::string ReadOrMakeUserId() {
  std::string id;
  size_t length = 0;
  if (uint8_t* bytes = LoadSave_ReadSaveFile(kDeviceIdFile, &length)) {
    id.assign((const char*)bytes, length);
    MM_Free(bytes);
    if (IsHexId(id)) return id;
  }
  std::random_device random;
  char made[33];
  // Each draw gives eight digits at offsets 0, 8, 16 and 24; the last NUL lands at index 32, which
  // is why the array holds 33. Only the 32 digits are written to the file, since a NUL there would
  // fail IsHexId.
  for (int i = 0; i < 4; ++i) std::snprintf(made + 8 * i, 9, "%08x", (unsigned)random());
  if (!LoadSave_WriteSaveFile(kDeviceIdFile, made, 32) && g_DebugConsole)
    g_DebugConsole->Output("secure maps: the device id could not be kept; saves of this run load only in it\n");
  id.assign(made, 32);
  return id;
}

// Returns the digest as 40 lowercase hex digits. The terminating NUL is part of the hashed input,
// so dropping it would change every header and reject existing saves.
std::string SHA1Words(const std::string& text) {
  SHA1Context ctx;
  SHA1_Reset(&ctx);
  SHA1_Input(&ctx, (const uint8_t*)text.c_str(), (uint32_t)text.size() + 1);  // with the NUL
  SHA1_Result(&ctx);
  std::string words;
  for (int i = 0; i < 5; ++i) {
    char word[9];
    std::snprintf(word, sizeof(word), "%08x", ctx.hash[i]);
    words += word;
  }
  return words;
}

std::string SecureText(int32_t map) {
  char* json = nullptr;
  Json_EncodeMapText(map, &json);
  const char* body = json ? json : "{ }";
  uint32_t length = (uint32_t)std::strlen(body) + 1;  // the NUL goes in too
  // Base64 turns each started group of three bytes into four characters, plus one for the NUL. The
  // fallback "{ }" counts 4 bytes with its NUL, giving 4 * 2 + 1 = 9. The resize below then cuts
  // the string at the NUL.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  Base64_Encode((const uint8_t*)body, length, encoded.data());
  encoded.resize(std::strlen(encoded.c_str()));
  // Freed only here because body may point into json until the encoding is done.
  MM_Free(json);
  return DsSecure_MakeHeader() + encoded;
}

// A new map from the text after the header, or -1.
int32_t LoadBody(const char* base64, size_t length) {
  // The copy supplies the terminating NUL, as the decoder is given no input length and the
  // caller's bytes may end without one.
  std::string text(base64, length);
  std::vector<uint8_t> decoded(length / 4 * 3 + 4);
  int32_t n = Base64_Decode(text.c_str(), (int32_t)decoded.size(), decoded.data(), true);
  // The saved text carries its own NUL, so the JSON ends there and any padding bytes after it are
  // ignored. A failed or empty decode passes on an empty string.
  std::string json((const char*)decoded.data(), n > 0 ? strnlen((const char*)decoded.data(), (size_t)n) : 0);
  return Json_DecodeIntoMap(json.c_str(), -1);
}

void F_SecureSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t map = KvGI32(args, 0);
  const char* name = KvGS(args, 1);
  std::string text = SecureText(map);
  // A file that could not be written was reported by the writer.
  bool written = name && LoadSave_WriteSaveFile(name, text.data(), text.size());
  result = RValue_MakeReal(written ? 0 : -1);
}

void F_SecureSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t map = KvGI32(args, 0);
  IBuffer* buffer = Buffer_Get(KvGI32(args, 1));
  if (!buffer) {
    Error_ShowRuntime("Illegal Buffer Index", false);
    result = RValue_MakeReal(-1);
    return;
  }
  RValue text = RValue_MakeUndefined();
  RValue_InitString(&text, SecureText(map).c_str());
  result = RValue_MakeReal(buffer->Write(BUFFER_TEXT, &text));
  RValue_Release(&text);
}

void F_SecureLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Set first, so that every early return below reports -1.
  result = RValue_MakeReal(-1);
  const char* name = KvGS(args, 0);
  if (!name || !LoadSave_SaveFileExists(name)) return;
  size_t length = 0;
  uint8_t* bytes = LoadSave_ReadSaveFile(name, &length);
  if (!bytes) return;
  // The length test must come first, because DsSecure_CheckHeader reads 80 bytes without knowing
  // how many there are.
  if (length >= kHeaderLength && DsSecure_CheckHeader((const char*)bytes))
    result = RValue_MakeReal(LoadBody((const char*)bytes + kHeaderLength, length - kHeaderLength));
  MM_Free(bytes);
}

void F_SecureLoadBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(-1);
  IBuffer* buffer = Buffer_Get(KvGI32(args, 0));
  if (!buffer) return;
  char header[kHeaderLength];
  if (buffer->ReadBytes(header, 1, kHeaderLength) != (int32_t)kHeaderLength || !DsSecure_CheckHeader(header)) return;
  // Room for the text after the header: a buffer of 200 bytes gives 121, one more than the 120
  // left past an 80-byte header.
  int64_t most = (int64_t)buffer->size - 79;
  if (most <= 0) return;
  std::vector<char> body((size_t)most);
  int32_t n = buffer->ReadBytes(body.data(), 1, (size_t)most);
  result = RValue_MakeReal(LoadBody(body.data(), (size_t)n));
}

const struct {
  const char* name;
  BuiltinRoutine routine;
} kSecureFunctions[] = {
    {"ds_map_secure_save", F_SecureSave},
    {"ds_map_secure_save_buffer", F_SecureSaveBuffer},
    {"ds_map_secure_load", F_SecureLoad},
    {"ds_map_secure_load_buffer", F_SecureLoadBuffer},
};

}  // namespace

void DsSecure_ForgetDeviceId() { s_DeviceId.clear(); }

std::string DsSecure_DeviceId() {
  // Empty means not read yet. ReadOrMakeUserId returns at least 16 digits, so the file is touched
  // once until DsSecure_ForgetDeviceId clears the id.
  if (s_DeviceId.empty()) s_DeviceId = ReadOrMakeUserId();
  return s_DeviceId;
}

// Digest A covers the device id with a marker put inside it, digest B the
// marker; both depend on the id alone.
std::string DsSecure_MakeHeader() {
  std::string id = DsSecure_DeviceId();
  uint32_t crc = CRC32_Buffer(id.data(), (int32_t)id.size());
  char marker[8];
  // The marker has three digits, from 100 to 999. With a crc of 5000 it is 100 + 500 = "600", and
  // for a 32-digit id it goes in at 4 % 33 = 4, after the fourth digit.
  std::snprintf(marker, sizeof(marker), "%03u", 100 + crc % 900);
  std::string marked = id;
  marked.insert(id.empty() ? 0 : (crc >> 10) % (id.size() + 1), marker);
  std::string a = SHA1Words(marked), b = SHA1Words(marker);
  std::string header;
  // Words of the two digests alternate, A first, to make the 80 characters. Changing this order,
  // the marker or its position makes existing saves unloadable.
  for (int i = 0; i < 5; ++i) header += a.substr(8 * i, 8) + b.substr(8 * i, 8);
  return header;
}

// Rebuilds the header from the current device id, so a map saved under another id is refused. The
// caller must supply at least 80 readable bytes.
bool DsSecure_CheckHeader(const char* header) {
  if (!header) return false;
  std::string expected = DsSecure_MakeHeader();
  for (size_t group = 0; group < kHeaderLength; group += 8)
    if (std::memcmp(header + group, expected.data() + group, 8) != 0) return false;
  return true;
}

void DsSecure_InstallFunctions() {
  for (const auto& f : kSecureFunctions) Function_Replace(f.name, f.routine);
}
