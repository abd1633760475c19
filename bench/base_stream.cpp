// Typed stream throughput on a memory stream, in values per second, beside its floors: a bare
// loop that stores the same values byte-swapped into a preallocated buffer (and one that loads
// them back), and a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PexaMemStream.h"

namespace {

// One record: an int, a float, a short and a bool: four values, 12 bytes in the stream.
constexpr long kRecordBytes = 4 + 4 + 2 + 2;
constexpr long kRecordValues = 4;

void count(benchmark::State& state, long records) {
  state.SetItemsProcessed(state.iterations() * records * kRecordValues);
  state.SetBytesProcessed(state.iterations() * records * kRecordBytes);
}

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
  count(state, records);
}

// The stream grows to exactly the bytes written, one record at a time.
void BM_TypedWriteGrowing(benchmark::State& state) {
  const long records = state.range(0);
  for (auto _ : state) {
    PexaMemStream stream;
    write_records(stream, records);
    benchmark::DoNotOptimize(stream.getsize());
  }
  count(state, records);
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
    // Summed as integer bits, not escaped one by one: an escape per record would also force
    // every value kept in memory (the stream's place among them) to be reloaded, and a float sum
    // would live in memory across the calls of the end-of-data path, which real readers do not do.
    uint32_t sum = 0;
    for (long r = 0; r < records; ++r) {
      stream >> i >> f >> s >> b;
      sum += static_cast<uint32_t>(i) ^ std::bit_cast<uint32_t>(f) ^ static_cast<uint16_t>(s) ^ b;
    }
    benchmark::DoNotOptimize(sum);
  }
  count(state, records);
}

// The floors store and load each value by hand, most significant byte first.
template <typename T>
auto swapped_bits(T value) {
  if constexpr (sizeof(T) == 2)
    return __builtin_bswap16(std::bit_cast<uint16_t>(value));
  else
    return __builtin_bswap32(std::bit_cast<uint32_t>(value));
}

template <typename T>
unsigned char* store_swapped(unsigned char* at, T value) {
  const auto bits = swapped_bits(value);
  std::memcpy(at, &bits, sizeof(bits));
  return at + sizeof(bits);
}

template <typename T>
const unsigned char* load_swapped(const unsigned char* at, T& value) {
  decltype(swapped_bits(value)) bits;
  std::memcpy(&bits, at, sizeof(bits));
  value = std::bit_cast<T>(swapped_bits(std::bit_cast<T>(bits)));
  return at + sizeof(bits);
}

void BM_StoreSwappedFloor(benchmark::State& state) {
  const long records = state.range(0);
  std::vector<unsigned char> buffer(static_cast<size_t>(records * kRecordBytes));
  for (auto _ : state) {
    unsigned char* at = buffer.data();
    for (long i = 0; i < records; ++i) {
      at = store_swapped(at, static_cast<int32_t>(i));
      at = store_swapped(at, static_cast<float>(i) * 0.5f);
      at = store_swapped(at, static_cast<int16_t>(i));
      at = store_swapped(at, static_cast<uint16_t>((i & 1) != 0));
    }
    benchmark::ClobberMemory();
  }
  count(state, records);
}

void BM_LoadSwappedFloor(benchmark::State& state) {
  const long records = state.range(0);
  PexaMemStream stream;
  write_records(stream, records);
  std::vector<unsigned char> buffer(static_cast<size_t>(records * kRecordBytes));
  std::memcpy(buffer.data(), stream.lock(), buffer.size());
  stream.unlock();
  for (auto _ : state) {
    const unsigned char* at = buffer.data();
    int32_t i = 0;
    float f = 0;
    int16_t s = 0;
    uint16_t b = 0;
    uint32_t sum = 0;
    for (long r = 0; r < records; ++r) {
      at = load_swapped(at, i);
      at = load_swapped(at, f);
      at = load_swapped(at, s);
      at = load_swapped(at, b);
      sum += static_cast<uint32_t>(i) ^ std::bit_cast<uint32_t>(f) ^ static_cast<uint16_t>(s) ^ (b != 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  count(state, records);
}

void BM_MemcpyFloor(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0) * kRecordBytes);
  std::vector<unsigned char> source(bytes, 0x5A), destination(bytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::ClobberMemory();
  }
  count(state, state.range(0));
}

}  // namespace

BENCHMARK(BM_StoreSwappedFloor)->Arg(1 << 12);
BENCHMARK(BM_TypedWrite)->Arg(1 << 12);
// Smaller: under the address sanitizer every growth copies the whole block.
BENCHMARK(BM_TypedWriteGrowing)->Arg(1 << 10);
BENCHMARK(BM_LoadSwappedFloor)->Arg(1 << 12);
BENCHMARK(BM_TypedRead)->Arg(1 << 12);
BENCHMARK(BM_MemcpyFloor)->Arg(1 << 12);

VEXALO_BENCHMARK_MAIN()
