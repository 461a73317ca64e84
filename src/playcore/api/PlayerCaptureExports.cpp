// The AVPLAY_ exports of snapshots and the GPS queries.
#include <string>

#include "platform/Path.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"

namespace {

// A slot counts only if it holds a player that IsOpen reports as open; a null player, an empty
// slot and a closed one all come back as null, so the callers need one test.
CPlayer* OpenChannel(CMulPlay* player, int channel) {
  CPlayer* p = player ? player->Channel(channel) : nullptr;
  return p && p->IsOpen() ? p : nullptr;
}

std::string CapturePath(const char* path) { return path ? lunoq::NormalizePath(path) : std::string(); }

int CaptureLast(CMulPlay* player, int channel, const char* path, bool jpeg) {
  CPlayer* p = OpenChannel(player, channel);
  if (!p || !path) return 1;
  return p->Capture().Last(CapturePath(path).c_str(), jpeg);
}

// An open channel gives 0 whatever LastFiltered returns, and a null path skips the capture without
// being an error. CaptureLast differs on both points.
int CaptureFiltered(CMulPlay* player, int channel, const char* path, int logoEnabled, const char* logoPath,
                    int textEnabled, const char* text, bool jpeg) {
  CPlayer* p = OpenChannel(player, channel);
  if (!p) return 1;
  if (path) p->Capture().LastFiltered(CapturePath(path).c_str(), jpeg, logoEnabled, logoPath, textEnabled, text);
  return 0;
}

// Tries the channels in order and stops at the first that delivers: with slot 0 closed and slot 1
// failing, slot 2 writes the file and the result is 0. All attempts use the same target path.
int FirstFrame(CMulPlay* player, const char* path, bool jpeg) {
  if (!player || !path) return 1;
  const std::string target = CapturePath(path);
  for (int j = 0; j < player->Count(); ++j) {
    CPlayer* p = OpenChannel(player, j);
    if (!p) continue;
    const int rc = jpeg ? p->Capture().FirstJpeg(target.c_str()) : p->Capture().FirstBmp(target.c_str());
    if (rc == 0) return 0;
  }
  return 1;
}

}  // namespace

int AVPLAY_CaptureBMP(CMulPlay* player, int channel, const char* bmpPath) {
  return CaptureLast(player, channel, bmpPath, false);
}

int AVPLAY_CaptureJPEG(CMulPlay* player, int channel, const char* jpgPath) {
  return CaptureLast(player, channel, jpgPath, true);
}

int AVPLAY_CaptureBMPAndFliter(CMulPlay* player, int channel, const char* path, int logoEnabled,
                               const char* logoPicturePath, int textEnabled, const char* text) {
  return CaptureFiltered(player, channel, path, logoEnabled, logoPicturePath, textEnabled, text, false);
}

int AVPLAY_CaptureJPEGAndFliter(CMulPlay* player, int channel, const char* path, int logoEnabled,
                                const char* logoPicturePath, int textEnabled, const char* text) {
  return CaptureFiltered(player, channel, path, logoEnabled, logoPicturePath, textEnabled, text, true);
}

int AVPLAY_GetFirstFrameBmp(CMulPlay* player, const char* bmpPath) { return FirstFrame(player, bmpPath, false); }

int AVPLAY_GetFirstFrameJpeg(CMulPlay* player, const char* jpgPath) { return FirstFrame(player, jpgPath, true); }

// Uses the first open channel alone and returns its result, good or bad, without trying the next.
int AVPLAY_GetFrameBmp(CMulPlay* player, int offsetMs, const char* bmpPath) {
  if (!player || !bmpPath) return 1;
  for (int j = 0; j < player->Count(); ++j) {
    CPlayer* p = OpenChannel(player, j);
    if (!p) continue;
    // The offset is in milliseconds, the pts in microseconds: 1500 adds 1500000 to BeginPts. The
    // widening comes before the product because 3000000 ms times 1000 would overflow an int.
    const int64_t pts = player->BeginPts() + static_cast<int64_t>(offsetMs) * 1000;
    return p->Capture().BmpAt(pts, CapturePath(bmpPath).c_str());
  }
  return 1;
}

int AVPLAY_ReadFirstGPSInfo(CMulPlay* player, int channel, int maxFrames, void* outGps) {
  if (!player || !outGps) return 1;
  return player->ReadFirstGPSInfo(channel, maxFrames, outGps);
}

// Channel -1 asks all open channels at once and joins their HasGPS answers with a bitwise or, so
// one channel with GPS is enough. A channel that is not open gives 0.
int AVPLAY_GetGpsInfo(CMulPlay* player, int channel) {
  if (!player) return 1;
  if (channel == -1) {
    int any = 0;
    for (int j = 0; j < player->Count(); ++j)
      if (CPlayer* p = OpenChannel(player, j)) any |= p->Capture().HasGPS();
    return any;
  }
  CPlayer* p = OpenChannel(player, channel);
  return p ? p->Capture().HasGPS() : 0;
}
