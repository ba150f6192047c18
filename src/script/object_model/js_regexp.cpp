// RegExp: present as a constructor and prototype so that scripts can name
// it, but regular expressions are not provided; every entry raises the
// "unimplemented function" ReferenceError.
#include <initializer_list>

#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"

void RegExp_Init() {
  RValue v;
  KvObjectBase* proto = JS_NewObjectOfClass(v, "RegExp", g_JSObjectPrototype);
  for (const char* name : {"toString", "exec", "test"})
    proto->AddObject(name, JS_NewNativeFunction(JS_Unimplemented, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);

  KvObjectBase* ctor = JS_NewNativeFunction(JS_Unimplemented, 0, false);
  ctor->AddPointer("[[Construct]]", reinterpret_cast<void*>(&JS_Unimplemented), 0);
  JS_SetSlotObject(ctor, 0, proto, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  proto->AddObject("constructor", ctor, 0);
  if (g_GlobalObject != nullptr) g_GlobalObject->AddObject("RegExp", ctor, 0);
}
