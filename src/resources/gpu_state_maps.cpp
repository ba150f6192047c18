#include "resources/gpu_state_maps.h"

#include "data/ds_services.h"
#include "graphics/gpu_builtins.h"
#include "graphics/graphics_builtin_args.h"
#include "script/error_report.h"

namespace {

// A new map holding every state key with its requested value. Under the lock
// for the whole making: other threads make maps too.
GRAPHICS_BUILTIN(F_GpuGetState) {
  result = RValue_MakeReal(-1.0);
  CDsLock lock;
  const int32_t index = DsMap_CreateFromPairs(0);
  CDS_Map* map = DsMap_Get(index);
  GR_GpuState_VisitKeys([](const char* key, double value,
                           void* context) { static_cast<CDS_Map*>(context)->AddPair(key, value, nullptr); },
                        map);
  result = RValue_MakeReal(index);
}

// Every entry of the map whose key names a state sets it, in the map's order;
// other entries are passed over.
GRAPHICS_BUILTIN(F_GpuSetState) {
  result = RValue_MakeReal(-1.0);
  if (argc != 1) {
    Error_ShowRuntime("gpu_set_state() - wrong number of arguments - should take ds_map", false);
    return;
  }
  CDsLock lock;
  CDS_Map* map = DsMap_Get(Arg_Int32(args, 0));
  if (map == nullptr) {
    Error_ShowRuntime("gpu_set_state() - ds_map index is invalid", false);
    return;
  }
  for (DsMapEntry* entry = map->FindFirst(); entry != nullptr; entry = map->FindNext(&entry->key)) {
    if (entry->key.Kind() != KIND_STRING) continue;
    GR_GpuState_SetFromKey(RValue_GetStringPointer(&entry->key), &entry->value);
  }
}

const BuiltinDef kGpuStateMapFunctions[] = {
    SelfChecked("gpu_get_state", F_GpuGetState, 0, BUILTIN_FLAG_1),
    SelfChecked("gpu_set_state", F_GpuSetState, 1, BUILTIN_FLAG_1),
};

}  // namespace

void GpuStateMap_RegisterFunctions() { Builtins_Register(kGpuStateMapFunctions); }
