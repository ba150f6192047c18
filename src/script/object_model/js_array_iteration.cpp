// The iteration methods of the Array prototype: every, some, forEach, map,
// filter, reduce and reduceRight. They read the receiver's element store
// directly and call the callback for the present elements; the element count
// is read once, so elements the callback appends are not visited.
#include <optional>
#include <string>

#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

namespace {

KvObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KvObjectBase*>(i); }

// Cell i of the store, or null when it is absent (unset, or beyond the
// cells the store has now: the callback may have shortened the array).
RValue* PresentCell(KvObjectBase* store, uint32_t i) {
  if (i >= store->slotCapacity || store->slots == nullptr) return nullptr;
  RValue* cell = &store->slots[i];
  return cell->Kind() == KIND_UNSET ? nullptr : cell;
}

struct Iteration {
  KvObjectBase* store = nullptr;
  std::optional<JS_RepeatedCall> callback;
  KvObjectBase* receiver = nullptr;
  uint32_t count = 0;
  RValue receiverValue = RValue_MakeUndefined();  // a wrapper made for a primitive thisArg
  // The array, its store (the callback may give the array another), the
  // callback, the receiver, and what the method builds (Hold, HoldValue).
  GcCallbackRoots roots;

  Iteration() = default;
  Iteration(const Iteration&) = delete;
  Iteration& operator=(const Iteration&) = delete;
  ~Iteration() = default;

  // The common start: a callable callback and an Array receiver.
  bool Start(CInstance* self, int argc, RValue* args, const char* method, bool takesThisArg) {
    if (argc < 1 || args[0].Kind() != KIND_OBJECT || !JS_IsCallable(&args[0])) {
      std::string text = std::string("Could not call comparison function from Array.prototype.") + method;
      JS_ThrowTypeError(text.c_str());
      return false;
    }
    store = Array_StoreOrThrow(AsObject(self), method);
    if (store == nullptr) return false;
    roots.Hold(AsObject(self));
    roots.Hold(store);
    roots.Hold(args[0].obj);
    callback.emplace(args[0].obj);
    callback->HoldIn(roots);
    count = (uint32_t)store->slotCount;
    if (takesThisArg && argc >= 2) {
      // An object is the receiver as it is; a primitive its wrapper object;
      // undefined and null none.
      if (args[1].Kind() == KIND_OBJECT) {
        receiver = args[1].obj;
      } else if (JS_IsPrimitive(&args[1]) && F_JS_ToObject(&receiverValue, &args[1]) == 0) {
        receiver = receiverValue.obj;
      }
      roots.Hold(receiver);
    }
    return true;
  }

  // Calls the callback for element i; false when an exception is pending.
  // The element is passed as a copy of its own, so the callback may replace
  // it in the array while using it.
  bool Call(RValue* out, const RValue* accumulator, uint32_t i, const RValue* element) {
    RValue args[4];
    int32_t n = 0;
    if (accumulator != nullptr) args[n++] = *accumulator;
    RValue_Copy(&args[n++], element);
    args[n++] = RValue_MakeReal((double)i);
    args[n++] = RValue_MakeObject(store);
    roots.BeginCall();
    int32_t rc = callback->Call(accumulator != nullptr ? nullptr : receiver, out, n, args);
    roots.EndCall();
    RValue_Free(&args[accumulator != nullptr ? 1 : 0]);
    return rc != 2;
  }
};

// Calls the callback for each present element in order and hands the call's
// result to take(i, result), which answers whether to go on; an absent
// element goes to hole(i). False when the walk stopped early (take said so,
// or an exception is pending).
template <typename Take, typename Hole>
bool Visit(Iteration& it, Take take, Hole hole) {
  for (uint32_t i = 0; i < it.count; ++i) {
    RValue* cell = PresentCell(it.store, i);
    if (cell == nullptr) {
      hole(i);
      continue;
    }
    RValue r = RValue_MakeUndefined();
    bool ok = it.Call(&r, nullptr, i, cell);
    bool goOn = ok && take(i, &r);
    RValue_Free(&r);
    if (!goOn) return false;
  }
  return true;
}

void NoHole(uint32_t) {}

// every (stopOn false) and some (stopOn true): stop at the first result
// whose truth is stopOn; the result is set before the walk and kept when it
// stops early.
void EveryOrSome(RValue& result, CInstance* self, int argc, RValue* args, const char* method, bool stopOn) {
  JS_SetResultBool(result, stopOn);
  Iteration it;
  if (!it.Start(self, argc, args, method, true)) return;
  auto take = [stopOn](uint32_t, RValue* r) { return JS_ToBoolean(r) != stopOn; };
  if (Visit(it, take, NoHole)) JS_SetResultBool(result, !stopOn);
}

void Every(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  EveryOrSome(result, self, argc, args, "every", false);
}

void Some(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  EveryOrSome(result, self, argc, args, "some", true);
}

void ForEach(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue_Free(&result);
  result = RValue_MakeUndefined();
  Iteration it;
  if (!it.Start(self, argc, args, "forEach", true)) return;
  Visit(it, [](uint32_t, RValue*) { return true; }, NoHole);
}

void Map(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  Iteration it;
  if (!it.Start(self, argc, args, "map", true)) return;
  KvObjectBase* target = Array_NewResult(result);
  it.roots.Hold(target);
  it.roots.HoldValue(&result);
  auto take = [target](uint32_t i, RValue* r) { return Array_StorePut(target, i, r); };
  // A hole stays a hole: the unset cell is stored, the count grows past it.
  auto hole = [target](uint32_t i) {
    RValue unset = RValue_MakeUnset();
    Array_StorePut(target, i, &unset);
  };
  Visit(it, take, hole);
}

void Filter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  Iteration it;
  if (!it.Start(self, argc, args, "filter", true)) return;
  KvObjectBase* target = Array_NewResult(result);
  it.roots.Hold(target);
  it.roots.HoldValue(&result);
  auto take = [&it, target](uint32_t i, RValue* r) {
    if (!JS_ToBoolean(r)) return true;
    // The element as it is after the call.
    RValue* now = PresentCell(it.store, i);
    RValue unset = RValue_MakeUnset();
    return Array_StorePut(target, (uint32_t)target->slotCount, now != nullptr ? now : &unset);
  };
  Visit(it, take, NoHole);
}

// reduce (step +1) and reduceRight (step -1).
void Reduce(RValue& result, CInstance* self, int argc, RValue* args, const char* method, bool fromRight) {
  Iteration it;
  if (!it.Start(self, argc, args, method, false)) return;
  RValue accumulator = RValue_MakeUndefined();
  it.roots.HoldValue(&accumulator);
  int64_t first;
  if (argc >= 2) {
    RValue_Copy(&accumulator, &args[1]);
    first = fromRight ? (int64_t)it.count - 1 : 0;
  } else {
    // Without an initial value an empty array has nothing to start from.
    if (it.count == 0) {
      JS_ThrowTypeError("Reduce of empty array with no initial value");
      return;
    }
    uint32_t startCell = fromRight ? it.count - 1 : 0;
    RValue* cell = startCell < it.store->slotCapacity ? &it.store->slots[startCell] : nullptr;
    if (cell != nullptr) {
      RValue_Copy(&accumulator, cell);
    } else {
      accumulator = RValue_MakeUnset();
    }
    first = fromRight ? (int64_t)it.count - 2 : 1;
  }
  int64_t step = fromRight ? -1 : 1;
  for (int64_t i = first; i >= 0 && i < (int64_t)it.count; i += step) {
    RValue* cell = PresentCell(it.store, (uint32_t)i);
    if (cell == nullptr) continue;
    RValue r = RValue_MakeUndefined();
    bool ok = it.Call(&r, &accumulator, (uint32_t)i, cell);
    RValue_Free(&accumulator);
    accumulator = r;
    if (!ok) {
      RValue_Free(&accumulator);
      return;
    }
  }
  RValue_Free(&result);
  result = accumulator;
}

void ReduceLeft(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  Reduce(result, self, argc, args, "reduce", false);
}

void ReduceRight(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  Reduce(result, self, argc, args, "reduceRight", true);
}

const JS_MethodDef kIterationMethods[] = {
    {"every", Every, 1}, {"some", Some, 1},         {"forEach", ForEach, 1},         {"map", Map, 1},
    {"filter", Filter, 1}, {"reduce", ReduceLeft, 1}, {"reduceRight", ReduceRight, 1},
};

}  // namespace

void Array_AddIterationMethods(KvObjectBase* prototype) {
  JS_AddMethods(prototype, kIterationMethods, FLAG_CONFIGURABLE | FLAG_WRITABLE);
}
