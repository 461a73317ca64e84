/*
 * Lays out stream header and format chunks at fixed offsets from p, which count the 8-byte chunk
 * header, so body byte 0 is p + 8.
 */
#include "avicore/AviFormat.h"

namespace avicore {

uint32_t PutStreamHeader(unsigned char* p, uint32_t bodyBytes, const StreamHeader& header) {
  PutChunk(p, "strh", bodyBytes);
  PutCode(p + 8, header.type);
  if (header.handler) std::memcpy(p + 12, header.handler, 4);
  // Bytes 16 to 27 and 36 to 39 are skipped and keep the caller's zeros.
  Put32(p + 28, header.scale);
  Put32(p + 32, header.rate);
  Put32(p + 40, header.length);
  Put32(p + 44, header.suggestedBufferSize);
  Put32(p + 48, header.quality);
  Put32(p + 52, header.sampleSize);
  return 8 + bodyBytes;
}

uint32_t PutBitmapFormat(unsigned char* p, const BitmapFormat& format) {
  constexpr uint32_t kBitmapHeaderBytes = 40;
  PutChunk(p, "strf", kBitmapHeaderBytes);
  Put32(p + 8, kBitmapHeaderBytes);
  Put32(p + 12, format.width);
  Put32(p + 16, format.height);
  Put16(p + 20, 1);
  Put16(p + 22, 24);
  // Without a code these four bytes stay zero.
  if (format.compression) std::memcpy(p + 24, format.compression, 4);
  Put32(p + 28, format.imageSize);
  return 8 + kBitmapHeaderBytes;
}

uint32_t PutWaveFormat(unsigned char* p, uint32_t bodyBytes, const WaveFormat& format) {
  PutChunk(p, "strf", bodyBytes);
  Put16(p + 8, format.format);
  Put16(p + 10, format.channels);
  Put32(p + 12, format.sampleRate);
  Put32(p + 16, format.byteRate);
  Put16(p + 20, format.blockAlign);
  Put16(p + 22, format.bits);
  // Counts the caller's tail too: a 20-byte body gives 28, though only 24 bytes are written here.
  return 8 + bodyBytes;
}

}  // namespace avicore
