// Typed writing and reading of 64 MB through a buffered file stream, beside the floors: plain
// write and read calls moving the same records in pieces of about 64 KB, each value swapped into
// (or out of) the stream's most-significant-first order by hand (4 MB in the smoke run of the
// tests).
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "PexaFileStream.h"
#include "TestFiles.h"

namespace {

// One record: an int, a float, a short and a bool: 12 bytes in the stream.
constexpr long kRecordBytes = 4 + 4 + 2 + 2;
// Division by 12 rounds down to whole records: 67,108,864 bytes give 5,592,405 records, or
// 67,108,860 bytes; the smoke run has 349,525 records. The variable is read during static
// initialization, so it must be in the environment before the program starts.
const long kRecords = (std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 4L << 20 : 64L << 20) / kRecordBytes;
constexpr std::size_t kPiece = 64 << 10;

// Made on the first call and kept until the program exits; the benchmarks share it, so each needs
// a file name of its own.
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

// Record 3 goes out as 3, 1.5, 3 and true. The short keeps the low 16 bits of i, so record 65,536
// writes 0 there; the float is exact because i stays below 2^24.
void write_records(PexaStreamOperators& stream) {
  for (long i = 0; i < kRecords; ++i)
    stream << static_cast<int>(i) << static_cast<float>(i) * 0.5f << static_cast<short>(i) << ((i & 1) != 0);
}

void BM_FileStreamTypedWrite(benchmark::State& state) {
  const std::string file = file_named("typed-write.bin");
  for (auto _ : state) {
    PexaFileStream stream;
    // The comma runs the writes before close, and both are skipped when open fails. Close is
    // inside the timed loop, and its result decides whether the iteration counts as written.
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
    // The input is written before timing starts, and the block destroys this stream before the
    // loop opens the same file.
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

// Whole records to a piece.
constexpr std::size_t kRecordPiece = kPiece / kRecordBytes * kRecordBytes;

// Stores value with its bytes reversed and moves at past it: on a little-endian machine int 1
// becomes 00 00 00 01. T must be 4 or 2 bytes wide, since any other size takes the 2-byte branch.
// Copying through bits lets a float be swapped as an integer.
template <class T>
void put_swapped(unsigned char*& at, T value) {
  if constexpr (sizeof(T) == 4) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(at, &bits, 4);
  } else {
    const uint16_t bits = __builtin_bswap16(static_cast<uint16_t>(value));
    std::memcpy(at, &bits, 2);
  }
  at += sizeof(T) == 4 ? 4 : 2;
}

// The reverse of put_swapped. T appears only in the return type, so callers must name it, and
// values must be taken in the order they were put.
template <class T>
T take_swapped(const unsigned char*& at) {
  T value{};
  if constexpr (sizeof(T) == 4) {
    uint32_t bits = 0;
    std::memcpy(&bits, at, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(&value, &bits, 4);
    at += 4;
  } else {
    uint16_t bits = 0;
    std::memcpy(&bits, at, 2);
    value = static_cast<T>(__builtin_bswap16(bits));
    at += 2;
  }
  return value;
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string file = file_named("plain-write.bin");
  std::vector<unsigned char> piece(kRecordPiece);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    long done = 0;
    long record = 0;
    while (fd >= 0 && record < kRecords) {
      unsigned char* at = piece.data();
      // The bound is tested only between records, which works because the piece is a multiple of
      // 12 bytes (65,532). In a buffer of 65,536 the last record would start at 65,532 and run 8
      // bytes past the end.
      for (; record < kRecords && at < piece.data() + piece.size(); ++record) {
        put_swapped(at, static_cast<int>(record));
        put_swapped(at, static_cast<float>(record) * 0.5f);
        put_swapped(at, static_cast<short>(record));
        put_swapped(at, static_cast<short>((record & 1) != 0));
      }
      // In the full run 1,024 pieces of 5,461 records leave 341 records, so the last write is
      // 4,092 bytes. A failed or partial write leaves done short, which the check after the loop
      // reports.
      const ssize_t n = ::write(fd, piece.data(), static_cast<std::size_t>(at - piece.data()));
      if (n != at - piece.data()) break;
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
  {
    PexaFileStream stream;
    if (!open_stream(stream, file, pxt_WritePerm)) {
      state.SkipWithError("the file could not be written");
      return;
    }
    write_records(stream);
  }
  std::vector<unsigned char> piece(kRecordPiece);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    long done = 0;
    int i = 0;
    float f = 0;
    short s = 0;
    bool b = false;
    for (;;) {
      std::size_t filled = 0;
      ssize_t n = 0;
      // One read may return less than asked, so this repeats until the piece is full or read
      // returns 0 or an error; otherwise a record could be split between two pieces.
      while (fd >= 0 && filled < piece.size() && (n = ::read(fd, piece.data() + filled, piece.size() - filled)) > 0)
        filled += static_cast<std::size_t>(n);
      if (filled == 0) break;
      done += static_cast<long>(filled);
      const unsigned char* at = piece.data();
      for (std::size_t r = 0; r < filled / kRecordBytes; ++r) {
        i = take_swapped<int>(at);
        f = take_swapped<float>(at);
        s = take_swapped<short>(at);
        b = take_swapped<short>(at) != 0;
      }
      // A piece that is not full means end of file or an error; the byte total below tells them
      // apart.
      if (filled < piece.size()) break;
    }
    if (fd >= 0) ::close(fd);
    benchmark::DoNotOptimize(i + f + s + b);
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
