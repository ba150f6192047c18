// Secure map files: saved and loaded on one machine, refused when the header
// was changed or made elsewhere, in files and in buffers.
#include "data/ds_services.h"
#include "core/buffer.h"
#include "io/ds_value_access.h"
#include "io/ds_secure.h"
#include "io/io_builtin_fixture.h"
#include "io/json_builtins.h"

namespace {

class SecureMapTest : public IoBuiltinTest {
 protected:
  static std::string JsonOf(int32_t map) {
    char* text = nullptr;
    Json_EncodeMapText(map, &text);
    std::string out = text ? text : "";
    MM_Free(text);
    return out;
  }
};

TEST_F(SecureMapTest, SavedMapsLoadOnTheSameMachineOnly) {
  int32_t map = DsMap_Create();
  DsMap_AddString(map, "name", "hero");
  DsMap_AddReal(map, "gold", 250);
  EXPECT_EQ(CallReal("ds_map_secure_save", {Num(map), Str("save1.dat")}), 0);
  EXPECT_EQ(CallReal("ds_map_secure_save", {Num(map), Str("save2.dat")}), 0);
  std::string first = ReadFile(save + "/save1.dat"), second = ReadFile(save + "/save2.dat");
  ASSERT_GT(first.size(), 80u);
  EXPECT_EQ(first.substr(0, 80), second.substr(0, 80));
  // The body is the Base64 form of the JSON text and its NUL.
  EXPECT_EQ(Python("import base64, json\nb = base64.b64decode('" + first.substr(80) +
                   "')\nprint(b[-1] == 0, json.loads(b[:-1]) == {'name': 'hero', 'gold': 250})\n"),
            "True True");

  int32_t loaded = (int32_t)CallReal("ds_map_secure_load", {Str("save1.dat")});
  ASSERT_GE(loaded, 0);
  EXPECT_NE(loaded, map);
  EXPECT_EQ(JsonOf(loaded), JsonOf(map));
  DsMap_Destroy(loaded);

  for (size_t at : {0u, 41u, 79u}) {
    std::string changed = first;
    changed[at] = changed[at] == '0' ? '1' : '0';
    WriteFile(save + "/changed.dat", changed);
    EXPECT_EQ(CallReal("ds_map_secure_load", {Str("changed.dat")}), -1) << at;
  }
  WriteFile(save + "/short.dat", first.substr(0, 79));
  EXPECT_EQ(CallReal("ds_map_secure_load", {Str("short.dat")}), -1);
  EXPECT_EQ(CallReal("ds_map_secure_load", {Str("missing.dat")}), -1);
  DsMap_Destroy(map);
}

TEST_F(SecureMapTest, MissingMapsSaveAsEmptyAndFailuresAreReported) {
  EXPECT_EQ(CallReal("ds_map_secure_save", {Num(4321), Str("empty.dat")}), 0);
  int32_t loaded = (int32_t)CallReal("ds_map_secure_load", {Str("empty.dat")});
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(DsMap_Get(loaded)->Size(), 0);
  DsMap_Destroy(loaded);
  // A file that cannot be written is a failure, not a silent success.
  EXPECT_EQ(CallReal("ds_map_secure_save", {Num(4321), Str((root + "/outside.dat").c_str())}), -1);
  EXPECT_FALSE(Exists(root + "/outside.dat"));
}

TEST_F(SecureMapTest, BuffersCarryTheSameText) {
  int32_t map = DsMap_Create();
  DsMap_AddReal(map, "level", 3);
  int32_t buffer = Buffer_Create(1, BUFFER_GROW, 1);
  EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {Num(map), Num(buffer)}), 0);
  CallReal("buffer_seek", {Num(buffer), Num(0), Num(0)});
  int32_t loaded = (int32_t)CallReal("ds_map_secure_load_buffer", {Num(buffer)});
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(JsonOf(loaded), JsonOf(map));
  DsMap_Destroy(loaded);

  int32_t small = Buffer_Create(20, BUFFER_FIXED, 1);
  EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {Num(map), Num(small)}), -2);
  EXPECT_EQ(CallReal("ds_map_secure_save_buffer", {Num(map), Num(999)}), -1);
  EXPECT_TRUE(ErrorSays("Illegal Buffer Index"));
  EXPECT_EQ(CallReal("ds_map_secure_load_buffer", {Num(small)}), -1);
  EXPECT_EQ(CallReal("ds_map_secure_load_buffer", {Num(999)}), -1);
  Buffer_Free(buffer);
  Buffer_Free(small);
  DsMap_Destroy(map);
}

// A random id is made once and kept in the save area; files saved under one
// id do not load under another.
TEST_F(SecureMapTest, WithoutAMachineIdAPerUserIdIsKept) {
  DsSecure_ForgetDeviceId();
  std::string first = DsSecure_DeviceId();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(ReadFile(save + "/device_id.dat"), first);
  int32_t map = DsMap_Create();
  EXPECT_EQ(CallReal("ds_map_secure_save", {Num(map), Str("s.dat")}), 0);
  DsSecure_ForgetDeviceId();
  EXPECT_EQ(DsSecure_DeviceId(), first);  // the kept id, not a new one
  int32_t loaded = (int32_t)CallReal("ds_map_secure_load", {Str("s.dat")});
  EXPECT_GE(loaded, 0);
  DsMap_Destroy(loaded);

  std::remove((save + "/device_id.dat").c_str());
  DsSecure_ForgetDeviceId();
  EXPECT_NE(DsSecure_DeviceId(), first);
  EXPECT_EQ(CallReal("ds_map_secure_load", {Str("s.dat")}), -1);
  DsSecure_ForgetDeviceId();
  DsMap_Destroy(map);
}

}  // namespace
