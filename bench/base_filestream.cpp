// Typed writing and reading of 64 MB through a buffered file stream, beside plain write and
// read calls moving the same bytes in 64 KB pieces (4 MB in the smoke run of the tests).
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PexaFileStream.h"
#include "TestFiles.h"

namespace {

// One record: an int, a float, a short and a bool: 12 bytes in the stream.
constexpr long kRecordBytes = 4 + 4 + 2 + 2;
const long kRecords = (std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 4L << 20 : 64L << 20) / kRecordBytes;
constexpr std::size_t kPiece = 64 << 10;

TempFolder& folder() {
  static TempFolder temporary("vexalo-bench-file");
  return temporary;
}

std::string file_named(const char* name) { return (folder().path / name).string(); }

bool open_stream(PexaFileStream& stream, const std::string& file, pxt_FilePermission permission) {
  PexaFilePath path;
  path.setpath(file);
  stream.setpath(&path);
  return stream.open(permission, true, true, false) == 0;
}

void write_records(PexaStreamOperators& stream) {
  for (long i = 0; i < kRecords; ++i)
    stream << static_cast<int>(i) << static_cast<float>(i) * 0.5f << static_cast<short>(i) << ((i & 1) != 0);
}

void BM_FileStreamTypedWrite(benchmark::State& state) {
  const std::string file = file_named("typed-write.bin");
  for (auto _ : state) {
    PexaFileStream stream;
    if (!open_stream(stream, file, pxt_WritePerm) || (write_records(stream), stream.close() != 0)) {
      state.SkipWithError("the file could not be written");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}

void BM_FileStreamTypedRead(benchmark::State& state) {
  const std::string file = file_named("typed-read.bin");
  {
    PexaFileStream stream;
    if (!open_stream(stream, file, pxt_WritePerm)) {
      state.SkipWithError("the file could not be written");
      return;
    }
    write_records(stream);
  }
  for (auto _ : state) {
    PexaFileStream stream;
    PexaFilePath path;
    path.setpath(file);
    stream.setpath(&path);
    if (stream.open(pxt_ReadPerm, false, false, false) != 0) {
      state.SkipWithError("the file could not be read");
      break;
    }
    int i = 0;
    float f = 0;
    short s = 0;
    bool b = false;
    for (long r = 0; r < kRecords; ++r) stream >> i >> f >> s >> b;
    benchmark::DoNotOptimize(i + f + s + b);
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string file = file_named("plain-write.bin");
  const std::vector<unsigned char> piece(kPiece, 0x5A);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    long done = 0;
    while (fd >= 0 && done < kRecords * kRecordBytes) {
      const ssize_t n = ::write(fd, piece.data(), std::min<long>(kPiece, kRecords * kRecordBytes - done));
      if (n <= 0) break;
      done += n;
    }
    if (fd < 0 || ::close(fd) != 0 || done != kRecords * kRecordBytes) {
      state.SkipWithError("the file could not be written");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}

void BM_PlainRead(benchmark::State& state) {
  const std::string file = file_named("plain-read.bin");
  writeBytes(file, std::vector<unsigned char>(static_cast<std::size_t>(kRecords * kRecordBytes), 0x5A));
  std::vector<unsigned char> piece(kPiece);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    long done = 0;
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, piece.data(), piece.size())) > 0) done += n;
    if (fd >= 0) ::close(fd);
    benchmark::DoNotOptimize(piece.data());
    if (done != kRecords * kRecordBytes) {
      state.SkipWithError("the file could not be read");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}

}  // namespace

BENCHMARK(BM_FileStreamTypedWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamTypedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
