#pragma once

// One-shot zlib compression of whole buffers. Callers size the room themselves.
class PexaCompression {
public:
  // Deflates the whole source (zlib stream with header) at `level` 0..9 into `destination`;
  // `size` holds the room on entry and the compressed size on return.
  // Returns 0 when the whole stream fitted, Z_DATA_ERROR when the room was too small.
  static int compress(void* source, long source_size, void* destination, long& size, unsigned short level);
  // Inflates the source into `destination`; `size` holds the room on entry and the bytes
  // produced on return. Returns 0 only when the whole zlib stream was inflated within the room;
  // a truncated or corrupt stream or too small a room gives a zlib error code.
  static int uncompress(void* source, long source_size, void* destination, long& size);
  static unsigned long adler32(unsigned long adler, const unsigned char* data, unsigned long length);
};
