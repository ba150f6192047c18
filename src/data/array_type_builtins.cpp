#include "data/array_type_builtins.h"

#include <vector>

#include "core/console.h"
#include "core/crt_compat.h"
#include "data/ds_services.h"
#include "script/builtin_table.h"
#include "script/interpreter/vm_error.h"

namespace {

// ---- kind tests ----

// The whole kind word is compared, so a number carrying a container mark is
// not a plain number.
inline void KindTest(RValue& result, RValue* args, uint32_t kind) {
  result = RValue_MakeReal(args[0].kind == kind ? 1.0 : 0.0);
}

// ---- array helpers ----

inline bool IsArray(const RValue* v) { return v->kind == KIND_ARRAY && v->arr != nullptr; }

struct FlatIndex {
  int32_t row;
  int32_t column;
};
inline FlatIndex Split(int32_t index) { return {index / ARRAY_ROW_STRIDE, index % ARRAY_ROW_STRIDE}; }

// The element at the flat index, or null when it does not exist.
RValue* ElementAt(const RValue* array, int32_t index) {
  FlatIndex at = Split(index);
  const RefArray* a = array->arr;
  if (at.row < 0 || at.column < 0 || at.row >= a->rowCount) return nullptr;
  const ArrayRow& row = a->rows[at.row];
  return at.column < row.length ? &row.elements[at.column] : nullptr;
}

// Stores a copy of value at the flat index of the record (growing it); an
// index with a negative row or column stores nothing.
void Store(RValue* array, const RValue* value, int32_t index) {
  FlatIndex at = Split(index);
  if (at.row < 0 || at.column < 0) return;
  RValue_ArraySet(array, value, index);
}

// The old element (0 when missing) into result, then the write.
void StorePost(RValue& result, RValue* array, const RValue* value, int32_t index) {
  if (RValue* old = ElementAt(array, index)) RValue_Copy(&result, old);
  Store(array, value, index);
}

// Argument checks of the setters; false after the fatal message.
bool SetterArgsOk(RValue* args, int argc, int wanted, const char* name) {
  bool array = argc > 0 && IsArray(&args[0]);
  if (argc == wanted && array) return true;
  if (argc != wanted && array) {
    VM_FatalError("%s :: takes %d arguments", name, wanted);
  } else {
    VM_FatalError("%s :: argument 0 is not an array", name);
  }
  return false;
}

inline int32_t Index2D(RValue* args) {
  return (int32_t)((uint32_t)Arg_Int32(args, 1) * (uint32_t)ARRAY_ROW_STRIDE + (uint32_t)Arg_Int32(args, 2));
}

}  // namespace

DATA_BUILTIN(F_IsBool) { KindTest(result, args, KIND_BOOL); }
DATA_BUILTIN(F_IsReal) { KindTest(result, args, KIND_NUMBER); }
DATA_BUILTIN(F_IsString) { KindTest(result, args, KIND_STRING); }
DATA_BUILTIN(F_IsArray) { KindTest(result, args, KIND_ARRAY); }
DATA_BUILTIN(F_IsUndefined) { KindTest(result, args, KIND_UNDEFINED); }
DATA_BUILTIN(F_IsInt32) { KindTest(result, args, KIND_INT32); }
DATA_BUILTIN(F_IsInt64) { KindTest(result, args, KIND_INT64); }
DATA_BUILTIN(F_IsPtr) { KindTest(result, args, KIND_PTR); }
DATA_BUILTIN(F_IsVec3) { KindTest(result, args, KIND_VEC3); }
DATA_BUILTIN(F_IsVec4) { KindTest(result, args, KIND_VEC4); }
DATA_BUILTIN(F_IsMatrix) { KindTest(result, args, KIND_VEC44); }

DATA_BUILTIN(F_TypeOf) { RValue_SetString(&result, RValue_KindName(&args[0])); }

DATA_BUILTIN(F_ArrayLength1D) {
  const RValue* a = &args[0];
  double n = IsArray(a) ? a->arr->firstLength : 0;
  result = RValue_MakeReal(n);
}

DATA_BUILTIN(F_ArrayLength2D) {
  const RValue* a = &args[0];
  int32_t row = Arg_Int32(args, 1);
  double n = 0;
  if (IsArray(a) && row >= 0 && row < a->arr->rowCount) n = a->arr->rows[row].length;
  result = RValue_MakeReal(n);
}

DATA_BUILTIN(F_ArrayHeight2D) {
  const RValue* a = &args[0];
  result = RValue_MakeReal(IsArray(a) ? a->arr->rowCount : 0);
}

DATA_BUILTIN(F_ArrayGet) {
  RValue* a = &args[0];
  int32_t index = Arg_Int32(args, 1);
  if (!IsArray(a)) {
    RValue_SetReleased(&result);
    return;
  }
  if (RValue* element = ElementAt(a, index)) {
    RValue_Copy(&result, element);
    return;
  }
  FlatIndex at = Split(index);
  const RefArray* arr = a->arr;
  int32_t rowLength = at.row >= 0 && at.row < arr->rowCount ? arr->rows[at.row].length : -1;
  VM_FatalError("array_get :: Index [%d,%d] out of range [%d,%d]", at.row, at.column, arr->rowCount, rowLength);
}

DATA_BUILTIN(F_ArraySet) {
  if (SetterArgsOk(args, argc, 3, "array_set")) Store(&args[0], &args[2], Arg_Int32(args, 1));
}

DATA_BUILTIN(F_ArraySetPre) {
  if (!SetterArgsOk(args, argc, 3, "array_set")) return;
  Store(&args[0], &args[2], Arg_Int32(args, 1));
  RValue_Copy(&result, &args[2]);
}

DATA_BUILTIN(F_ArraySetPost) {
  if (!IsArray(&args[0])) {
    VM_FatalError("trying to index a variable which is not an array");
    return;
  }
  StorePost(result, &args[0], &args[2], Arg_Int32(args, 1));
}

DATA_BUILTIN(F_ArrayGet2D) {
  if (argc != 3 || !IsArray(&args[0])) return;
  if (RValue* element = ElementAt(&args[0], Index2D(args))) RValue_Copy(&result, element);
}

DATA_BUILTIN(F_ArraySet2D) {
  if (SetterArgsOk(args, argc, 4, "array_set_2d")) Store(&args[0], &args[3], Index2D(args));
}

DATA_BUILTIN(F_ArraySet2DPre) {
  if (!SetterArgsOk(args, argc, 4, "array_set_2d")) return;
  Store(&args[0], &args[3], Index2D(args));
  RValue_Copy(&result, &args[3]);
}

DATA_BUILTIN(F_ArraySet2DPost) {
  if (SetterArgsOk(args, argc, 4, "array_set_2d")) StorePost(result, &args[0], &args[3], Index2D(args));
}

DATA_BUILTIN(F_ArrayEquals) {
  if (argc != 2) {
    VM_FatalError("array_equals :: takes 2 arguments");
    return;
  }
  if (!IsArray(&args[0]) || !IsArray(&args[1])) {
    VM_FatalError(args[0].kind == KIND_ARRAY ? "array_equals :: argument 1 is not an array"
                                             : "array_equals :: argument 0 is not an array");
    return;
  }
  const RefArray* a = args[0].arr;
  const RefArray* b = args[1].arr;
  bool equal = a->rowCount == b->rowCount;
  for (int32_t r = 0; equal && r < a->rowCount; ++r) {
    const ArrayRow& ra = a->rows[r];
    const ArrayRow& rb = b->rows[r];
    equal = ra.length == rb.length;
    for (int32_t c = 0; equal && c < ra.length; ++c) {
      equal = DS_CompareValues(&ra.elements[c], &rb.elements[c], g_MathEpsilon) == 0;
    }
  }
  result = RValue_MakeBool(equal);
}

// The most elements array_create makes (16 bytes each: 1 GB). A larger size
// is refused at once: the result stays undefined, and a line says why.
constexpr int64_t kArrayCreateMostElements = 67108864;

DATA_BUILTIN(F_ArrayCreate) {
  const int64_t asked = Arg_Int64(args, 0);
  if (asked > kArrayCreateMostElements) {
    Console_ReportWarning(Crt_Format("array_create: a size of %lld elements is beyond the most an array is made "
                                     "with (%lld); refused\n",
                                     (long long)asked, (long long)kArrayCreateMostElements)
                              .c_str());
    RValue_SetReleased(&result);
    return;
  }
  const int32_t size = asked < 0 ? 0 : (int32_t)asked;
  RValue_SetReleased(&result);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  if (size <= 0) return;
  if (argc < 2) {
    RValue zero = RValue_MakeReal(0.0);
    RValue_ArraySet(&result, &zero, size - 1);
    return;
  }
  // From the last element down, so row 0 grows once.
  for (int32_t i = size - 1; i >= 0; --i) RValue_ArraySet(&result, &args[1], i);
}

DATA_BUILTIN(F_ArrayCopy) {
  if (argc != 5) {
    VM_FatalError("array_copy :: takes 5 arguments");
    return;
  }
  RValue* dest = &args[0];
  RValue* src = &args[2];
  if (!IsArray(dest) || !IsArray(src)) {
    VM_FatalError(dest->kind == KIND_ARRAY ? "array_copy :: argument 2 is not an array"
                                           : "array_copy :: argument 0 is not an array");
    return;
  }
  int32_t di = Arg_Int32(args, 1);
  int32_t si = Arg_Int32(args, 3);
  int32_t n = Arg_Int32(args, 4);
  // Within one array the source elements are gathered first and stored
  // afterwards, as if through a temporary: the copy never reads an element it
  // has already overwritten, whichever way it moves. Between two arrays each
  // element is stored as it is read, in the same order.
  const RefArray* s = src->arr;
  const bool apart = s != dest->arr;
  int64_t lastFlat = s->rowCount > 0 ? (int64_t)(s->rowCount - 1) * ARRAY_ROW_STRIDE + s->rows[s->rowCount - 1].length
                                     : 0;
  for (int32_t r = 0; r < s->rowCount; ++r) {
    int64_t end = (int64_t)r * ARRAY_ROW_STRIDE + s->rows[r].length;
    if (end > lastFlat) lastFlat = end;
  }
  int64_t count = (int64_t)n;
  if (count > lastFlat - si) count = lastFlat - si;  // nothing exists past the source's end
  struct Pending {
    int32_t index;
    RValue value;
  };
  std::vector<Pending> pending;
  for (int64_t k = count - 1; k >= 0; --k) {
    int64_t from = (int64_t)si + k;
    int64_t to = (int64_t)di + k;
    if (from < INT32_MIN || from > INT32_MAX || to < INT32_MIN || to > INT32_MAX) continue;
    RValue* element = ElementAt(src, (int32_t)from);
    if (!element) continue;
    Pending p{(int32_t)to, RValue_MakeReal(0.0)};
    if (apart && element->Kind() != KIND_ARRAY) {
      // A plain value over an element holding nothing to release is the
      // store's 16 bytes written without its call.
      RValue* target = RValue_PlainCopyKind(element->Kind()) ? ElementAt(dest, p.index) : nullptr;
      if (target != nullptr && RValue_NothingToRelease(target->Kind())) {
        *target = *element;
      } else {
        Store(dest, element, p.index);
      }
      continue;
    }
    RValue_Copy(&p.value, element);
    if (apart) {
      // An array nobody owns takes the first copy as its owner and is given
      // back by a second, moved copy, as a gathered one is: it stays marked
      // as owned, by no holder, so that every holder copies it before a write.
      Pending moved = p;
      Store(dest, &moved.value, moved.index);
      RValue_Free(&moved.value);
      continue;
    }
    pending.push_back(p);
  }
  for (Pending& p : pending) {
    Store(dest, &p.value, p.index);
    RValue_Free(&p.value);
  }
}
