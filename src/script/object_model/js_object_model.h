// The script-object model: internal properties and property access along the
// prototype chain, function objects and calls, conversions, comparisons,
// exceptions, enumeration, number text, character classes and the support
// built-ins that compiled code calls. Objects are KvObjectBase records
// (kv_object.h); internal properties are named-property entries whose names
// are written in double square brackets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/function_registry.h"
#include "core/rvalue.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_run_state.h"
#include "script/variable_list.h"
#include "script/variables.h"

struct KvObjectBase;
class CInstance;
class CCode;
class GcCallbackRoots;

// ---- routines stored in internal properties ----

using JS_GetOwnPropertyFn = void (*)(KvObjectBase* object, RValue* result, const char* name);
using JS_DefineOwnPropertyFn = int32_t (*)(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag);
using JS_DeleteFn = void (*)(KvObjectBase* object, RValue* result, const char* name, bool strict);
using JS_HasInstanceFn = int32_t (*)(KvObjectBase* function, RValue* value);
// "[[Construct]]": result, the constructor, other, argument count, arguments.
using JS_ConstructFn = void (*)(RValue& result, CInstance* constructor, CInstance* other, int argc, RValue* args);

// ---- well-known objects of the running package (null until set up) ----

extern KvObjectBase* g_JSObjectPrototype;
extern KvObjectBase* g_JSFunctionPrototype;
// The number NaN used for undefined by ToNumber; zero until the set-up runs.
extern RValue g_NaNValue;
// The values of the global object's "undefined" and "Infinity".
extern RValue g_UndefinedValue;
extern RValue g_InfinityValue;

// ---- property access ----

// Own property, through the nearest "[[GetOwnProperty]]" of the chain;
// result unset when absent. Results are borrowed copies (no reference taken).
void JS_GetOwnProperty(KvObjectBase* object, RValue* result, const char* name);
void JS_DefaultGetOwnProperty(KvObjectBase* object, RValue* result, const char* name);
// Own or inherited property; unset when the chain ends.
void JS_GetProperty(KvObjectBase* object, RValue* result, const char* name);
bool JS_HasProperty(KvObjectBase* object, const char* name);
// JS_GetProperty, calling the getter of an accessor property.
void JS_GetValue(KvObjectBase* object, RValue* result, const char* name);
bool JS_CanPut(KvObjectBase* object, const char* name);
void JS_Put(KvObjectBase* object, RValue* value, const char* name, bool throwFlag);
// 0 rejected, 1 done, 2 rejected and the caller asked to throw.
int32_t JS_DefineOwnProperty(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag);
int32_t JS_DefaultDefineOwnProperty(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag);
int32_t JS_DefineOwnPropertyIndirect(KvObjectBase* object, RefString* name, RValue* desc, bool throwFlag);
void JS_DefaultDelete(KvObjectBase* object, RValue* result, const char* name, bool strict);
// Whether an element cell of an Array or Arguments object may be deleted:
// not when the object is sealed or frozen (no longer extensible) and the
// element is present and not configurable.
bool JS_ElementDeletable(KvObjectBase* object, const RValue* cell);
// Runs the nearest "[[Delete]]" of the chain (the default one when none).
void JS_Delete(KvObjectBase* object, RValue* result, const char* name, bool strict);
// 0 done, 1 the source is no valid descriptor.
int32_t JS_ToPropertyDescriptor(RValue* result, RValue* source);
bool JS_SameValue(const RValue* a, const RValue* b);
bool JS_IsDataDescriptor(const RValue* desc);
bool JS_IsAccessorDescriptor(const RValue* desc);
bool JS_IsGenericDescriptor(const RValue* desc);
bool JS_IsAccessorObject(const RValue* value);
void JS_CallGetter(KvObjectBase* receiver, RValue* result, RValue* accessor);
void JS_CallSetter(KvObjectBase* receiver, RValue* value, RValue* accessorCell);
bool JS_ObjectGetIndexed(RValue* object, RValue* key, RValue* result);
void JS_ArgumentsGetOwnProperty(KvObjectBase* object, RValue* result, const char* name);
void JS_ArgumentsPutIndex(KvObjectBase* object, RValue* desc, const char* name);
// The own named-property cell of that name, or null (no chain, no slots).
RValue* JS_OwnNamed(KvObjectBase* object, const char* name);
RValue* JS_OwnNamed(KvObjectBase* object, const HashedName& name);
// The cell of an own property as a read finds it: the named-property cell,
// else the variable slot of that name; null when neither is there.
RValue* JS_OwnCell(KvObjectBase* object, const HashedName& name);
// Whether the object's own "[[Class]]" (or inherited one) is that text.
bool JS_HasClass(KvObjectBase* object, const char* className);
// Sets "[[Prototype]]" = prototype, "[[Class]]" = className and
// "[[Extensible]]" = true, in that order, all with no flags. On an object
// that has them already (every JS_NewObject one) the values are replaced
// where they stand, so the property order stays that of the first set-up.
void JS_InitObjectBasics(KvObjectBase* object, const char* className, KvObjectBase* prototype);

// ---- function objects and calls ----

// 0 normally, 2 when an exception is unwinding after the call.
int32_t JS_Call(KvObjectBase* self, RValue* result, KvObjectBase* function, int32_t argc, RValue* args);
// JS_Call on the value's object; 1 when the value is no object.
int32_t JS_CallValue(KvObjectBase* self, RValue* result, RValue* value, int32_t argc, RValue* args);

// What a call of a function object runs, read from its internal properties
// (none of which a script can change: they are neither writable nor
// configurable): a script function's script, code entry, scope, whether its
// code sees an Arguments object and the size of its locals; or a native
// function's routine and its place in the built-in table.
struct JS_Callee {
  enum Kind : uint8_t { kNone, kScript, kNative };
  KvObjectBase* function = nullptr;
  Kind kind = kNone;
  bool namesArguments = true;
  CCode* entry = nullptr;  // null: a script without code (the call runs nothing)
  KvObjectBase* scope = nullptr;
  int32_t localSlots = 0;
  BuiltinRoutine routine = nullptr;
  int32_t builtinIndex = -1;  // the registry's entry that checks the argument count, when it names routine

  explicit JS_Callee(KvObjectBase* function);
};

// One function object called many times in a row by one native method (the
// comparisons of a sort, the callback of an array walk): each Call behaves
// as JS_Call of the function, but what the function runs is looked up once,
// a script function is entered through one kept entry state
// (VMRepeatedCall), and a locals object that no call captured is emptied and
// serves the next call. HoldIn gives the method's holder the locals object
// kept between calls (it is registered, and nothing else reaches it).
class JS_RepeatedCall {
 public:
  explicit JS_RepeatedCall(KvObjectBase* function);
  ~JS_RepeatedCall();
  JS_RepeatedCall(const JS_RepeatedCall&) = delete;
  JS_RepeatedCall& operator=(const JS_RepeatedCall&) = delete;
  // 0 normally, 2 when an exception is unwinding after the call.
  int32_t Call(KvObjectBase* self, RValue* result, int32_t argc, RValue* args);
  void HoldIn(GcCallbackRoots& roots);

 private:
  JS_Callee callee_;
  VMRepeatedCall run_;
  RValue kept_ = RValue_MakeUndefined();  // the emptied locals object of the next call, when one is kept
};
void JS_CreateArgumentsObject(RValue* result, KvObjectBase* function, int32_t argc, RValue* args, bool strict);
int32_t JS_DefaultHasInstance(KvObjectBase* function, RValue* value);
bool JS_HasCallProperty(KvObjectBase* object);
// Gives an instance its accessor properties for the built-in instance
// variables (object model on only).
void JS_AddBuiltinAccessors(KvObjectBase* instance);

// ---- object construction ----

// Makes the texts that the makers below share between the objects they
// make (names of the properties they write, class names): once for the
// process, before the standard library is built.
void JS_PrepareMadeTexts();
void JS_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// JS_NewObject, then JS_InitObjectBasics with that class and prototype; the
// new object (also in result).
KvObjectBase* JS_NewObjectOfClass(RValue& result, const char* className, KvObjectBase* prototype);
// The prototype object that objects constructed from `owner` take: a new
// object whose "constructor" is owner (constructorFlags), linked to the Object
// prototype, put in owner's value slot 0 (slotFlags). Nothing is made when
// owner has no slot.
void JS_AddInstancePrototype(KvObjectBase* owner, uint32_t constructorFlags, uint32_t slotFlags);
// A native function object: "[[Call_Cpp]]" = routine.
KvObjectBase* JS_NewNativeFunction(BuiltinRoutine routine, int32_t length, bool constructible);
KvObjectBase* JS_NewBuiltinFunctionObject(void* routine, int32_t length);
// The function object of registered built-in `index` (a plain object's
// internal methods, "[[Call_Cpp]]" = routine, "length", "[[BuiltinIndex]]" =
// index): its calls go through the registry's argument-count check.
KvObjectBase* JS_NewRegisteredFunction(int32_t index, BuiltinRoutine routine, int32_t length);
KvObjectBase* JS_NewAccessorPair(BuiltinVarGetter getter, BuiltinVarSetter setter);
void JS_ConstructScriptFunction(RValue& result, CInstance* function, CInstance* other, int argc, RValue* args);
// A script function object of script index `index` (no write when none).
// Its internal properties are written the first time its property list is
// read; a call by call.v reads its script and scope without them.
void JS_NewScriptFunction(RValue* result, int32_t scriptIndex);
// Writes what an object's property list waited for (KvObjectBase's first
// touch of it).
void JS_FillLazyProperties(KvObjectBase* object, uint8_t kind);
// Makes a waiting script function's slot writes (KvObjectBase::lazySlots).
void JS_FillLazySlots(KvObjectBase* object);
// Registers the "@@...@@" support built-ins in their fixed order.
void JS_RegisterSupportBuiltins();

// ---- number text ----

char* JS_NumberToText(char* buffer, double value, int32_t digits, size_t size);
char* JS_FormatDigits(char* buffer, const char* digits, const char* digitsEnd, int32_t decpt, bool negative,
                      size_t size);
int32_t JS_DigitValue(int32_t c, int32_t radix);
bool JS_IsRadixDigit(int32_t c, int32_t radix);
// out must hold JS_RADIX_BUFFER bytes.
constexpr size_t JS_RADIX_BUFFER = 1280;
void JS_IntegerToRadix(double value, int32_t radix, char* out);
// Writes at most JS_FRACTION_DIGITS_MAX digits.
constexpr int32_t JS_FRACTION_DIGITS_MAX = 1100;
void JS_FractionToRadix(double fraction, int32_t radix, char* out);
bool JS_IsNonFinite(double value);
bool JS_IsNonFiniteHigh(uint32_t highWord);
bool JS_IsSignClear(double value);

// ---- character classes ----

bool JS_IsWhiteSpaceChar(int32_t codePoint);
bool JS_IsLineOrSpace(int32_t codePoint);
bool JS_IsDecimalDigit(uint16_t unit);
// Unicode general category in the numbering 0 Cn .. 29 Co; 0 outside Unicode.
int32_t JS_GeneralCategory(int32_t codePoint);
bool Variable_IsBuiltinGlobalName(const char* name);

// ---- conversions: 0 done, 1 not possible, 2 an exception is pending ----

int32_t F_JS_ToPrimitive(RValue* out, RValue* value, uint32_t hintKind);
int32_t JS_Object_DefaultValue(KvObjectBase* object, RValue* out, uint32_t hintKind);
int32_t JS_ToString(RValue* out, RValue* value);
int32_t JS_ToNumber(RValue* out, RValue* value);
double JS_ToInteger(RValue* value);
int32_t JS_ToInt32(RValue* out, RValue* value);
int32_t JS_ToUint32(RValue* out, RValue* value);
bool JS_ToBoolean(RValue* value);
int32_t F_JS_ToObject(RValue* out, RValue* value);
int32_t Object_ToObject(RValue* out, RValue* value, int32_t argc);
int32_t JS_ToObjectNoWrap(RValue* out, RValue* value);
bool JS_IsCallable(RValue* value);
bool JS_IsPrimitive(const RValue* value);
// The number a text stands for (white space trimmed; hex, Infinity forms).
double JS_TextToNumber(const char* text);
// A wrapper object of the class with "[[PrimitiveValue]]" = value.
void JS_NewWrapper(RValue* out, const char* className, const RValue* primitive);

// ---- comparison ----

int32_t JS_AbstractEquals(double* out, RValue* x, RValue* y);
bool JS_StrictEquals(RValue* x, RValue* y);
int32_t JS_RelationalCompare(RValue* out, RValue* x, RValue* y, bool leftFirst);

// ---- exceptions ----

// A thrown exception (g_JSException) waits for its handler.
inline bool& g_JSExceptionPending = g_VMRunState.jsExceptionPending;
void JS_Throw(const RValue* value);
void JS_FindExceptionHandler();
void JS_ThrowTypeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
// Builds the seven error kinds and their global constructors.
void Error_Init();
// The error kinds, in their fixed order.
enum JSErrorKind : int32_t {
  JS_ERROR = 0,
  JS_EVAL_ERROR,
  JS_RANGE_ERROR,
  JS_REFERENCE_ERROR,
  JS_SYNTAX_ERROR,
  JS_TYPE_ERROR,
  JS_URI_ERROR,
  JS_ERROR_KIND_COUNT,
};
void Error_Construct(JSErrorKind kind, RValue* result, int32_t argc, RValue* args);
KvObjectBase* Error_Prototype(JSErrorKind kind);

// ---- standard-library members ----

// Builds the Math object and binds it on the global object as "Math".
void Math_Init();
// Raises the ReferenceError "unimplemented function": bound to the
// standard-library functions this runtime does not provide.
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The String prototype and constructor, bound on the global object as "String".
void String_Init();
// A new String object holding the text (the String constructor's object).
void String_NewObject(RValue* out, const char* text);
// The global object's value properties and functions, and the built-in
// namespace object that makes every engine built-in reachable by name.
void JS_InitGlobalObject();
// The namespace object's entries, written on its first touch.
void JS_FillNamespace(KvObjectBase* ns);
// Date arithmetic over time values (milliseconds since 1970-01-01T00:00:00Z;
// local time is UTC). Invalid times are NaN.
double Date_Day(double t);
double Date_TimeWithinDay(double t);
double Date_DaysInYear(double y);
double Date_DayFromYear(double y);
double Date_TimeFromYear(double y);
double Date_YearFromTime(double t);
bool Date_InLeapYear(double t);
double Date_DayWithinYear(double t);
double Date_MonthFromTime(double t);
double Date_DateFromTime(double t);
double Date_WeekDay(double t);
double Date_LocalTime(double t);
double Date_UTCTime(double t);
double Date_HourFromTime(double t);
double Date_MinFromTime(double t);
double Date_SecFromTime(double t);
double Date_MsFromTime(double t);
double Date_MakeTime(double h, double m, double s, double ms);
double Date_YearStartTime(double y);
double Date_MakeDay(double year, double month, double date);
double Date_MakeDate(double day, double time);
double Date_TimeClip(double t);
int64_t Date_SecondsNow();
double Date_MsNow();
// The time value of a text of the form yyyy-mm-ddThh:mm:ss.mmm+hh:mm (any
// tail may be missing); NaN when it does not begin with four digits.
double Date_ParseText(const char* text);
// The time value of year, month[, date[, hours[, minutes[, seconds[, ms]]]]]
// read as numbers (NaN and infinities as 0), years 0..99 as 1900..1999.
double Date_FromFields(int argc, RValue* args);
void Date_Now(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Date_Parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Date_UTC(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Date.prototype and the Date constructor ("Date").
void Date_Init();
// RegExp.prototype and the RegExp constructor ("RegExp"); both are stubs.
void RegExp_Init();
// The JSON object ("JSON") with parse and stringify.
void JSON_Init();
// The Function prototype and constructor; every native function made later
// takes that prototype.
void Function_Init();
// The Object prototype and constructor; links the Function prototype to it.
void Object_Init();
// The Array prototype (with the iteration methods) and constructor.
void Array_Init();
void Boolean_Init();
void Number_Init();
// Mark the prototypes and constructors the library keeps for itself (a
// script may replace the global bindings).
void JS_MarkLibraryPrototypes(uint8_t* marks, int32_t length);
void Array_MarkLibrary(uint8_t* marks, int32_t length);
void FunctionObject_MarkLibrary(uint8_t* marks, int32_t length);
void NumberBoolean_MarkLibrary(uint8_t* marks, int32_t length);

// A method or function of a library object: name, routine, "length".
struct JS_MethodDef {
  const char* name;
  BuiltinRoutine routine;
  int32_t length;
};
// Adds each as a native function object property with the flags.
void JS_AddMethods(KvObjectBase* object, const JS_MethodDef* defs, size_t count, uint32_t flags);
template <size_t N>
inline void JS_AddMethods(KvObjectBase* object, const JS_MethodDef (&defs)[N], uint32_t flags) {
  JS_AddMethods(object, defs, N, flags);
}
// Writes an object into value slot `slot` (when the object has it).
void JS_SetSlotObject(KvObjectBase* object, int32_t slot, KvObjectBase* value, uint32_t flags);
// Result writers of the native methods: the old result is released first.
void JS_SetResultText(RValue& result, const char* text);
void JS_SetResultNumber(RValue& result, double value);
void JS_SetResultBool(RValue& result, bool value);
void JS_SetResultObject(RValue& result, KvObjectBase* object);
// "[object " + the object's own class + "]".
void JS_ObjectClassText(RValue& result, KvObjectBase* object);
// The descriptor object of an own property (undefined when absent).
void JS_FromPropertyDescriptor(RValue* out, RValue* desc);
// The wrapper objects that ToObject makes for numbers and bools.
void Number_NewObject(RValue* out, double value);
void Boolean_NewObject(RValue* out, bool value);

// ---- Array objects ----

// A new Array object of n absent elements in result.
void Array_Create(RValue& result, CInstance* self, CInstance* other, int n, RValue* args);
// A new empty Array object written into result; its element store.
KvObjectBase* Array_NewResult(RValue& result);
// The element store of an Array object (value slot 1), or null.
KvObjectBase* Array_ElementStore(KvObjectBase* array);
// The element store in value slot 1 of an Array or Arguments object, or
// null; the object's class is not looked at (the caller knows it).
KvObjectBase* JS_ElementStoreOf(KvObjectBase* object);
// The element store, or null with a TypeError naming the method raised.
KvObjectBase* Array_StoreOrThrow(KvObjectBase* array, const char* method);
// Stores a copy of the value at element i, growing the store; false (and a
// RangeError raised) when it cannot grow.
bool Array_StorePut(KvObjectBase* store, uint32_t index, const RValue* value);
bool Array_PutByKey(RValue* object, RValue* key, RValue* value);
// The named put of an Array object: index names reach the element store.
void Array_PutByName(KvObjectBase* object, RValue* value, const char* name);
void Array_GetOwnProperty(KvObjectBase* object, RValue* result, const char* name);
int32_t Array_DefineOwnProperty(KvObjectBase* object, const char* name, RValue* desc, bool throwFlag);
// "@@NewArray@@": an Array object of the arguments.
void Array_NewLiteral(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Adds every, some, forEach, map, filter, reduce and reduceRight.
void Array_AddIterationMethods(KvObjectBase* prototype);

// ---- enumeration ----

struct JS_PropertyIterator {
  KvObjectBase* object = nullptr;
  int32_t state = 0;
  int32_t cursor = 2;
  uint32_t flagMask = 0;
  uint8_t walkPrototypes = 0;
  uint8_t includeInternal = 0;
  KvObjectBase* receiver = nullptr;
  CVariableListIterator position{nullptr};
  JS_PropertyIterator* prototypeIterator = nullptr;
  int32_t depth = 0;  // prototype walks below the first iterator

  JS_PropertyIterator(KvObjectBase* object, uint32_t flagMask);
  ~JS_PropertyIterator();
  JS_PropertyIterator(const JS_PropertyIterator&) = delete;
  JS_PropertyIterator& operator=(const JS_PropertyIterator&) = delete;
  bool Next(RValue* name);
  bool Step(RValue* name, RValue* value);
};
JS_PropertyIterator* JS_PropertyIteratorInit(KvObjectBase* object);

// ---- set-up ----

// Fills every hook through which the interpreter, the value conversions and
// the variable access reach the object model. Called once at start-up.
void JS_InstallObjectModel();
// Per package with the object model on: the prototypes of plain and function
// objects, the Math object, the error kinds and NaN. Runs when the package is loaded.
void JS_InitStandardLibrary();
