// The main of the benchmarks that time page handling: the allocator is set
// up as velmscraper sets it up, so that buffers are reused page after page
// here as they are there, and a run measures the program's costs.
#include <benchmark/benchmark.h>

#include "base/memory.h"

int main(int argc, char** argv) {
  velm::KeepPageBuffersInTheHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
