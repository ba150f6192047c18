// The registry of named constants: the built-in names, the constants the game
// package declares and those of extensions. Look-ups search from the newest
// entry backwards, so a later constant shadows an earlier one of the same name.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

// Appends a constant with a copy of the name and of the value.
void Constant_Add(const char* name, const RValue* value);
// Constant_Add with a number value.
void Constant_AddReal(const char* name, double value);
// Constant_AddReal for a name the caller keeps for as long as the program
// runs (a static table's): while the built-in set is being registered the
// name is not copied.
void Constant_AddStaticReal(const char* name, double value);
// The value of the newest constant of that name, compared without case; null
// when there is none.
RValue* Constant_Find(const char* name);
// A non-empty text of ASCII letters, digits and "_" not starting with a digit.
bool Constant_IsValidName(const char* text);
// Registers a constant of the game package or an extension with the number 0,
// after trimming every leading and trailing byte up to 32 as a signed byte
// (blanks, control characters and bytes from 0x80). An invalid name shows a
// message box and answers false.
bool Constant_Define(const char* name);
// Defines every constant name of the loaded package in order; false at the
// first invalid name. The constants of the package run before are dropped
// first, and the built-in groups that depend on the package's format are
// registered to match the package now loaded.
bool Code_Constant_Prepare();
// The routine of asset_get_index: the resource index of the name from the
// first resource kind whose finder knows it, searched in the order of
// ConstantResourceKind; else the value of the newest constant of exactly that
// name. The result starts as -1; false when nothing matched.
bool Constant_Lookup(const char* name, RValue* result);
// Frees every name and value and both tables.
void Constant_FreeAll();
// Registers the built-in constants, then the tables of the subsystems in the
// order they were added.
void Constants_RegisterBuiltins();

// The resource kinds Constant_Lookup searches, in search order. Each kind is a
// slot its owning folder fills at start-up; an empty slot finds nothing.
enum class ConstantResourceKind : uint8_t {
  Sprite,
  Sound,  // the old sound system
  Object,
  Audio,
  Background,
  Path,
  Font,
  TimeLine,
  Script,
  Room,
  Shader,
  Count
};
// The index of the resource of that name, or -1.
using ResourceNameFinder = int32_t (*)(const char* name);
// Fills (or, with null, empties) the slot of one resource kind.
void Constants_SetResourceFinder(ConstantResourceKind kind, ResourceNameFinder finder);
// The finder in the slot of one kind; null while it is empty.
ResourceNameFinder Constants_ResourceFinder(ConstantResourceKind kind);

// Registers one subsystem's constants with Constant_AddReal/Constant_Add. It
// runs each time the built-in set is (re)built, so it may depend on the
// package's format flags.
using ConstantTableRegistrar = void (*)();
// Adds a subsystem's table after those added before; adding the same one
// again changes nothing. Tables added stay across Constant_FreeAll.
void Constants_AddSubsystemTable(ConstantTableRegistrar registrar);

// Number of registered constants, and the name and value of entry i (null
// outside the table), in registration order.
int32_t Constant_Count();
const char* Constant_GetName(int32_t index);
const RValue* Constant_GetValue(int32_t index);
