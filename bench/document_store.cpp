// Reading and writing a stored document (what every document launch reads),
// with a plain copy of the same bytes as the floor.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstring>
#include <string>
#include <vector>

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaMemStream.h"

namespace {

// scenes sub-scenes of the global scene, each with a media set of 8 media,
// one handler of every kind and a class script.
void fillDocument(Ky3PureDocument &document, int scenes)
{
    // Each pass adds one scene with eight media, so the stored size grows in step with scenes: 4
    // gives 32 media and 16 gives 128.
    for (int s = 0; s < scenes; ++s) {
        Ky3PureScene *scene = document.globalScene->createNewSubScene();
        scene->name = ("scene " + std::to_string(s)).c_str();
        Ky3PureMediaSet *set = scene->createNewMediaSet();
        set->name = "clips";
        for (int m = 0; m < 8; ++m) {
            Ky3PureAbstractMedia *media = set->createNewMedia();
            media->name = ("clip " + std::to_string(m)).c_str();
            media->path = ("/home/vj/media/set/clip" + std::to_string(m) + ".mov").c_str();
        }
        // Passes each number from 0 to ky3_ActionScriptTypeCount - 1 as a kind, so a new kind
        // counted there enlarges the document and shifts the figures of all three benchmarks.
        for (int kind = 0; kind < ky3_ActionScriptTypeCount; ++kind)
            scene->createNewActionScript(kind)->setScript("layer = ky3.getLayer('main')\n"
                                                          "layer.setAlpha(elapsed / 1000.0)\n"
                                                          "print('tick', time)\n");
        scene->createNewClassScript()->setScript("class Helper:\n    def run(self):\n        return 1\n");
    }
}

void BM_WriteDocument(benchmark::State &state)
{
    Ky3PureDocument document;
    fillDocument(document, static_cast<int>(state.range(0)));
    // Grown once here; the timed writes reuse the bytes.
    PexaMemStream stream;
    stream << document;
    for (auto _ : state) {
        // Without the rewind each pass would append another document, and the final stream size,
        // used below as the size of one write, would cover all passes.
        stream.setposition(0, 0);
        stream << document;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(stream.getsize()));
}

void BM_ReadDocument(benchmark::State &state)
{
    PexaMemStream stream;
    {
        // Scoped so that the source is destroyed before the timing; only its bytes stay in the
        // stream.
        Ky3PureDocument source;
        fillDocument(source, static_cast<int>(state.range(0)));
        stream << source;
    }
    // Shared by all passes: from the second one on, the read goes into a document that already
    // holds the previous content.
    Ky3PureDocument document;
    for (auto _ : state) {
        stream.setposition(0, 0);
        stream >> document;
        benchmark::DoNotOptimize(document.globalScene);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(stream.getsize()));
}

void BM_CopyDocumentBytes(benchmark::State &state)
{
    PexaMemStream stream;
    {
        Ky3PureDocument source;
        fillDocument(source, static_cast<int>(state.range(0)));
        stream << source;
    }
    // The bytes leave the stream once, so the timed loop copies between two plain vectors of equal
    // size.
    std::vector<char> bytes(stream.getsize()), copy(stream.getsize());
    std::memcpy(bytes.data(), stream.lock(), bytes.size());
    stream.unlock();
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Nothing reads the copy, so this barrier has the compiler treat the written memory as
        // observed rather than drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}

BENCHMARK(BM_WriteDocument)->Arg(4)->Arg(16);
BENCHMARK(BM_ReadDocument)->Arg(4)->Arg(16);
BENCHMARK(BM_CopyDocumentBytes)->Arg(4)->Arg(16);

} // namespace

VEXALO_BENCHMARK_MAIN()
