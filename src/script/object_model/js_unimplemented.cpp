// The routine bound to every standard-library function this runtime does not
// provide: calling it raises a ReferenceError.
#include "script/object_model/js_object_model.h"

void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*) {
  JS_ThrowReferenceError("unimplemented function");
}
