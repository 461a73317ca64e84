// One walk over a format plug-in's file, shared by the plug-in tests (over a
// table of fixtures) and by every plug-in fuzz target (over fuzzed bytes):
// check, open with the given passwords, every query, reading to the end,
// key-frame steps both ways, seeks, close — all through the 34 AVFILE_
// entry points, whether they come from a loaded library (PluginHost) or
// from the plug-in's code linked into the program (StaticPluginApi).
//
// The walk is bounded (reads, steps) and reports what it saw; it asserts
// nothing itself, so a test states what its fixture must give and a fuzz
// target only looks for crashes, leaks and the bounds in WalkFaults().
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recplug_common/AVFileExport.h"

namespace lunoq::test {

// A plug-in's entry points as one table.
struct PluginApi {
#define LUNOQ_AVFILE_MEMBER(name, result, args) name##_Fn name = nullptr;
  LUNOQ_AVFILE_EXPORTS(LUNOQ_AVFILE_MEMBER)
#undef LUNOQ_AVFILE_MEMBER
};

// The table of a plug-in whose code is linked into this program (fuzz
// targets link the plug-in's objects instead of loading the library).
inline PluginApi StaticPluginApi() {
  PluginApi api;
#define LUNOQ_AVFILE_STATIC(name, result, args) api.name = &::name;
  LUNOQ_AVFILE_EXPORTS(LUNOQ_AVFILE_STATIC)
#undef LUNOQ_AVFILE_STATIC
  return api;
}

struct WalkOptions {
  std::vector<std::string> passwords;  // offered to the check and the open
  int32_t channel = 0;
  int32_t checkPassword = 1;
  bool check = true;                  // call AVFILE_CheckFile first
  bool keepPayloads = false;          // copy each frame's bytes into the walk
  int maxReads = 20000;               // a reader whose chain never ends still stops here
  int maxSteps = 8;                   // key-frame steps each way
  int32_t maxFrameLength = 64 << 20;  // a longer frame is a fault of the reader
};

struct WalkedFrame {
  int32_t kind = 0;
  int64_t time = 0;
  int32_t length = 0;
  int32_t audioCodec = 0;
  int32_t audioSubFlag = 0;
  std::vector<uint8_t> data;  // only with keepPayloads
};

struct PluginWalk {
  int32_t checkResult = -1;
  int32_t openResult = -1;
  // Queries, each with its result (0 success).
  int32_t fileInfoResult = -1;
  AVFILEFileInfo_S fileInfo{};
  int32_t videoResult = -1;
  AVFILEVideoParam_S video{};
  int32_t audioResult = -1;
  AVFILEAudioParam_S audio{};
  int32_t encryptResult = -1;
  AVFILEEncryptInfo_S encrypt{};
  int32_t terminalResult = -1;
  AVFILETerminalInfo_S terminal{};
  int32_t ioResult = -1;
  AVFILEIOName_S io{};
  int32_t hasGps = -1;
  // Every frame read from the beginning, in order.
  std::vector<WalkedFrame> frames;
  bool endedByLimit = false;  // maxReads was reached
  int32_t badLengths = 0;     // frames with a length below 0 or above the limit, or no data
  // Key-frame steps from the beginning forward, then backward: the times.
  std::vector<int64_t> forwardTimes;
  std::vector<int64_t> backwardTimes;
  // Seeks to first, last, middle, before and after the file: result and the
  // time AVFILE_FESeekIFrameAndGetPts answered.
  std::vector<int32_t> seekResults;
  std::vector<int64_t> seekPts;
  int32_t closeResult = -1;

  bool Opened() const { return openResult == 0; }
  size_t Count(int32_t kind) const {
    size_t n = 0;
    for (const WalkedFrame& f : frames) n += f.kind == kind;
    return n;
  }
};

// Faults any walk must not show, whatever the input: a frame of impossible
// length, or a reader that never reaches its end.
inline bool WalkFaults(const PluginWalk& walk) { return walk.badLengths > 0 || walk.endedByLimit; }

inline PluginWalk WalkPluginFile(const PluginApi& api, const std::string& path, const WalkOptions& options = {}) {
  PluginWalk walk;
  std::vector<AVFILEPassword_S> list(options.passwords.size());
  for (size_t i = 0; i < list.size(); ++i) {
    std::snprintf(list[i].szPassword, sizeof list[i].szPassword, "%s", options.passwords[i].c_str());
  }
  const AVFILEPassword_S* passwords = list.empty() ? nullptr : list.data();
  const auto count = static_cast<int32_t>(list.size());

  if (options.check) {
    AVFILETerminalInfo_S terminal{};
    AVFILEIOName_S io{};
    walk.checkResult = api.AVFILE_CheckFile(path.c_str(), passwords, count, options.checkPassword, &terminal, &io);
  }
  AVFILEHANDLE h = nullptr;
  walk.openResult = api.AVFILE_FEOpenFile(path.c_str(), options.channel, passwords, count, options.checkPassword, &h);
  if (walk.openResult != 0 || !h) return walk;

  walk.fileInfoResult = api.AVFILE_FEGetFileInfo(h, &walk.fileInfo);
  walk.videoResult = api.AVFILE_FEGetVideoParam(h, &walk.video);
  walk.audioResult = api.AVFILE_FEGetAudioParam(h, &walk.audio);
  walk.encryptResult = api.AVFILE_FEGetEncryptInfo(h, &walk.encrypt);
  walk.terminalResult = api.AVFILE_FEGetTerminalInfo(h, &walk.terminal);
  walk.ioResult = api.AVFILE_FEGetIOName(h, &walk.io);
  uint8_t wave[20];
  int32_t a = 0, b = 0, c = 0;
  api.AVFILE_FEGetWaveFormat(h, wave, &a, &b, &c);
  char key[16] = {}, user[32] = {};
  api.AVFILE_HasWaterMark(h);
  api.AVFILE_GetWaterMarkKeyUser(h, key, user);

  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  int reads = 0;
  while (api.AVFILE_FEReadFrame(h, &frame, &second) == 0) {
    if (++reads > options.maxReads) {
      walk.endedByLimit = true;
      break;
    }
    WalkedFrame f;
    f.kind = frame.nFrameType;
    f.time = frame.llTime;
    f.length = frame.nLength;
    f.audioCodec = frame.nAudioCodec;
    f.audioSubFlag = frame.nAudioSubFlag;
    if (frame.nLength < 0 || frame.nLength > options.maxFrameLength || (frame.nLength > 0 && !frame.pData)) {
      ++walk.badLengths;
    } else if (frame.nLength > 0) {
      // Touch both ends, so a payload pointing outside the reader's buffers shows under ASan.
      volatile uint8_t edge = frame.pData[0] ^ frame.pData[frame.nLength - 1];
      (void)edge;
      if (options.keepPayloads) f.data.assign(frame.pData, frame.pData + frame.nLength);
      api.AVFILE_CheckWaterMark(frame.pData, frame.nLength);
    }
    walk.frames.push_back(std::move(f));
  }
  walk.hasGps = api.AVFILE_HasGPS(h);

  api.AVFILE_FESeekBegin(h);
  for (int i = 0; i < options.maxSteps && api.AVFILE_FEForwardIFrame(h, &frame, &second) == 0; ++i) {
    walk.forwardTimes.push_back(frame.llTime);
  }
  for (int i = 0; i < options.maxSteps && api.AVFILE_FEBackwardIFrame(h, &frame, &second) == 0; ++i) {
    walk.backwardTimes.push_back(frame.llTime);
  }
  const int64_t first = walk.fileInfo.llFirstTime;
  const int64_t last = walk.fileInfo.llLastTime;
  const int64_t times[] = {first, last, first / 2 + last / 2, INT64_MIN, INT64_MAX, 0};
  for (int64_t t : times) {
    walk.seekResults.push_back(api.AVFILE_FESeekIFrame(h, t));
    api.AVFILE_FEReadFrame(h, &frame, &second);
    walk.seekPts.push_back(api.AVFILE_FESeekIFrameAndGetPts(h, t));
  }
  walk.closeResult = api.AVFILE_FECloseFile(h);
  return walk;
}

}  // namespace lunoq::test
