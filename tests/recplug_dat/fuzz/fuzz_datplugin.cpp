// Feeds arbitrary bytes to the .dat plug-in's open-and-read path as a
// recording: check, open with a password, every query, reading to the end,
// key-frame steps both ways and seeks, through the AVFILE_ exports.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSetup.h"
#include "recplug_common/AVFileExport.h"

namespace {
std::string g_path;
constexpr int kMaxReads = 20000;  // the chain only moves forward; a second guard
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = lunoq::fuzz::QuietProgramDir() + "00000001.dat";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  close(fd);

  AVFILEPassword_S passwords[2] = {};
  std::strcpy(passwords[0].szPassword, "wrong");
  std::strcpy(passwords[1].szPassword, "secret");
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S io{};
  // The check opens the file as the open below does; it runs for half of
  // the inputs, since every open allocates the frame buffers afresh.
  if (size && (data[size - 1] & 1)) AVFILE_CheckFile(g_path.c_str(), passwords, 2, 1, &terminal, &io);

  AVFILEHANDLE h = nullptr;
  if (AVFILE_FEOpenFile(g_path.c_str(), 0, passwords, 2, 1, &h) != 0) return 0;
  AVFILEFileInfo_S info{};
  AVFILEVideoParam_S video{};
  AVFILEAudioParam_S audio{};
  AVFILEEncryptInfo_S encrypt{};
  uint8_t wave[20];
  int32_t a, b, c;
  AVFILE_FEGetFileInfo(h, &info);
  AVFILE_FEGetVideoParam(h, &video);
  AVFILE_FEGetAudioParam(h, &audio);
  AVFILE_FEGetEncryptInfo(h, &encrypt);
  AVFILE_FEGetTerminalInfo(h, &terminal);
  AVFILE_FEGetIOName(h, &io);
  AVFILE_FEGetWaveFormat(h, wave, &a, &b, &c);

  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  uint64_t sum = 0;
  for (int i = 0; i < kMaxReads && AVFILE_FEReadFrame(h, &frame, &second) == 0; ++i) {
    if (frame.nLength < 0 || frame.nLength > (1 << 20)) __builtin_trap();
    if (frame.nLength > 0) sum += frame.pData[0] + frame.pData[frame.nLength - 1];
    AVFILE_HasGPS(h);
    AVFILE_CheckWaterMark(frame.pData, frame.nLength);
  }
  AVFILE_FESeekBegin(h);
  for (int i = 0; i < 8 && AVFILE_FEForwardIFrame(h, &frame, &second) == 0; ++i) {
  }
  for (int i = 0; i < 8 && AVFILE_FEBackwardIFrame(h, &frame, &second) == 0; ++i) {
  }
  const int64_t start = info.llFirstTime;
  const int64_t end = info.llLastTime;
  const int64_t times[] = {start, end, start / 2 + end / 2, INT64_MIN, INT64_MAX, 0};
  for (int64_t t : times) {
    AVFILE_FESeekIFrame(h, t);
    AVFILE_FEReadFrame(h, &frame, &second);
    AVFILE_FESeekIFrameAndGetPts(h, t);
  }
  AVFILE_FECloseFile(h);
  return static_cast<int>(sum & 0);
}
