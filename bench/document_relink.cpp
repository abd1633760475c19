// Relinking 200 moved media of a document in a tree of 5,000 files, beside one recursive walk
// of the same tree: the search should cost little more than the walk it needs. The smoke run of
// the tests uses a tree of 500 files.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PureScene.h"
#include "Ky3Utility.h"
#include "TestFiles.h"

namespace {

constexpr int kFolders = 50;
// 5,000 files in 50 folders, nested two deep.
const int kFilesPerFolder = std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 10 : 100;
constexpr int kMedia = 200;

// The tree: group<g>/folder<f>/clip<f>-<n>.mov, five groups of ten folders.
const TempFolder& tree() {
  static const TempFolder& made = [] () -> const TempFolder& {
    static TempFolder folder("vexalo-bench-relink");
    for (int f = 0; f < kFolders; ++f) {
      const std::filesystem::path inner =
          folder.path / ("group" + std::to_string(f % 5)) / ("folder" + std::to_string(f));
      std::filesystem::create_directories(inner);
      for (int n = 0; n < kFilesPerFolder; ++n)
        writeText(inner / ("clip" + std::to_string(f) + "-" + std::to_string(n) + ".mov"), "");
    }
    return folder;
  }();
  return made;
}

// Media spread over the tree, each stored under a folder that no longer exists.
void moveAway(Ky3PureMediaSet& set) {
  for (int i = 0; i < kMedia; ++i) {
    const int f = (i * 7) % kFolders;
    const int n = (i * 13) % kFilesPerFolder;
    Ky3PureAbstractMedia* media = set.medias[static_cast<std::size_t>(i)];
    media->path = ("/Volumes/Old Disk/show/clip" + std::to_string(f) + "-" + std::to_string(n) + ".mov").c_str();
    media->missing = true;
  }
}

void BM_RelinkDocument(benchmark::State& state) {
  const std::string base = tree().path.string();
  Ky3PureDocument document;
  Ky3PureMediaSet* set = document.globalScene->createNewMediaSet();
  for (int i = 0; i < kMedia; ++i) set->createNewMedia();
  for (auto _ : state) {
    state.PauseTiming();
    moveAway(*set);
    state.ResumeTiming();
    bool changed = false;
    if (!Ky3Utility::findPathesForDocument(&document, base, false, &changed, nullptr)) {
      state.SkipWithError("a media was not found");
      break;
    }
  }
  state.counters["media"] = kMedia;
}

void BM_RecursiveWalk(benchmark::State& state) {
  const std::filesystem::path base = tree().path;
  for (auto _ : state) {
    std::error_code error;
    std::size_t entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(base, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      ++entries;
    benchmark::DoNotOptimize(entries);
  }
}

}  // namespace

BENCHMARK(BM_RelinkDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveWalk)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
