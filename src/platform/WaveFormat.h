// The 18-byte PCM format record of the platform's wave interfaces, shared by
// the plug-in records (AVFILEWaveFormat_S) and the output library's wave
// output: 1 (PCM) format tag, channels, sample rate, bytes per second, block
// alignment, bits per sample, size of extra bytes. Packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef LUNOQ_WAVEFORMATEX_DEFINED
#define LUNOQ_WAVEFORMATEX_DEFINED
#pragma pack(push, 1)
typedef struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
} WAVEFORMATEX;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4, "sample rate at 4");
static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14, "bits per sample at 14");
#endif
