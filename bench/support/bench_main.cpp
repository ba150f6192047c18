// The main of the benchmark programs that have none of their own: the hooks
// are wired as the runner's start-up wires them, then the benchmarks run.
#include <benchmark/benchmark.h>

#include "runner/wiring.h"

int main(int argc, char** argv) {
  Runner_WireServices();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
