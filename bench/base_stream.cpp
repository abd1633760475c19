// Typed stream throughput on a memory stream, with a plain memcpy of the same bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "PexaMemStream.h"

namespace {

// One record: an int, a float, a short and a bool: 12 bytes in the stream.
constexpr long kRecordBytes = 4 + 4 + 2 + 2;

void write_records(PexaStreamOperators& stream, long records) {
  for (long i = 0; i < records; ++i)
    stream << static_cast<int>(i) << static_cast<float>(i) * 0.5f << static_cast<short>(i) << ((i & 1) != 0);
}

void BM_TypedWrite(benchmark::State& state) {
  const long records = state.range(0);
  PexaMemStream stream;
  stream.setsize(static_cast<unsigned long>(records * kRecordBytes));
  for (auto _ : state) {
    stream.setposition(0, 0);
    write_records(stream, records);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * records * kRecordBytes);
}

// The stream grows to exactly the bytes written, one record at a time.
void BM_TypedWriteGrowing(benchmark::State& state) {
  const long records = state.range(0);
  for (auto _ : state) {
    PexaMemStream stream;
    write_records(stream, records);
    benchmark::DoNotOptimize(stream.getsize());
  }
  state.SetBytesProcessed(state.iterations() * records * kRecordBytes);
}

void BM_TypedRead(benchmark::State& state) {
  const long records = state.range(0);
  PexaMemStream stream;
  write_records(stream, records);
  for (auto _ : state) {
    stream.setposition(0, 0);
    int i = 0;
    float f = 0;
    short s = 0;
    bool b = false;
    for (long r = 0; r < records; ++r) stream >> i >> f >> s >> b;
    benchmark::DoNotOptimize(i + f + s + b);
  }
  state.SetBytesProcessed(state.iterations() * records * kRecordBytes);
}

void BM_MemcpyFloor(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0) * kRecordBytes);
  std::vector<unsigned char> source(bytes, 0x5A), destination(bytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_TypedWrite)->Arg(1 << 12);
// Smaller: under the address sanitizer every growth copies the whole block.
BENCHMARK(BM_TypedWriteGrowing)->Arg(1 << 10);
BENCHMARK(BM_TypedRead)->Arg(1 << 12);
BENCHMARK(BM_MemcpyFloor)->Arg(1 << 12);

BENCHMARK_MAIN();
