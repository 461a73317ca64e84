/*
 * Turns three plain records about a recording into rows of label and text. The records are public
 * members, zeroed by the constructor, and must be filled before OnInitDialog, which reads them
 * once and does not refresh the list later. The file's size on disk is looked up there as well,
 * because the video bit rate is worked out from it.
 */
#include "LunoqPlayer/dialogs/DlgVideoInfo.h"

#include <sys/stat.h>

#include <QHeaderView>

#include <algorithm>
#include <cstring>

#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

// For 15,000,000 bytes, 60,500 ms and 64 kbps audio: 60 whole seconds, 120,000,000 bits / 1024 /
// 60 = 1953.125, cut to 1953, less 64 gives 1889. The early return also prevents a division by
// zero.
int64_t VideoBitRateKbps(uint64_t fileBytes, int32_t durationMs, int32_t audioKbps) {
  const int64_t seconds = durationMs / 1000;
  if (seconds <= 0) return 0;
  const double kbps = static_cast<double>(fileBytes * 8) / 1024.0 / static_cast<double>(seconds);
  const int64_t video = static_cast<int64_t>(kbps) - audioKbps;
  return video < 0 ? 0 : video;
}

namespace {

// Gives 0 for an empty path, a failed stat or anything but a regular file, so the bit rate then
// shows as 0 rather than failing.
uint64_t FileBytes(const char* path) {
  struct stat st {};
  if (!path[0] || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// A fixed text field as text, even when it lacks its NUL.
QString FieldText(const char* field, size_t size) { return QString::fromUtf8(field, strnlen(field, size)); }

}  // namespace

CDlgVideoInfo::CDlgVideoInfo(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  std::memset(&m_fileInfo, 0, sizeof m_fileInfo);
  std::memset(&m_videoInfo, 0, sizeof m_videoInfo);
  std::memset(&m_audioParam, 0, sizeof m_audioParam);
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(211), du.Y(216));
}

int CDlgVideoInfo::OnCreateClient() {
  m_pList = new CXListCtrl(this);
  lunoq::ui::SetControlId(m_pList, kListId);
  return 0;
}

void CDlgVideoInfo::OnSizeClient(unsigned, int cx, int cy) {
  if (!m_pList) return;
  m_pList->setGeometry(8, kTitleHeight + 6, cx - 16, cy - kTitleHeight - kBottomHeight - 12);
}

bool CDlgVideoInfo::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  setWindowTitle(LangText(11062));
  m_pList->SetSortable(false);
  m_pList->InsertColumn(0, LangText(11074), HDF_LEFT, 100);
  m_pList->InsertColumn(1, LangText(11075), HDF_LEFT, 190);
  if (QHeaderView* header = m_pList->horizontalHeader()) header->hide();

  // The buffer is one byte longer than the field and starts as zeros, so the path ends in a NUL
  // even when the field is completely full.
  char path[sizeof m_videoInfo.szFilePath + 1] = {};
  std::memcpy(path, m_videoInfo.szFilePath, sizeof m_videoInfo.szFilePath);
  const uint64_t bytes = FileBytes(path);
  // A negative duration counts as 0. As an example, 3,725,000 ms is 3725 seconds and shows as
  // 01:02:05.
  const int seconds = m_fileInfo.nDuration > 0 ? m_fileInfo.nDuration / 1000 : 0;
  // The player hands the audio record over in its own order (channels,
  // sample rate, bits per sample, format, bit rate), not in the order of the
  // record's field names.
  const AVFILEAudioParam_S& a = m_audioParam;
  const int32_t audioChannels = a.nBitsPerSample, sampleRate = a.nFormat, bits = a.nChannels, format = a.nSampleRate,
                audioKbps = a.nExtra;
  // The channel is stored from zero and shown from one. The bit rate is capped at UINT32_MAX
  // before the cast, since a larger value would wrap round to a small one.
  const std::pair<int, QString> rows[] = {
      {11073, QString::fromStdString(GetFileTitle(path, true))},
      {11086, QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60)},
      {11063, QString::number(m_fileInfo.nChannel + 1)},
      {11064, QString::number(m_videoInfo.nWidth)},
      {11065, QString::number(m_videoInfo.nHeight)},
      {11066, QString::asprintf("%.3f", m_videoInfo.dFrameRate)},
      {11077, QString::fromStdString(FormatThousands(static_cast<uint32_t>(
                  std::min<int64_t>(VideoBitRateKbps(bytes, m_fileInfo.nDuration, audioKbps), UINT32_MAX)))) +
                  " kbps"},
      {11067, FieldText(m_videoInfo.szCodec, sizeof m_videoInfo.szCodec)},
      {11068, QString::number(format)},
      {11069, QString::number(audioChannels)},
      {11070, QString::number(bits)},
      {11071, QString::number(sampleRate) + " Hz"},
      {11072, QString::number(audioKbps) + " kbps"},
  };
  int row = 0;
  for (const auto& [label, value] : rows) {
    m_pList->InsertItem(row, LangText(label));
    m_pList->SetItemText(row, 1, value);
    ++row;
  }
  return true;
}
