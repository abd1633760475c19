// The online library's long field form on a 2 MB module (its XML property
// list as shared): BM_EncodeLongField and BM_DecodeLongField, beside zlib's
// compress and uncompress of the same bytes (BM_ZlibFloor), the floor of
// both since the field is that zlib stream written as hex digits.
// BM_CodecOverFloor takes an encode and a decode, then a compress and an
// uncompress, in turns and reports their ratio. BM_SafeModuleName makes a
// listed module's long name fit to name a file.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <vector>

#include "BenchMain.h"
#include "VXLOnlineLibraryProtocol.h"

namespace {

constexpr int moduleBytes = 2 << 20;

// About 2 MB of a module's property list: controls with their values and
// handler text, varied enough that zlib does not fold it away.
const QString& module()
{
    static const QString text = [] {
        QString out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        for (int i = 0; out.size() < moduleBytes; ++i)
            out += QString("\t<dict>\n\t\t<key>CONTROL_NAME</key>\n\t\t<string>slider_%1</string>\n"
                           "\t\t<key>VALUE</key>\n\t\t<real>%2</real>\n\t\t<key>SCRIPT</key>\n"
                           "\t\t<string>value = module.getValue(&quot;slider_%3&quot;, %4) * %5</string>\n\t</dict>\n")
                       .arg(i)
                       .arg((i * 7919) % 1000 / 997.0)
                       .arg(i * 31 % 977)
                       .arg(i % 13)
                       .arg(i * 0.37);
        out += "</dict>\n</plist>\n";
        return out;
    }();
    return text;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double timedCodec()
{
    const auto start = std::chrono::steady_clock::now();
    const QByteArray field = VXLOnlineLibraryProtocol::encodeString(module());
    const QString back = VXLOnlineLibraryProtocol::decodeString(field);
    benchmark::DoNotOptimize(back.size());
    return seconds(start);
}

double timedZlib()
{
    static const QByteArray bytes = module().toUtf8();
    std::vector<Bytef> packed(compressBound(bytes.size()));
    std::vector<Bytef> unpacked(bytes.size());
    const auto start = std::chrono::steady_clock::now();
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
    uLongf unpackedSize = unpacked.size();
    uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize);
    benchmark::DoNotOptimize(unpackedSize);
    return seconds(start);
}

void BM_EncodeLongField(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VXLOnlineLibraryProtocol::encodeString(module()).size());
    state.SetBytesProcessed(state.iterations() * module().toUtf8().size());
}
BENCHMARK(BM_EncodeLongField)->Unit(benchmark::kMillisecond);

void BM_DecodeLongField(benchmark::State& state)
{
    const QByteArray field = VXLOnlineLibraryProtocol::encodeString(module());
    if (VXLOnlineLibraryProtocol::decodeString(field) != module()) {
        state.SkipWithError("the field does not decode to the module");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(VXLOnlineLibraryProtocol::decodeString(field).size());
    state.counters["fieldBytes"] = static_cast<double>(field.size());
}
BENCHMARK(BM_DecodeLongField)->Unit(benchmark::kMillisecond);

void BM_ZlibFloor(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(timedZlib());
}
BENCHMARK(BM_ZlibFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CodecOverFloor(benchmark::State& state)
{
    benchmain::ratioInTurns(state, timedCodec, timedZlib);
}
BENCHMARK(BM_CodecOverFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// A listed module's name of the given number of characters (each two bytes
// of UTF-8) made safe for a file: linear in the name.
void BM_SafeModuleName(benchmark::State& state)
{
    const QString name(static_cast<qsizetype>(state.range(0)), QChar(0xe9));
    if (VXLOnlineLibraryProtocol::safeModuleName(name) != QString(100, QChar(0xe9))) {
        state.SkipWithError("the name is not cut to its 200 bytes");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(VXLOnlineLibraryProtocol::safeModuleName(name).size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SafeModuleName)->Arg(400000)->Arg(4000000)->Unit(benchmark::kMillisecond);

}  // namespace

VEXALO_BENCHMARK_MAIN()
