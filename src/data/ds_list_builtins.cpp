// The built-ins over lists.
#include "data/ds_builtin_support.h"

namespace {

// Implements the script-facing operations on lists, which scripts know by number: each number is
// an index into the shared table g_DsLists. A list is created into a table slot, and its index
// comes back as a real that later calls pass as argument 0. Most routines resolve that index
// through the helper below and do nothing more when it yields null, so their result is left
// unwritten. The work itself is done by CDS_List, with these routines converting arguments and
// results. The tables near the end tie script names to the routines and pair one of them with a
// shorter path.
CDS_List* ArgList(RValue* args) { return DS_ArgStructure(g_DsLists, args, 0); }

// An index inside the table whose slot is already empty is let go silently.
void ds_list_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The index is tested here rather than through ArgList so that the two failures stay apart. With
  // a count of 3, -1 and 3 are reported, while 0 to 2 go on to Destroy even if the slot is empty.
  int32_t index = Arg_Int32(args, 0);
  if (index < 0 || index >= g_DsLists.count) {
    DS_ReportBadIndex();
    return;
  }
  g_DsLists.Destroy(index);
}

void ds_list_clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) list->Clear();
}

void ds_list_copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Both lists are resolved before anything is changed, so a bad source index leaves the
  // destination as it was.
  CDS_List* destination = ArgList(args);
  if (destination == nullptr) return;
  if (CDS_List* source = DS_ArgStructure(g_DsLists, args, 1)) destination->Copy(source);
}

void ds_list_size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) DS_ReturnReal(result, list->Size());
}

void ds_list_empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) DS_ReturnReal(result, list->Empty() ? 1 : 0);
}

void ds_list_add(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  // The table lets this routine be called with no arguments at all, so argc is tested before
  // args[0] is read. A list index without values is reported like a bad index.
  CDS_List* list = argc >= 2 ? g_DsLists.Get(Arg_Int32(args, 0)) : nullptr;
  if (list == nullptr) {
    DS_ReportBadIndex();
    return;
  }
  // Values are appended in argument order, so one call with 5, 6, 7 after the index ends the list
  // with 5, 6, 7.
  for (int i = 1; i < argc; ++i) list->Add(&args[i]);
}

void ds_list_insert(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) list->Insert(Arg_Int32(args, 1), &args[2]);
}

void ds_list_replace(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) list->Replace(Arg_Int32(args, 1), &args[2]);
}

// The set forms: a position past the end extends the list, within the limit
// on list length. The position is read whole: one in the billions (or 2^32,
// which must not wrap onto 0) is refused at once with a line, not allocated;
// a negative one changes nothing.
bool SetAt(const char* name, CDS_List* list, RValue* args, RValue* previousOut) {
  const int64_t position = Arg_Int64(args, 1);
  if (position >= DS_MAX_CELLS) {
    DS_ReportRefusal("%s: a position of %lld is beyond the largest list (%lld values)", name, (long long)position,
                     (long long)DS_MAX_CELLS);
    return false;
  }
  // The sign test comes before the call, so -1 passes the upper bound, stops here and returns
  // false without reaching Set. False tells the callers to leave their result unwritten.
  return position >= 0 && list->Set((int32_t)position, &args[2], previousOut);
}

void ds_list_set(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) SetAt("ds_list_set", list, args, nullptr);
}

// Returns the value just stored, as a prefix assignment would, where ds_list_set_post returns the
// one it displaced.
void ds_list_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args))
    if (SetAt("ds_list_set_pre", list, args, nullptr)) DS_ReturnValue(result, &args[2]);
}

void ds_list_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDS_List* list = ArgList(args);
  if (list == nullptr) return;
  // Starts as undefined so that the release below is valid even when SetAt refuses and never fills
  // it. The release must stay after the result has been set from it.
  RValue previous = RValue_MakeUndefined();
  if (SetAt("ds_list_set_post", list, args, &previous)) DS_ReturnValue(result, &previous);
  RValue_Release(&previous);
}

void ds_list_delete(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) list->Delete(Arg_Int32(args, 1));
}

void ds_list_find_index(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) DS_ReturnReal(result, list->FindIndex(&args[1]));
}

void ds_list_find_value(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) DS_ReturnValue(result, list->GetItem(Arg_Int32(args, 1)));
}

// For a list index and a position that are numbers within 32 bits, the
// list live: the routine's answer; anything else goes to the routine.
bool ds_list_find_value_lean(RValue* args, int32_t, RValue* result) {
  CDS_List* list = DS_LeanStructure(g_DsLists, args, 0);
  int32_t position;
  if (list == nullptr || !Arg_PlainInt32(args, 1, &position)) return false;
  DS_ReturnValue(*result, list->GetItem(position));
  return true;
}

// Sets the mark on the list's own cell, not on a copy, and returns that item. The bit is ORed in,
// so the value and earlier marks stay; a second call with the other mark leaves both set.
void Mark(RValue& result, RValue* args, uint32_t mark) {
  CDS_List* list = ArgList(args);
  if (list == nullptr) return;
  RValue* item = list->GetItem(Arg_Int32(args, 1));
  if (item != nullptr) item->kind |= mark;
  DS_ReturnValue(result, item);
}

void ds_list_mark_as_list(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Mark(result, args, DS_MARK_LIST);
}

void ds_list_sort(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) list->Sort(Arg_Bool(args, 1));
}

void ds_list_shuffle(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) list->Shuffle();
}

void ds_list_write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_List* list = ArgList(args)) DS_ReturnText(result, list->Write());
}

void ds_list_read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  CDS_List* list = ArgList(args);
  if (list == nullptr) return;
  const char* text = Arg_Text(args, 1);
  // The count is tested first because args[2] exists only in the three-argument form. A third
  // argument of 0 or below means the same as leaving it out.
  bool legacy = argc == 3 && Arg_Int32(args, 2) > 0;
  if (text != nullptr) DS_ReportDamagedText(list->Read(text, legacy));
}

// The two numbers are the fewest and most arguments. Apart from ds_list_add and ds_list_read, the
// routines ignore argc and index args directly, so the minimum must cover the highest argument a
// routine reads: 3 for those that use args[2].
const BuiltinDef kListFunctions[] = {
    {"ds_list_create", ds_list_create, 0, 0, BUILTIN_FLAG_1},
    {"ds_list_destroy", ds_list_destroy, 1, 1, BUILTIN_FLAG_1},
    {"ds_list_clear", ds_list_clear, 1, 1, BUILTIN_FLAG_1},
    {"ds_list_copy", ds_list_copy, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_size", ds_list_size, 1, 1, BUILTIN_FLAG_1},
    {"ds_list_empty", ds_list_empty, 1, 1, BUILTIN_FLAG_1},
    {"ds_list_add", ds_list_add, 0, BUILTIN_ARGS_ANY, BUILTIN_FLAG_1},
    {"ds_list_insert", ds_list_insert, 3, 3, BUILTIN_FLAG_1},
    {"ds_list_replace", ds_list_replace, 3, 3, BUILTIN_FLAG_1},
    {"ds_list_set", ds_list_set, 3, 3, BUILTIN_FLAG_1},
    {"ds_list_set_pre", ds_list_set_pre, 3, 3, BUILTIN_FLAG_1},
    {"ds_list_set_post", ds_list_set_post, 3, 3, BUILTIN_FLAG_1},
    {"ds_list_delete", ds_list_delete, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_find_index", ds_list_find_index, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_find_value", ds_list_find_value, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_mark_as_list", ds_list_mark_as_list, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_mark_as_map", ds_list_mark_as_map, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_sort", ds_list_sort, 2, 2, BUILTIN_FLAG_1},
    {"ds_list_shuffle", ds_list_shuffle, 1, 1, BUILTIN_FLAG_1},
    {"ds_list_write", ds_list_write, 1, 1, BUILTIN_FLAG_1},
    {"ds_list_read", ds_list_read, 2, 3, BUILTIN_FLAG_1},
};

}  // namespace

// The lean form must give the same answer as the routine it is paired with, since either may serve
// a call.
const BuiltinLeanDef kListLeans[] = {{ds_list_find_value, ds_list_find_value_lean}};

void DsList_RegisterFunctions() { Builtins_Register(kListFunctions, kListLeans); }

void ds_list_create(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // The slot is obtained first and filled at once; the table then holds the only pointer to the
  // new list, and the script gets just the index.
  int32_t index = DsList_NewSlot();
  g_DsLists.slots[index] = new CDS_List();
  DS_ReturnReal(result, index);
}

void ds_list_mark_as_map(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Mark(result, args, DS_MARK_MAP);
}
