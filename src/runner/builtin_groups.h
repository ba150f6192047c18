// Registration of every group of built-in functions, in their fixed order.
#pragma once
#include <cstdint>

// What of the loaded package decides which built-ins a group offers.
struct BuiltinFormat {
  int32_t bytecodeVersion = 0;
  bool packageV2 = false;  // the newer package format
  int32_t generalChunkVersion = 800;  // 700 for the older general-chunk forms
};

// Registers every group of built-in functions in the function registry, each
// after its log line on the verbose console, by walking one table of
// {group name, register routine} (kBuiltinGroups in builtin_groups.cpp). The
// table's order fixes the function ids, so it is the one place that adds
// groups; a group that takes the package format into account reads `format`. The start-up sequence calls
// it once per run, after the general chunk was read and before the chunks
// that name built-ins are read, with the function table of a previous run
// freed.
// `afterGroup`, when given, is called with each group's name once its tables
// are registered (a listing of the built-ins by group reads the registry
// between the calls).
void InitTSLFunctions(const BuiltinFormat& format, void (*afterGroup)(const char* group, void* context) = nullptr,
                      void* context = nullptr);
