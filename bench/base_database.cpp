// The object database on a memory stream: 1,000 chunks of 16 KB written through database objects
// and read back, stored plain and at zlib level 6, beside the floors of the same bytes: a memcpy
// in and out, and zlib's own compress2 and uncompress of each chunk.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "PexaDataBase.h"
#include "PexaMemStream.h"

namespace {

constexpr long kChunks = 1000;
constexpr size_t kChunkBytes = 16384;
constexpr uint32_t kType = pexa_fourcc('B', 'n', 'c', 'h');

// Text-like bytes that deflate shrinks to about a third, as stored meshes and images do.
std::vector<unsigned char> sample_bytes() {
  std::vector<unsigned char> bytes(kChunkBytes);
  uint32_t seed = 7;
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<unsigned char>('a' + (seed >> 28) + (i % 7));
  }
  return bytes;
}

// A database object that is one block of bytes.
class BlockObject : public PexaDBObject {
 public:
  std::vector<unsigned char> bytes;

  ~BlockObject() override { db_update(); }
  void write_class(PexaStreamOperators& s) override {
    PexaDBObject::write_class(s);
    s.write(bytes.data(), bytes.size());
  }
  void read_class(PexaStreamOperators& s) override {
    PexaDBObject::read_class(s);
    bytes.resize(s.getsize());
    s.read(bytes.data(), bytes.size());
  }
  long get_approximate_size() override { return 36 + static_cast<long>(bytes.size()); }
  static PexaDBObject* build() { return new BlockObject(); }
};

void BM_DataBaseWriteRead(benchmark::State& state) {
  const auto level = static_cast<uint16_t>(state.range(0));
  const std::vector<unsigned char> sample = sample_bytes();
  PexaDataBase::register_object(kType, &BlockObject::build);
  for (auto _ : state) {
    PexaMemStream file;
    {
      PexaDataBase db(&file);
      for (long id = 0; id < kChunks; ++id) {
        auto* block = static_cast<BlockObject*>(db.get_object(kType, id));
        block->compression = level;
        block->bytes = sample;
        block->modified = true;
        block->db_update();
        block->ref_count--;
        db.purge_object(block, false);
      }
    }
    PexaDataBase db(&file);
    size_t total = 0;
    for (long id = 0; id < kChunks; ++id) {
      auto* block = static_cast<BlockObject*>(db.get_object(kType, id));
      total += block->bytes.size();
      block->ref_count--;
      db.purge_object(block, false);
    }
    if (total != kChunks * kChunkBytes) state.SkipWithError("chunks did not come back whole");
    benchmark::DoNotOptimize(total);
  }
  PexaDataBase::register_object(kType, nullptr);
  state.SetBytesProcessed(state.iterations() * 2 * kChunks * static_cast<long>(kChunkBytes));
}

// Floor of the plain database: every chunk copied into one file buffer and out again.
void BM_MemcpyFloor(benchmark::State& state) {
  const std::vector<unsigned char> sample = sample_bytes();
  std::vector<unsigned char> file(kChunks * kChunkBytes), out(kChunkBytes);
  for (auto _ : state) {
    for (long id = 0; id < kChunks; ++id) std::memcpy(file.data() + id * kChunkBytes, sample.data(), kChunkBytes);
    for (long id = 0; id < kChunks; ++id) {
      std::memcpy(out.data(), file.data() + id * kChunkBytes, kChunkBytes);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kChunks * static_cast<long>(kChunkBytes));
}

// Floor of the compressed database: zlib's one-shot calls on each chunk at level 6.
void BM_ZlibFloor(benchmark::State& state) {
  const std::vector<unsigned char> sample = sample_bytes();
  std::vector<std::vector<unsigned char>> packed(kChunks, std::vector<unsigned char>(compressBound(kChunkBytes)));
  std::vector<uLongf> sizes(kChunks);
  std::vector<unsigned char> out(kChunkBytes);
  for (auto _ : state) {
    for (long id = 0; id < kChunks; ++id) {
      sizes[id] = packed[id].size();
      compress2(packed[id].data(), &sizes[id], sample.data(), kChunkBytes, 6);
    }
    for (long id = 0; id < kChunks; ++id) {
      uLongf size = kChunkBytes;
      if (uncompress(out.data(), &size, packed[id].data(), sizes[id]) != Z_OK || size != kChunkBytes)
        state.SkipWithError("zlib failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * kChunks * static_cast<long>(kChunkBytes));
}

}  // namespace

BENCHMARK(BM_DataBaseWriteRead)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibFloor)->Unit(benchmark::kMillisecond);
VEXALO_BENCHMARK_MAIN()
