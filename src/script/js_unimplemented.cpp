// The stub bound to library functions this runtime does not provide: calling
// one raises a ReferenceError instead of silently doing nothing.
#include "script/js_object_model.h"

void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*) {
  JS_ThrowReferenceError("unimplemented function");
}
