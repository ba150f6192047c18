// KvObjectBase: the record of every script object and game instance.
#pragma once
#include <cstdint>
#include "core/rvalue.h"

class CVariableList;
template <typename K, typename V> class CHashMap;

enum : int32_t {
  ObjKind_Plain = 0,
  ObjKind_Instance = 1,
  ObjKind_Accessor = 2,
};

struct CInstanceBase {
  virtual ~CInstanceBase() = default;
  virtual RValue* GetSlot(int32_t index) = 0;
};

struct KvObjectBase : CInstanceBase {
  RValue* slots = nullptr;
  KvObjectBase* nextFree = nullptr;
  KvObjectBase* outerScope = nullptr;
  int32_t slotCount = 0;
  uint32_t slotCapacity = 0;
  CVariableList* properties = nullptr;
  uint32_t textStamp = 0;
  uint32_t markStamp = 0;
  int32_t tableIndex = -1;
  int32_t objectKind = ObjKind_Plain;
  uint32_t newSlotKind = KIND_UNSET;
  uint32_t mapWord = 0;
  CHashMap<int32_t, RValue*>* slotMap = nullptr;

  KvObjectBase(int32_t slotCount, uint32_t newSlotKind);
  ~KvObjectBase() override;
  RValue* GetSlot(int32_t index) override;
  RValue* GetSlotRef(int32_t index);
  RValue* FindOrAddMapSlot(int32_t index);
  RValue* GetPropertyRef(const char* name);
};

extern bool g_GcEnabled;             // the package switches the object model on
extern KvObjectBase* g_GlobalObject; // the global object of the running package
extern KvObjectBase* g_GlobalScope;  // head of the global scope chain
