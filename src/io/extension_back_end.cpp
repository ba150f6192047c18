/*
 * The null form stands last and has no probe, since start-up tries the rows in order.
 */
#include "io/extension_back_end.h"

namespace {

const BackEndRow<ExtensionBackEnd> kRows[] = {
    {"shared libraries", SharedLibraryExtensions_Probe, &kSharedLibraryExtensionBackEnd},
    {"null", nullptr, &kNullExtensionBackEnd},
};
BackEndTable<ExtensionBackEnd> s_table(kRows);

}  // namespace

BackEndTable<ExtensionBackEnd>& Extension_BackEnds() { return s_table; }
