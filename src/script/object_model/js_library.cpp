// Small pieces every member of the standard library uses to build its
// objects and to write the results of its native methods.
#include <string>

#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

// Each definition gets its own new function object, while the one flags value applies to the whole
// table.
void JS_AddMethods(KvObjectBase* object, const JS_MethodDef* defs, size_t count, uint32_t flags) {
  for (size_t i = 0; i < count; ++i) {
    object->AddObject(defs[i].name, JS_NewNativeFunction(defs[i].routine, defs[i].length, false), flags);
  }
}

void JS_SetSlotObject(KvObjectBase* object, int32_t slot, KvObjectBase* value, uint32_t flags) {
  // A null object or an out-of-range slot is skipped silently; with a slotCount of 3, slots 0 to 2
  // are accepted.
  if (object == nullptr || slot < 0 || object->slotCount <= slot) return;
  RValue* cell = object->GetSlotRef(slot);
  RValue_Free(cell);
  *cell = RValue_MakeObject(value);
  // Flags are set last because the assignment above replaces the whole cell, flags included.
  cell->flags = flags;
}

// The old result is freed before text is read, so text must not point into the string that result
// holds.
void JS_SetResultText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
  result.flags = 0;
}

void JS_SetResultNumber(RValue& result, double value) {
  RValue_Free(&result);
  result = RValue_MakeReal(value);
}

void JS_SetResultBool(RValue& result, bool value) {
  RValue_Free(&result);
  result = RValue_MakeBool(value);
}

void JS_SetResultObject(RValue& result, KvObjectBase* object) {
  RValue_Free(&result);
  result = RValue_MakeObject(object);
}

// Reads the object's own "[[Class]]": "Math" gives "[object Math]", while a missing or non-string
// one gives "[object Object]".
void JS_ObjectClassText(RValue& result, KvObjectBase* object) {
  RValue* cls = JS_OwnNamed(object, Hashed("[[Class]]"));
  const char* name = cls != nullptr && cls->Kind() == KIND_STRING ? RValue_GetStringPointer(cls) : nullptr;
  std::string text = std::string("[object ") + (name ? name : "Object") + "]";
  JS_SetResultText(result, text.c_str());
}

// All three calls receive the same marks array and length.
void JS_MarkLibraryPrototypes(uint8_t* marks, int32_t length) {
  FunctionObject_MarkLibrary(marks, length);
  Array_MarkLibrary(marks, length);
  NumberBoolean_MarkLibrary(marks, length);
}
