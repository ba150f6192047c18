/*
 * Supplies extension calls with a constant pair of functions, one creating a bare instance and one
 * deleting it.
 */
#include "runner/extension_instances.h"

#include "game/instance.h"

namespace {

KvObjectBase* Make() { return new CInstance(0.0f, 0.0f, 0, -1, false); }
void Destroy(KvObjectBase* instance) { delete static_cast<CInstance*>(instance); }

const ExtensionInstanceMaker kMaker = {Make, Destroy};

}  // namespace

const ExtensionInstanceMaker& Runner_ExtensionInstances() { return kMaker; }
