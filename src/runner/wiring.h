// The start-up wiring: every hook through which a lower layer reaches a
// service of a higher one is filled here, in one list, before anything runs.
#pragma once

// Fills every hook in the order start-up needs them: the interpreter's
// services (values, instances, extensions), the error report's hooks, the
// room records' instance hooks, the game model's collector roots, the
// constants registry's resource finders and subsystem tables, the services
// of the built-in families and the pumps of the waits. Calling it again fills
// the same hooks with the same routines and adds no root twice.
//
// The runner calls it once, first thing in Runner_Main; every other program
// that runs game code (the tests' main, the fuzz targets, the benchmarks)
// calls it before it runs anything.
void Runner_WireServices();
