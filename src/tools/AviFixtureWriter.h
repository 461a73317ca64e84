// Writer of recorder AVI recordings for fixtures, samples and benchmarks,
// built on the recording library itself: closed with or without idx1,
// unfinished (what a recorder leaves when it loses power), encrypted with a
// stored password or in password-index mode, with 0 to 8 audio tracks, side
// data and alarm chunks; and damaged variants derived from a written file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

namespace lunoq::avigen {

enum class AviClose {
  kIdx1,        // "wkp2"
  kNoIdx1,      // "wkp3"
  kUnfinished,  // "wkp1": the file as it stands before the close
};

struct AviFixtureOptions {
  int width = 176;
  int height = 144;
  int fps = 25;
  int gop = 25;
  int frames = 50;
  int64_t startTime = 1694773230LL * 1000000;  // 2023-09-15 10:20:30 UTC
  int audioTracks = 1;
  int audioFormat = 6;  // G.711 A-law
  int audioBitrate = 64;
  int audioSamples = 320;  // per video frame, first track
  bool sideData = true;    // one record per second
  bool alarms = false;     // one alarm chunk per second
  bool extendHeader = true;
  bool gpsFlag = true;
  std::string texts[5] = {"LUNOQ-TEST", "plate A123", "driver", "fleet", "unit 7"};
  std::string ioNames[8] = {"door", "brake"};
  std::string password;    // non-empty: encrypted (key frames enciphered with it)
  int passwordIndex = -1;  // >= 0: password-index mode with this index (the block holds no password)
  std::string passwordBlockKey = kDefaultPasswordBlockKey;
  AviClose close = AviClose::kIdx1;
  // Frames to use, repeated in turn; when null, frames are encoded.
  const std::vector<datgen::EncodedFrame>* encoded = nullptr;
};

// One chunk as written (payloads before encryption).
struct AviWrittenFrame {
  int type = 0;  // 0 video, 1 audio (first track), 2 side data, 3 alarm
  bool key = false;
  int64_t time = 0;
  std::vector<uint8_t> data;
  int track = 0;
};

// The 352-byte extended recording header the options describe.
std::vector<uint8_t> BuildExtendHeader(const AviFixtureOptions& options);

bool WriteRecorderAvi(const std::string& path, const AviFixtureOptions& options, std::vector<AviWrittenFrame>* written,
                      std::string* error);

// Damaged copies of a written recording.
enum class AviDamage {
  kTruncateHalf,      // cut in the middle of the movi data
  kBadStateTag,       // no wkp tag: a plain AVI to the library
  kHugeHdrl,          // hdrl length far past the file
  kPageTableGarbage,  // page table pointing outside the file
  kBadKeyIndex,       // kidx entries pointing past the end
  kZeroedHeader,      // first 2048 bytes zero
  kHugeChunkLength,   // a chunk in the middle of the movi data claims 0xFFFFFFFF bytes
};
bool DamageCopy(const std::string& from, const std::string& to, AviDamage damage);

// The index pages renamed "JUNK" in a copy, so a general AVI reader does
// not take their entries for packets.
bool CopyWithPagesAsJunk(const std::string& from, const std::string& to);

}  // namespace lunoq::avigen
