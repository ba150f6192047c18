// RegExp: present as a constructor and prototype so that scripts can name
// it, but regular expressions are not provided; every entry raises the
// "unimplemented function" ReferenceError.
#include <initializer_list>

#include "script/js_object_model.h"
#include "script/kv_object.h"

void RegExp_Init() {
  RValue v;
  JS_NewObject(v, nullptr, nullptr, 0, nullptr);
  KvObjectBase* proto = v.obj;
  proto->AddString("[[Class]]", "RegExp", 0);
  proto->AddObject("[[Prototype]]", g_JSObjectPrototype, 0);
  proto->AddBool("[[Extensible]]", true, 0);
  for (const char* name : {"toString", "exec", "test"})
    proto->AddObject(name, JS_NewNativeFunction(JS_Unimplemented, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);

  KvObjectBase* ctor = JS_NewNativeFunction(JS_Unimplemented, 0, false);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_Unimplemented), 0);
  if (ctor->slotCount >= 1) {
    RValue* slot = ctor->GetSlotRef(0);
    RValue_Free(slot);
    *slot = RValue_MakeObject(proto);
    slot->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
  }
  proto->AddObject("constructor", ctor, 0);
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("RegExp", ctor, 0);
}
