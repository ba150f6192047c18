#include "io/extension_lifecycle.h"

bool Extension_CallInitialisers() { return true; }
bool Extension_CallFinalisers() { return true; }
