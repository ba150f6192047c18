/*
 * Lets scripts look up resources by name. One built-in turns the name into a value through the
 * constant lookup, the other asks the resource tables in turn which kind it is; both start from -1
 * as the answer for an unknown name.
 */
#include "game/asset_builtins.h"

#include "script/builtin_table.h"
#include "script/constants.h"

namespace {

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = Arg_Text(args, 0);
  RValue found = RValue_MakeReal(-1);
  Constant_Lookup(name, &found);
  // The old result is released before it is overwritten, so that anything it held is not leaked.
  RValue_Free(&result);
  result = found;
}

// The kinds of asset_get_type, in the order the tables are asked; the first
// that knows the name gives the answer.
struct AssetKind {
  ConstantResourceKind table;
  int32_t type;  // asset_object 0 ... asset_timeline 8; shaders 10
};
// The order decides when a name is in several tables: one shared by an object and a sprite answers
// 0.
constexpr AssetKind kAssetKinds[] = {
    {ConstantResourceKind::Object, 0},     {ConstantResourceKind::Sprite, 1},
    {ConstantResourceKind::Sound, 2},      {ConstantResourceKind::Audio, 2},
    {ConstantResourceKind::Background, 4}, {ConstantResourceKind::Path, 5},
    {ConstantResourceKind::Font, 7},       {ConstantResourceKind::TimeLine, 8},
    {ConstantResourceKind::Script, 6},     {ConstantResourceKind::Room, 3},
    {ConstantResourceKind::Shader, 10},
};

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = Arg_Text(args, 0);
  int32_t type = -1;
  if (name != nullptr) {
    for (const AssetKind& kind : kAssetKinds) {
      // A kind without a finder is skipped. Index 0 is a valid find, hence the test for zero or
      // above.
      ResourceNameFinder find = Constants_ResourceFinder(kind.table);
      if (find != nullptr && find(name) >= 0) {
        type = kind.type;
        break;
      }
    }
  }
  result = RValue_MakeReal(type);
}

const BuiltinDef kAssetFunctions[] = {
    {"asset_get_index", F_AssetGetIndex, 1, 1, BUILTIN_FLAG_1},
    {"asset_get_type", F_AssetGetType, 1, 1, BUILTIN_FLAG_1},
};

}  // namespace

void AssetResource_RegisterFunctions() { Builtins_Register(kAssetFunctions); }
