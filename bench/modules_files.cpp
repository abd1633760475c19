// Loading the user's module folder at launch: 100 module files of 30 controls each read into
// modules (VXLModuleManager::loadModules, then the modules dropped), beside reading the same files
// as property lists with VexaloPropertyList::readFile (the floor); BM_LoadOverFloor takes the two
// in turns and reports their ratio (1.3-1.5 on the optimised build of a loaded machine).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "TestFiles.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleFolders.h"
#include "VXLModuleManager.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

namespace {

// 10 files in the smoke run of the tests.
const int kFiles = std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 10 : 100;
constexpr int kControls = 30;

// The folders, the files and a started module manager, made once.
struct Fixture {
  Fixture()
      : data("XDG_DATA_HOME", (home.path / "data").string()),
        bundle("VEXALO_BUNDLE", (home.path / "bundle").string()) {
    VexaloUserDefaults::standardUserDefaults().setPath((home.path / "UserDefaults.plist").string());
    VXLModule model;
    model.layerContextual = true;
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
      model.scripts[kind] = PexaUniString("value = value + 1\nLOG.append(value)\n");
    for (int i = 0; i < kControls; ++i) {
      auto* control = new VXLModuleControl();
      control->uniqueID = i + 1;
      control->type = i % vxl_CtrlTypeCount;
      control->name = PexaUniString("control " + std::to_string(i));
      control->getMap(1).data[0].target = PexaUniString("alpha");
      model.controls.push_back(control);
    }
    VexaloPlist dict(plist_new_dict());
    model.copyToLocalDataStruct(dict.get());
    VXLModuleFolders::makeUser();
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = VXLModuleFolders::user() + "/Module " + std::to_string(i) + ".vxm";
      files.push_back(path);
      written = VexaloPropertyList::writeFile(path, dict.get()) && written;
    }
    VXLModuleManager::init();
    dropModules();
  }

  ~Fixture() { VXLModuleManager::cleanup(); }

  static void dropModules() {
    VXLModuleManager::lock();
    for (VXLModule* module : VXLModuleManager::modules) delete module;
    VXLModuleManager::modules.clear();
    VXLModuleManager::modulesByName.clear();
    VXLModuleManager::unlock();
  }

  TempFolder home{"vexalo-bench-modules"};
  ScopedEnvironment data;
  ScopedEnvironment bundle;
  std::vector<std::string> files;
  bool written = true;
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

bool loadModules() {
  VXLModuleManager::loadModules();
  const bool loaded = VXLModuleManager::modules.size() == static_cast<std::size_t>(kFiles);
  Fixture::dropModules();
  return loaded;
}

bool readFiles() {
  std::string why;
  bool read = true;
  for (const std::string& file : fixture().files) {
    VexaloPlist node;
    read = VexaloPropertyList::readFile(file, node, why) == VexaloPropertyList::ReadResult::ok && read;
    benchmark::DoNotOptimize(node.get());
  }
  return read;
}

void BM_LoadModules(benchmark::State& state) {
  if (!fixture().written) return state.SkipWithError("the module files could not be written");
  for (auto _ : state)
    if (!loadModules()) return state.SkipWithError("not every module was loaded");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ReadFilesFloor(benchmark::State& state) {
  if (!fixture().written) return state.SkipWithError("the module files could not be written");
  for (auto _ : state)
    if (!readFiles()) return state.SkipWithError("a file could not be read");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Both in turns, so that both see the same machine load; the ratio is load / floor.
void BM_LoadOverFloor(benchmark::State& state) {
  if (!fixture().written) return state.SkipWithError("the module files could not be written");
  using Clock = std::chrono::steady_clock;
  Clock::duration load{}, floor{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool loaded = loadModules();
    const auto middle = Clock::now();
    const bool read = readFiles();
    const auto end = Clock::now();
    if (!loaded || !read) return state.SkipWithError("the files could not be loaded");
    load += middle - start;
    floor += end - middle;
  }
  state.counters["ratio"] = floor.count() > 0 ? static_cast<double>(load.count()) / floor.count() : 0.0;
}

}  // namespace

BENCHMARK(BM_LoadModules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOverFloor)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
