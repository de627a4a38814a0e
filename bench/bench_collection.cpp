// kelvaro-batch's plan of a whole collection: the walk down the folder tree
// with the window's orders, the pre-checks of every folder and the checks of
// destinations, over the collection bench/run_collection.sh makes.
//   bench_collection --benchmark_filter=. -- COLLECTION OUT
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cli/BatchPlan.h"
#include "engine/FolderWalk.h"
#include "platform/collation/NaturalOrder.h"

namespace {

std::string collection, out;

void BM_WalkFolderTree(benchmark::State& state) {
  const kelvaro::NaturalOrder order;
  const kelvaro::FolderOrder less = [&](const std::string& a, const std::string& b) { return order(a, b); };
  std::size_t pictures = 0;
  for (auto _ : state) {
    pictures = 0;
    for (const kelvaro::WalkedFolder& f : kelvaro::WalkFolderTree(collection, less)) pictures += f.entries.size();
  }
  state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_WalkFolderTree)->Unit(benchmark::kMillisecond);

void BM_PlanRecursive(benchmark::State& state) {
  kelvaro::cli::BatchArguments args =
      kelvaro::cli::ParseArguments({"-r", "--fit", "160x160", "--out", out, collection});
  const kelvaro::NaturalOrder order;
  std::size_t items = 0;
  for (auto _ : state)
    items = kelvaro::cli::PlanBatch(args, {}, [&](const std::string& a, const std::string& b) {
              return order(a, b);
            }).items.size();
  state.counters["pictures"] = static_cast<double>(items);
}
BENCHMARK(BM_PlanRecursive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_collection [benchmark options] COLLECTION OUT\n");
    return 2;
  }
  collection = argv[1];
  out = argv[2];
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
