// The video information dialog: a two-column list of the playing
// recording's facts (file name, duration, channel, picture size, frame
// rate, video bit rate, codec and the audio parameters). It only displays.
#pragma once

#include <QString>

#include <cstdint>

#include "LunoqPlayer/playback/AVPlayer.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class CXListCtrl;

// The video bit rate in kbps: file bits / 1024 / whole seconds, truncated,
// less the audio bit rate; 0 when the recording lasts under a second or
// the result is negative.
int64_t VideoBitRateKbps(uint64_t fileBytes, int32_t durationMs, int32_t audioKbps);

class CDlgVideoInfo : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 213;
  static constexpr int kListId = 1351;

  explicit CDlgVideoInfo(QWidget* parent = nullptr);

  AVFILEFileInfo_S m_fileInfo;
  ST_VideoInfo m_videoInfo;  // as CAVPlayer::GetVideoParam fills it
  AVFILEAudioParam_S m_audioParam;

  CXListCtrl* List() const { return m_pList; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;

 private:
  CXListCtrl* m_pList = nullptr;
};
