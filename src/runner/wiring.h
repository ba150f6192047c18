// The start-up wiring: every hook through which a lower layer reaches a
// service of a higher one is a row of one table, filled before anything runs.
#pragma once

#include <span>

// One hook (or a group filled together): its name, the filler that puts the
// routines in, and whether it holds them.
struct WiringRow {
  const char* name;
  void (*install)();
  bool (*isFilled)();
};

// The rows in the order start-up fills them: the interpreter's services
// (values, instances, extensions, the object model), the error report's
// hooks, the window's events, the room records' instance hooks, the
// constants registry's resource finders and subsystem tables, the services
// of the built-in families, the bridges between subsystems and the pumps of
// the waits.
std::span<const WiringRow> Runner_WiringTable();

// Fills every row of the table in order, then adds the game model's
// collector roots. Calling it again fills the same hooks with the same
// routines and adds no root twice.
//
// The runner calls it once, first thing in Runner_Main; every other program
// that runs game code (the tests' main, the fuzz targets, the benchmarks)
// calls it before it runs anything.
void Runner_WireServices();
