// The video settings panel: the drawing switches, how groups and files
// follow each other, the audio and group play modes, key-frame stepping,
// the four on-screen overlays (IO alarm, ACC, driver, GPS) edited one type
// at a time with the same controls, and the mosaic output. The values of an
// overlay type are written as soon as another type is chosen; the rest
// waits for OK.
#pragma once

#include "LunoqPlayer/dialogs/DlgSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class CMyComboBox;

namespace video_ids {
inline constexpr int kRgb16 = 1016;
inline constexpr int kWatermark = 1022;
inline constexpr int kUseSdl = 1017;
inline constexpr int kNextGroup = 1018;
inline constexpr int kSearchSame = 1019;
inline constexpr int kPlaySame = 1020;
inline constexpr int kRealDurations = 1021;
inline constexpr int kNextDat = 1235;
inline constexpr int kOsdX = 1041;
inline constexpr int kOsdY = 1042;
inline constexpr int kOsdShown = 1025;
inline constexpr int kOsdPos = 1108;
inline constexpr int kOsdType = 1141;
inline constexpr int kMosaicFolder = 1357;
inline constexpr int kMosaicQuality = 1354;
inline constexpr int kAudioMode = 1121;
inline constexpr int kGroupMode = 1117;
inline constexpr int kMosaic = 1234;
inline constexpr int kIFrameStep = 1119;
inline constexpr int kBrowse = 1358;
inline constexpr int kFilter = 1382;
}  // namespace video_ids

inline constexpr int kOsdMaxX = 720;
inline constexpr int kOsdMaxY = 576;

class CDlgVideoSettings : public CDlgSettingsPanelBase {
 public:
  static constexpr unsigned kTemplateId = 220;

  CDlgVideoSettings(QWidget* parent, const CSettingsEnv* env);

  bool OnSave() override;
  void OnBrowse();                  // 1358
  void OnMosaic();                  // 1234
  void OnOsdTypeChanged(int item);  // 1141
  void OnOsdShown();                // 1025
  void OnOsdXChanged();             // 1041
  void OnOsdYChanged();             // 1042
  void OnFilter();                  // 1382

  QCheckBox* Check(int id) const;
  CMyComboBox* Combo(int id) const;
  QLineEdit* Edit(int id) const;
  CCxTextButton* Button(int id) const;
  int CurrentOsdType() const { return m_nOsdType; }

 protected:
  bool OnInitDialog() override;

 private:
  void CreateControls();
  void LoadOsd(int type);
  void SaveOsd(int type);
  void EnableOsdControls(bool on);
  void CheckOsdValue(QLineEdit* edit, int& value, int maxValue, int messageId);

  int m_nRgb16 = 0;
  int m_nWatermark = 0;
  int m_nUseSdl = 0;
  int m_nNextGroup = 1;
  int m_nSearchSame = 1;
  int m_nPlaySame = 0;
  int m_nRealDurations = 0;
  int m_nNextDat = 0;
  int m_nOsdX = 0;
  int m_nOsdY = 0;
  int m_nOsdShown = 0;
  int m_nOsdType = 0;
  CMyComboBox* m_cmbOsdPos = nullptr;
  CMyComboBox* m_cmbOsdType = nullptr;
  QLineEdit* m_editMosaicFolder = nullptr;
  CMyComboBox* m_cmbMosaicQuality = nullptr;
  CMyComboBox* m_cmbAudioMode = nullptr;
  CMyComboBox* m_cmbGroupMode = nullptr;
  QCheckBox* m_chkMosaic = nullptr;
  CMyComboBox* m_cmbIFrameStep = nullptr;
  QLineEdit* m_editOsdX = nullptr;
  QLineEdit* m_editOsdY = nullptr;
  CCxTextButton* m_btnBrowse = nullptr;
  CCxTextButton* m_btnFilter = nullptr;
  bool m_bRestoring = false;
};
