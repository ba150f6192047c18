// The built-ins over maps. Other threads build and fill maps, so each of
// these holds "DsMutex" from its first step to its last, argument reading
// and error reports included.
#include "data/ds_builtin_support.h"

namespace {

CDS_Map* ArgMap(RValue* args) { return DS_ArgStructure(g_DsMaps, args, 0); }

void ds_map_copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  CDS_Map* destination = ArgMap(args);
  if (destination == nullptr) return;
  if (CDS_Map* source = DS_ArgStructure(g_DsMaps, args, 1)) destination->Copy(source);
}

void ds_map_size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) DS_ReturnReal(result, map->Size());
}

void ds_map_empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  DS_ReturnReal(result, 0);
  if (CDS_Map* map = ArgMap(args)) DS_ReturnReal(result, map->Empty() ? 1 : 0);
}

// Each lean entry below takes the routine's lock and, for an index that
// plainly names a live map, does what the routine does with it; any other
// index goes to the routine, which converts or reports it. The set and the
// lookup first try, on the first thread while no other has used the
// structures, the map's short forms for a whole-number key or for a text
// key whose record keeps its hash, calling nothing, so that they save no
// registers; anything else goes to a second part with a hold of its own,
// which looks the map up again (another thread may have changed the table
// meanwhile, as it might have before the call).
CDS_Map* LeanMap(const RValue* args) { return DS_LeanStructure(g_DsMaps, args, 0); }

// A lean entry's second part: the routine's work (Work) under a hold, for
// an index that plainly names a live map.
template <void (*Work)(CDS_Map*, RValue*, RValue&)>
[[gnu::noinline]] bool LeanRest(RValue* args, RValue* result) {
  CDsLock lock;
  CDS_Map* map = LeanMap(args);
  if (map == nullptr) return false;
  Work(map, args, *result);
  return true;
}

// A lean entry whose first part (Short: true when it has done the call's
// work on the map, its answer in the cleared result) runs without the
// hold; anything else goes to the second part.
template <bool (*Short)(CDS_Map*, RValue*, RValue*), void (*Work)(CDS_Map*, RValue*, RValue&)>
bool LeanCall(RValue* args, int32_t, RValue* result) {
  int32_t depth;
  if (g_DsLock.TryEnterUnlocked(&depth)) [[likely]] {
    CDS_Map* map = LeanMap(args);
    const bool done = map != nullptr && Short(map, args, result);
    g_DsLock.LeaveUnlocked(depth);
    if (done) return true;
  }
  return LeanRest<Work>(args, result);
}

void ExistsWork(CDS_Map* map, RValue* args, RValue& result) { DS_ReturnReal(result, map->Exists(&args[1]) ? 1 : 0); }

void ds_map_exists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  DS_ReturnReal(result, 0);
  if (CDS_Map* map = ArgMap(args)) ExistsWork(map, args, result);
}

[[gnu::always_inline]] inline bool ExistsShort(CDS_Map* map, RValue* args, RValue* result) {
  const RValue* value;
  if (!map->FindShortValue(&args[1], &value)) return false;
  if (value != nullptr) *result = RValue_MakeReal(1);
  return true;
}

bool ds_map_exists_lean(RValue* args, int32_t n, RValue* result) { return LeanCall<ExistsShort, ExistsWork>(args, n, result); }

void ds_map_set(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) map->Set(&args[1], &args[2], nullptr);
}

[[gnu::noinline]] bool SetLeanRest(RValue* args) {
  CDsLock lock;
  CDS_Map* map = LeanMap(args);
  if (map == nullptr) return false;
  map->Set(&args[1], &args[2], nullptr);
  return true;
}

bool ds_map_set_lean(RValue* args, int32_t, RValue*) {
  int32_t depth;
  if (g_DsLock.TryEnterUnlocked(&depth)) [[likely]] {
    CDS_Map* map = LeanMap(args);
    const bool done = map != nullptr && (args[1].kind == KIND_STRING ? map->SetText(&args[1], &args[2])
                                                                     : map->SetWhole(&args[1], &args[2]));
    g_DsLock.LeaveUnlocked(depth);
    if (done) return true;
  }
  return SetLeanRest(args);
}

void ds_map_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  DS_ReturnValue(result, &args[2]);  // before the check: a bad index still gives the value
  if (CDS_Map* map = ArgMap(args)) map->Set(&args[1], &args[2], nullptr);
}

void ds_map_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  CDS_Map* map = ArgMap(args);
  if (map == nullptr) return;
  RValue previous = RValue_MakeUndefined();
  map->Set(&args[1], &args[2], &previous);
  DS_ReturnValue(result, &previous);
  RValue_Release(&previous);
}

// The owning adds: the value must be a plain number naming a structure of
// the kind; it is stored with the kind's mark.
template <typename T>
void AddOwned(RValue& result, RValue* args, DsTable<T>& table, uint32_t mark, const char* message) {
  CDsLock lock;
  DS_ReturnReal(result, 0);
  CDS_Map* map = ArgMap(args);
  if (map == nullptr) return;
  RValue* value = &args[2];
  if (value->kind != KIND_NUMBER || table.Get(Arg_Int32(args, 2)) == nullptr) {
    DS_ReportError("%s", message);
    return;
  }
  RValue marked = *value;  // a number: nothing to count
  marked.kind = KIND_NUMBER | mark;
  DS_ReturnReal(result, map->Add(&args[1], &marked) ? 1 : 0);
}

void ds_map_add_map(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  AddOwned(result, args, g_DsMaps, DS_MARK_MAP, "Invalid map index for value");
}

void ReplaceWork(CDS_Map* map, RValue* args, RValue& result) {
  DS_ReturnReal(result, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

void ds_map_replace(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  DS_ReturnReal(result, 0);
  if (CDS_Map* map = ArgMap(args)) ReplaceWork(map, args, result);
}

// A number over a present key's number (the answer 1), or a number added
// in dense use (the answer 0).
[[gnu::always_inline]] inline bool ReplaceShort(CDS_Map* map, RValue* args, RValue* result) {
  bool present;
  if (!map->ReplaceShort(&args[1], &args[2], &present)) return false;
  if (present) *result = RValue_MakeReal(1);
  return true;
}

bool ds_map_replace_lean(RValue* args, int32_t n, RValue* result) {
  return LeanCall<ReplaceShort, ReplaceWork>(args, n, result);
}

// The owning replaces: the value keeps its low 28 bits and takes the mark alone.
template <typename T>
void ReplaceOwned(RValue& result, RValue* args, DsTable<T>& table, uint32_t mark, const char* message,
                  bool refuseSelf) {
  CDsLock lock;
  DS_ReturnReal(result, 0);
  CDS_Map* map = ArgMap(args);
  if (map == nullptr) return;
  int32_t index = Arg_Int32(args, 2);
  if (refuseSelf && index == Arg_Int32(args, 0)) {
    DS_ReportError("Unable to use same map for replace");
    return;
  }
  if (table.Get(index) == nullptr) {
    DS_ReportError("%s", message);
    return;
  }
  RValue marked = args[2];  // stored as a counted copy; the argument keeps its own reference
  marked.kind = (marked.kind & 0x0FFFFFFFu) | mark;
  DS_ReturnReal(result, map->Replace(&args[1], &marked) ? 1 : 0);
}

void ds_map_replace_list(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ReplaceOwned(result, args, g_DsLists, DS_MARK_LIST, "Invalid list index for value", false);
}

void ds_map_replace_map(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ReplaceOwned(result, args, g_DsMaps, DS_MARK_MAP, "Invalid map index for value", true);
}

void ds_map_delete(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) map->Delete(&args[1]);
}

// The value of args[1]'s entry in the map, or undefined: the answer of
// ds_map_find_value and of its lean entry alike.
[[gnu::always_inline]] inline void ReturnMapValue(RValue& result, CDS_Map* map, RValue* args) {
  const RValue* value = map->FindValue(&args[1]);
  if (value != nullptr && value->Kind() == KIND_NUMBER) {
    // A number, the usual value of a grid or table: copied here, as
    // DS_ReturnValue copies it (without the ownership marks).
    RValue_Release(&result);
    result.v64 = value->v64;
    result.flags = value->flags;
    result.kind = value->kind & ~(DS_MARK_LIST | DS_MARK_MAP);
    return;
  }
  if (value != nullptr && value->Kind() == KIND_INT32) {
    // The same of an int: its four bytes over the released payload.
    RValue_Release(&result);
    result.v64 = (uint32_t)value->v32;
    result.flags = value->flags;
    result.kind = value->kind & ~(DS_MARK_LIST | DS_MARK_MAP);
    return;
  }
  DS_ReturnValue(result, value);
}

void ds_map_find_value(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) ReturnMapValue(result, map, args);
}

[[gnu::noinline]] bool FindValueLeanRest(RValue* args, RValue* result) {
  CDsLock lock;
  CDS_Map* map = LeanMap(args);
  if (map == nullptr) return false;
  ReturnMapValue(*result, map, args);
  return true;
}

// The entry the last lookup's lean entry found under a text key: the map
// argument as given (its 16 bytes), the entry, and the count of freed
// entries then (g_DsMapEntriesFreed). A replace of the same map and key
// that follows (ds_map_replace(m, k, ds_map_find_value(m, k) + v)) stores
// there at once while no entry has been freed since: the entry is then still
// live and the map's.
struct FoundEntry {
  RValue map;
  DsMapEntry* entry = nullptr;
  uint64_t freed = 0;
};
FoundEntry s_Found;

// ds_map_replace's and ds_map_set's store for a caller that keeps the map
// and the key apart (its locals): where the last lookup found that map's
// entry of that key, a number value replaces a number there, and the call
// is done (its answer unread); else nothing changes (false) and the call
// runs as usual.
bool ds_map_replace_found(const RValue* map, const RValue* key, const RValue* value) {
  int32_t depth;
  if (!g_DsLock.TryEnterUnlocked(&depth)) return false;
  DsMapEntry* e = s_Found.entry;
  const bool done = e != nullptr && s_Found.freed == g_DsMapEntriesFreed && CDS_Map::SameBytes(map, &s_Found.map) &&
                    CDS_Map::ReplaceInEntry(e, key, value);
  g_DsLock.LeaveUnlocked(depth);
  return done;
}

// The lookup's short way, without the hold, for the map argument and the
// key where they lie: true with result set (the number found, or undefined
// for an absent key), noting the entry of a number found under a text key
// for a store that follows (s_Found); false with nothing changed.
[[gnu::always_inline]] inline bool FindShortInto(const RValue* mapArg, const RValue* key, RValue* result) {
  int32_t depth;
  if (!g_DsLock.TryEnterUnlocked(&depth)) [[unlikely]] return false;
  CDS_Map* map = g_DsMaps.GetPlain(mapArg);
  const RValue* value;
  bool done = false;
  if (map != nullptr && map->FindShortValue(key, &value)) {
    if (value == nullptr) {
      RValue_SetReleased(result);
      done = true;
    } else if (value->kind == KIND_NUMBER) {
      *result = *value;
      done = true;
      if (key->kind == KIND_STRING) {
        std::memcpy(&s_Found.map, mapArg, 16);
        s_Found.entry = CDS_Map::EntryOfValue(value);
        s_Found.freed = g_DsMapEntriesFreed;
      }
    }
  }
  g_DsLock.LeaveUnlocked(depth);
  return done;
}

// The result comes in cleared (the number 0, holding nothing): a number
// found is copied over it whole, as ReturnMapValue copies one without marks.
bool ds_map_find_value_lean(RValue* args, int32_t, RValue* result) {
  if (FindShortInto(&args[0], &args[1], result)) return true;
  return FindValueLeanRest(args, result);
}

// ds_map_find_value's read for a caller that keeps the map and the key
// apart (its locals): the short way alone.
bool ds_map_find_value_direct(const RValue* map, const RValue* key, RValue* result) {
  return FindShortInto(map, key, result);
}

void ReturnKey(RValue& result, const DsMapEntry* entry) { DS_ReturnValue(result, entry != nullptr ? &entry->key : nullptr); }

void ds_map_find_next(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) ReturnKey(result, map->FindNext(&args[1]));
}

void ds_map_find_previous(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) ReturnKey(result, map->FindPrevious(&args[1]));
}

void ds_map_find_first(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) ReturnKey(result, map->FindFirst());
}

void ds_map_find_last(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) ReturnKey(result, map->FindLast());
}

void ds_map_write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) DS_ReturnText(result, map->Write());
}

void ds_map_read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  CDsLock lock;
  CDS_Map* map = ArgMap(args);
  if (map == nullptr) return;
  const char* text = Arg_Text(args, 1);
  if (argc == 3) Arg_Int32(args, 2);  // read (as every reader does) but unused by maps
  DS_ReportDamagedText(map->Read(text));
}

const BuiltinDef kMapFunctions[] = {
    {"ds_map_create", ds_map_create, 0, 1, BUILTIN_FLAG_1},
    {"ds_map_destroy", ds_map_destroy, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_clear", ds_map_clear, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_copy", ds_map_copy, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_size", ds_map_size, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_empty", ds_map_empty, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_exists", ds_map_exists, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_add", ds_map_add, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_set", ds_map_set, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_set_pre", ds_map_set_pre, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_set_post", ds_map_set_post, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_add_list", ds_map_add_list, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_add_map", ds_map_add_map, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_replace", ds_map_replace, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_replace_list", ds_map_replace_list, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_replace_map", ds_map_replace_map, 3, 3, BUILTIN_FLAG_1},
    {"ds_map_delete", ds_map_delete, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_find_value", ds_map_find_value, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_find_next", ds_map_find_next, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_find_previous", ds_map_find_previous, 2, 2, BUILTIN_FLAG_1},
    {"ds_map_find_first", ds_map_find_first, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_find_last", ds_map_find_last, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_write", ds_map_write, 1, 1, BUILTIN_FLAG_1},
    {"ds_map_read", ds_map_read, 2, 3, BUILTIN_FLAG_1},
};

}  // namespace

bool ds_map_add_lean(RValue* args, int32_t n, RValue* result);

const BuiltinLeanDef kMapLeans[] = {
    {ds_map_exists, ds_map_exists_lean},
    {ds_map_add, ds_map_add_lean},
    {ds_map_set, ds_map_set_lean},
    {ds_map_replace, ds_map_replace_lean},
    {ds_map_find_value, ds_map_find_value_lean},
};

void DsMap_RegisterFunctions() {
  Builtins_Register(kMapFunctions, kMapLeans);
  // A set of a key present under a text key replaces its value as a replace
  // does (the accessor's m[? k] = m[? k] + v).
  Function_GiveDirectStore(ds_map_replace_lean, ds_map_find_value_lean, ds_map_replace_found);
  Function_GiveDirectStore(ds_map_set_lean, ds_map_find_value_lean, ds_map_replace_found);
  Function_GiveDirectRead(ds_map_find_value_lean, ds_map_find_value_direct);
}

void ds_map_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  CDsLock lock;
  int32_t buckets = DS_MAP_DEFAULT_BUCKETS;
  if (argc == 1) {
    buckets = Arg_Int32(args, 0);
    if (buckets < 1 || buckets > DS_MAP_MAX_BUCKETS) {
      DS_ReportError("ds_map_create: bucket count %d is outside 1 .. %d", buckets, DS_MAP_MAX_BUCKETS);
      DS_ReturnReal(result, -1);
      return;
    }
  }
  int32_t index = DsMap_NewSlot();
  g_DsMaps.slots[index] = new CDS_Map(buckets);
  DS_ReturnReal(result, index);
}

// An index inside the table whose slot is already empty is let go silently.
void ds_map_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  int32_t index = Arg_Int32(args, 0);
  if (index < 0 || index >= g_DsMaps.count) {
    DS_ReportBadIndex();
    return;
  }
  g_DsMaps.Destroy(index);
}

void ds_map_clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  if (CDS_Map* map = ArgMap(args)) map->Clear();
}

namespace {

void AddWork(CDS_Map* map, RValue* args, RValue& result) { DS_ReturnReal(result, map->Add(&args[1], &args[2]) ? 1 : 0); }

// A key present: nothing added, the answer 0. A whole number absent that the
// map's short set adds: the answer 1.
[[gnu::always_inline]] inline bool AddShort(CDS_Map* map, RValue* args, RValue* result) {
  bool added;
  if (map->PutDense(&args[1], &args[2], true, &added)) {
    if (added) *result = RValue_MakeReal(1);
    return true;
  }
  DsMapEntry* entry;
  if (!map->FindShort(&args[1], &entry)) return false;
  if (entry != nullptr) return true;
  if (args[1].kind == KIND_STRING || !map->SetWhole(&args[1], &args[2])) return false;
  *result = RValue_MakeReal(1);
  return true;
}

}  // namespace

bool ds_map_add_lean(RValue* args, int32_t n, RValue* result) { return LeanCall<AddShort, AddWork>(args, n, result); }

void ds_map_add(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDsLock lock;
  DS_ReturnReal(result, 0);
  if (CDS_Map* map = ArgMap(args)) AddWork(map, args, result);
}

void ds_map_add_list(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  AddOwned(result, args, g_DsLists, DS_MARK_LIST, "Invalid list index for value");
}
