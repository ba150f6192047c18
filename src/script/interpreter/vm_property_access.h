// The property routines of the script-object model that the variable push and
// pop handlers call for the stack-object forms (a property of an object value
// taken from the stack, and keyed access object[key]). The object model
// installs them; while a routine the handler needs is missing, the handler
// treats the object as having no such behaviour (see each entry).
//
// Conversions (to a string) and the raise routines are those of
// g_VMObjectModel (script/interpreter/vm_operands.h); accessor objects are called through
// g_AccessorGetHook / g_AccessorSetHook (script/variables.h).
#pragma once
#include <cstdint>

#include "core/rvalue.h"

struct KvObjectBase;

struct VMPropertyAccessOps {
  // Converts a value that is not an object to one: 0 done (out holds an object
  // value), 1 not possible, 2 a script exception is under way. Missing: every
  // conversion fails (1).
  int32_t (*toObject)(RValue* out, RValue* value) = nullptr;
  // Keyed read of an object whose class is "Array": true when the result was
  // written. Missing: nothing is found.
  bool (*objectGetIndexed)(RValue* object, RValue* key, RValue* result) = nullptr;
  // Reads a property along the prototype chain, calling getters; the result
  // stays unset when absent. Missing: the own named properties and the
  // prototype chain are searched directly, without getters.
  void (*getValue)(KvObjectBase* object, RValue* result, const char* name) = nullptr;
  // Stores a property ([[Put]]). Missing: the value is written into the
  // object's named property of that name (made when absent).
  void (*put)(KvObjectBase* object, RValue* value, const char* name, bool throwFlag) = nullptr;
  // Whether a property may be written. Missing: always.
  bool (*canPut)(KvObjectBase* object, const char* name) = nullptr;
  // Runs the object's "[[Delete]]" routine, writing a bool into result.
  // Missing: the named property is removed when it is configurable.
  void (*deleteProperty)(KvObjectBase* object, RValue* result, const char* name, bool strict) = nullptr;
  // Makes the Arguments object of a call of a function value (call.v) in
  // result. Missing: the callee gets none.
  void (*createArguments)(RValue* result, KvObjectBase* function, int32_t argc, RValue* args, bool strict) = nullptr;
};
extern VMPropertyAccessOps g_VMPropertyAccess;

// Whether a pointer is a live registered script object (a pointer value used
// as an object must be one; any other address is never followed).
bool VM_IsRegisteredObject(const void* pointer);
