// The video parameter dialog: hue, saturation, brightness and contrast,
// each with a slider and an edit, for the checked ones of 16 channels.
// Every change applies at once: the dialog sends WM_VIDEO_PARAM_CHANGED to
// its notify window (the video grid), which reads the values back with
// GetVideoParams; with "remember" checked they are also written to the
// settings. Cancel undoes nothing.
#pragma once

#include <QString>

#include "platform/WindowHandle.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QSlider;
class CCxTextButton;

namespace video_param_ids {
inline constexpr int kChannels = 1351;
inline constexpr int kHueSlider = 1311;
inline constexpr int kSaturationSlider = 1315;
inline constexpr int kBrightnessSlider = 1318;
inline constexpr int kContrastSlider = 1321;
inline constexpr int kHueEdit = 1313;
inline constexpr int kSaturationEdit = 1316;
inline constexpr int kBrightnessEdit = 1319;
inline constexpr int kContrastEdit = 1322;
inline constexpr int kApplyConvert = 1235;
inline constexpr int kApplyVideo = 1236;
inline constexpr int kRemember = 1234;
inline constexpr int kDefault = 3;
}  // namespace video_param_ids

inline constexpr int kVideoParamChannels = 16;

class CDlgVideoParam : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 191;
  // The four values in the order of their controls.
  enum Value { kHue = 0, kSaturation = 1, kBrightness = 2, kContrast = 3 };
  static constexpr int kRanges[4][2] = {{-180, 180}, {-127, 127}, {-127, 127}, {-100, 100}};

  explicit CDlgVideoParam(QWidget* parent = nullptr);

  void SetNotifyWnd(HWND window) { m_hNotifyWnd = window; }
  // The dialog's own window handle (wParam of WM_VIDEO_PARAM_CHANGED).
  HWND Handle();
  // While the channel list exists: the check state of each row and the four
  // values; afterwards nothing is written.
  void GetVideoParams(int flags[kVideoParamChannels], int& saturation, int& hue, int& brightness, int& contrast);
  static void GetDefaultParams(int& saturation, int& hue, int& brightness, int& contrast);

  // Notifications.
  void OnDefault();
  void OnEditChanged(int value);
  void OnSliderMoved(int value);
  void OnChannelToggled(int row);
  void OnApplyConvert();

  QSlider* Slider(int value) const { return m_sliders[value]; }
  QLineEdit* Edit(int value) const { return m_edits[value]; }
  QListWidget* Channels() const { return m_pChannels; }
  QCheckBox* Check(int id) const;
  int Value(int value) const { return m_values[value]; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  void Apply();
  // The edit rule: false when the text is no number (then an empty text,
  // "+" or "-" is left alone and any other is replaced by "0").
  static bool ParseNumber(const QString& text, long long& out);

  QListWidget* m_pChannels = nullptr;
  QSlider* m_sliders[4] = {};
  QLineEdit* m_edits[4] = {};
  QCheckBox* m_chkApplyConvert = nullptr;
  QCheckBox* m_chkApplyVideo = nullptr;
  QCheckBox* m_chkRemember = nullptr;
  CCxTextButton* m_btnOk = nullptr;
  CCxTextButton* m_btnCancel = nullptr;
  CCxTextButton* m_btnDefault = nullptr;
  int m_values[4] = {};
  HWND m_hNotifyWnd = nullptr;
  bool m_bListReady = false;
  int m_channelFlags[kVideoParamChannels] = {};
  bool m_bUpdating = false;
};
