#include "PexaCompression.h"

#include <zlib.h>

#include <climits>

namespace {

// zlib counts in 32-bit units; larger buffers are refused rather than cut.
bool fits_zlib(long n) { return n >= 0 && static_cast<unsigned long>(n) <= UINT_MAX; }

// Points the stream at the source and the room; false (with `size` 0) when zlib cannot take them.
bool prepare(z_stream& stream, void* source, long source_size, void* destination, long& size) {
  if (!fits_zlib(source_size) || !fits_zlib(size)) {
    size = 0;
    return false;
  }
  stream.next_in = static_cast<Bytef*>(source);
  stream.avail_in = static_cast<uInt>(source_size);
  stream.next_out = static_cast<Bytef*>(destination);
  stream.avail_out = static_cast<uInt>(size);
  return true;
}

}  // namespace

int PexaCompression::compress(void* source, long source_size, void* destination, long& size,
                              unsigned short level) {
  z_stream stream{};
  if (!prepare(stream, source, source_size, destination, size)) return Z_BUF_ERROR;
  int result = deflateInit(&stream, level);
  if (result != Z_OK) {
    size = 0;
    return result;
  }
  const int deflated = deflate(&stream, Z_FINISH);
  size = static_cast<long>(stream.total_out);
  result = deflateEnd(&stream);
  // zlib may end a stream whose last bytes did not fit without complaint; that is still a failure.
  if (deflated != Z_STREAM_END) return Z_DATA_ERROR;
  return result;
}

int PexaCompression::uncompress(void* source, long source_size, void* destination, long& size) {
  z_stream stream{};
  if (!prepare(stream, source, source_size, destination, size)) return Z_BUF_ERROR;
  int result = inflateInit(&stream);
  if (result != Z_OK) {
    size = 0;
    return result;
  }
  const int inflated = inflate(&stream, Z_FINISH);
  size = static_cast<long>(stream.total_out);
  result = inflateEnd(&stream);
  if (inflated == Z_STREAM_END) return result;
  // The stream stopped early: corrupt data, cut input or too little room.
  if (inflated == Z_NEED_DICT || inflated == Z_DATA_ERROR) return Z_DATA_ERROR;
  if (inflated == Z_MEM_ERROR) return Z_MEM_ERROR;
  return Z_BUF_ERROR;
}

unsigned long PexaCompression::adler32(unsigned long adler, const unsigned char* data, unsigned long length) {
  // zlib takes at most 4 GB per call.
  while (length > 0) {
    const uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
    adler = ::adler32(adler, data, piece);
    data += piece;
    length -= piece;
  }
  return adler;
}
