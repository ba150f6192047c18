#include "runner/builtin_groups.h"

#include "core/function_registry.h"
#include "data/ds_services.h"

void InitTSLFunctions() {
  // Each group registers its functions with Function_Add; ids follow the order
  // of the calls below.
  Math_RegisterFunctions();
}
