// The global built-in variables that follow the argument set: the current
// room with its backgrounds and views, score, lives and health with their
// caption parts, input state, time and date, the event being performed, the
// game's identity and folders, error state and a few graphics values. They
// ignore the instance they are called with.
#pragma once
#include <cstdint>
#include <string>

#include "core/rvalue.h"

class CInstance;

// Number of names Variable_RegisterGlobalVars adds after the argument set.
constexpr int32_t GLOBAL_BUILTIN_VAR_COUNT = 95;

// Registers the global set after the argument set.
void Variable_RegisterGlobalSet();

// Getters and setters that other built-ins call with the view number (or
// the list position) as the index and their value as a number.
bool GV_ViewVisible(CInstance* self, int32_t index, RValue* result);
bool GV_ViewXPort(CInstance* self, int32_t index, RValue* result);
bool GV_ViewYPort(CInstance* self, int32_t index, RValue* result);
bool GV_ViewWPort(CInstance* self, int32_t index, RValue* result);
bool GV_ViewHPort(CInstance* self, int32_t index, RValue* result);
bool GV_ViewSurfaceId(CInstance* self, int32_t index, RValue* result);
bool GV_ViewCamera(CInstance* self, int32_t index, RValue* result);
bool SV_ViewVisible(CInstance* self, int32_t index, RValue* value);
bool SV_ViewXPort(CInstance* self, int32_t index, RValue* value);
bool SV_ViewYPort(CInstance* self, int32_t index, RValue* value);
bool SV_ViewWPort(CInstance* self, int32_t index, RValue* value);
bool SV_ViewHPort(CInstance* self, int32_t index, RValue* value);
bool SV_ViewSurfaceId(CInstance* self, int32_t index, RValue* value);
bool SV_ViewCamera(CInstance* self, int32_t index, RValue* value);
bool GV_InstanceId(CInstance* self, int32_t index, RValue* result);
