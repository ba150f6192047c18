// The initialisation and finalisation functions of the game's extensions,
// called at game start and game end.
#pragma once

struct KvObjectBase;

// The temporary instance, at 0, 0 and of no object, that each initialisation
// and finalisation function runs with as self and other: made by the game
// layer, which owns instances.
struct ExtensionInstanceMaker {
  KvObjectBase* (*make)();
  void (*destroy)(KvObjectBase* instance);
};

// For each kept package, each file in order that names an initialisation
// function: runs the game script of that name, else the function of that
// name of the same package. A failing script or a name found nowhere is
// shown as an error and stops the rest: false.
bool Extension_CallInitialisers(const ExtensionInstanceMaker& maker);
// The same for the finalisation functions.
bool Extension_CallFinalisers(const ExtensionInstanceMaker& maker);
