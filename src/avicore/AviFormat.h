// The bytes of the AVI format both AVI writers share: little-endian fields,
// four-character codes, chunk and list headers, and the stream lists' strh
// and strf chunks. The recording library (avicore_special) writes its header
// with these too.
#pragma once

#include <cstdint>
#include <cstring>

namespace avicore {

inline uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int64_t Le64(const unsigned char* p) {
  return static_cast<int64_t>(static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32));
}
inline void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void Put64(unsigned char* p, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
inline void PutCode(unsigned char* p, const char* code) { std::memcpy(p, code, 4); }

// A chunk header: the code and the length of what follows.
inline void PutChunk(unsigned char* p, const char* code, uint32_t length) {
  PutCode(p, code);
  Put32(p + 4, length);
}
// A list header: "LIST", the length from the type on, and the type.
inline void PutList(unsigned char* p, uint32_t length, const char* type) {
  PutChunk(p, "LIST", length);
  PutCode(p + 8, type);
}

// The fields of a stream header the writers fill; the others stay zero.
struct StreamHeader {
  const char* type = nullptr;     // "vids" or "auds"
  const char* handler = nullptr;  // four bytes, or none
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t length = 0;
  uint32_t suggestedBufferSize = 0;
  uint32_t quality = 0;
  uint32_t sampleSize = 0;
};

// The 40-byte bitmap header of a video stream (one plane, 24 bits).
struct BitmapFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  const char* compression = nullptr;  // four bytes, or none
  uint32_t imageSize = 0;
};

// The first 16 bytes of an audio stream's wave format.
struct WaveFormat {
  uint32_t format = 0;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint32_t blockAlign = 0;
  uint32_t bits = 0;
};

// Each writes its chunk at p, in a header region the caller has zeroed, and
// returns the bytes it takes (header included).
// bodyBytes: 56, or 64 with the frame rectangle (left zero).
uint32_t PutStreamHeader(unsigned char* p, uint32_t bodyBytes, const StreamHeader& header);
uint32_t PutBitmapFormat(unsigned char* p, const BitmapFormat& format);
// bodyBytes: 16 or more; what follows the first 16 bytes is the caller's.
uint32_t PutWaveFormat(unsigned char* p, uint32_t bodyBytes, const WaveFormat& format);

}  // namespace avicore
