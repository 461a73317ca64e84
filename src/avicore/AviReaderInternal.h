// Reading steps shared by the reader and the key-frame navigation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avicore/avicore.h"
#include "platform/ReadAhead.h"

namespace avicore {

// A reading handle: the record callers hold, then what the reader keeps for
// itself. Made by AR_OpenFile, freed by AR_CloseFile.
struct AviReaderHandle {
  AVIHandle_S handle{};  // first, so that its address is the handle's
  mutable lunoq::ReadAhead ahead;
};

enum class ChunkKind { Video, Audio, Side, Alarm, Skip, TimeKey, TimeOther, Index, List, Container, Unknown };

// Reads up to count bytes at offset, repeating partial reads; returns the bytes read.
size_t ReadSome(const AVIHandle_S* h, uint64_t offset, void* buffer, size_t count);
// All count bytes at offset or false; a reading handle reads ahead in the same call.
bool ReadFull(const AVIHandle_S* h, uint64_t offset, void* buffer, size_t count);
// What a chunk code means in this file; track receives an audio chunk's track.
ChunkKind Classify(const AVIHandle_S* h, const unsigned char* code, int* track);
// Index of the key-frame entry at offset, or -1.
int FindKey(const AVIHandle_S* h, uint32_t offset);
bool AppendKey(AVIHandle_S* h, uint32_t offset, uint32_t length, int64_t time);
bool NotKeyByBitstream(const unsigned char* data, uint32_t length);
// One chunk at pos: its length, 0 to pass over, -1 at the end, -2 for a damaged header.
int ReadChunk(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second);
// Chunks up to the next one handed out, re-synchronising after damage; stops at limit.
int ReadNext(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second,
             uint64_t limit);
// Finds the next plausible chunk header behind a damaged one.
bool Resync(AVIHandle_S* h, uint64_t limit);
// The handle's own frame buffer of kAviMaxChunkBytes, or null without memory.
unsigned char* WorkBuffer(AVIHandle_S* h);

}  // namespace avicore
