// The temporary instances the extensions' initialisation and finalisation
// functions run with (io/extension_lifecycle.h): at 0, 0, of no object, and
// in no object's list.
#pragma once

#include "io/extension_lifecycle.h"

const ExtensionInstanceMaker& Runner_ExtensionInstances();
