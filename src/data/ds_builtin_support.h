// What every data-structure built-in shares: reading and checking a
// structure index, the common error, and handing values and texts back.
#pragma once
#include <cstdint>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "data/ds_tables.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

// "Data structure with index does not exist." as a non-fatal run-time error.
void DS_ReportBadIndex();
// Any other non-fatal run-time error of a data-structure built-in.
void DS_ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A size or position beyond what a structure may hold, refused at once: one
// line (a newline is added) on the debug console and, headless, the output.
void DS_ReportRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The structure named by args[i] (KvGI32), or null after the common error.
template <typename T>
T* DS_ArgStructure(DsTable<T>& table, RValue* args, int i) {
  T* structure = table.Get(Arg_Int32(args, i));
  if (structure == nullptr) DS_ReportBadIndex();
  return structure;
}

// The structure named by args[i] when that argument is a real (no marks)
// naming a live one, else null with nothing reported: the check of a lean
// entry, which leaves every other index to its routine.
template <typename T>
T* DS_LeanStructure(const DsTable<T>& table, const RValue* args, int i) {
  return table.GetPlain(&args[i]);
}

// result becomes a counted copy of the value without ownership marks, or
// undefined for null.
void DS_ReturnValue(RValue& result, const RValue* value);
// result becomes a string holding the text, which is then freed.
void DS_ReturnText(RValue& result, char* text);
inline void DS_ReturnReal(RValue& result, double d) {
  RValue_Release(&result);
  result = RValue_MakeReal(d);
}
inline void DS_ReturnUndefined(RValue& result) { RValue_Release(&result); }

// Reports a text the reader refused as damaged (false when it was read or
// merely of another kind).
void DS_ReportDamagedText(DsReadResult read);

// Family registration, in the order of the "DS.." group.
void DsGeneral_RegisterFunctions();
void DsStack_RegisterFunctions();
void DsQueue_RegisterFunctions();
void DsPriority_RegisterFunctions();
void DsList_RegisterFunctions();
void DsMap_RegisterFunctions();
void DsGrid_RegisterFunctions();

// Routines that the service entry points (ds_services.h) call with their
// ordinary signature, so that checks, locking and messages are the built-ins'.
void ds_map_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_map_destroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_map_clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_map_add(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_map_add_list(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_list_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_list_mark_as_map(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_queue_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_queue_enqueue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_queue_dequeue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_queue_size(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void ds_queue_clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
