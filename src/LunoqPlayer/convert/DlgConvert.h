// The convert dialog: one recording group into one AVI or MP4 file. The
// user ticks the recordings (one per channel), narrows the time range,
// picks the channel whose audio is kept and the format, and starts; the
// engine's converter (CAVConvertor) works on its own thread and reports
// through ConvertCallBack, which only posts WM_CONVERT_MSG to the dialog.
// Modeless and long-lived: its owner creates it hidden and hands it groups;
// closing only hides it, and a running conversion goes on.
#pragma once

#include "LunoqPlayer/convert/GroupJobDialog.h"

class QLabel;
class QRadioButton;
class QTreeWidgetItem;
class CSkinComboBox;

class CDlgConvert : public lunoq::convert::CGroupJobDialog {
 public:
  static constexpr unsigned kTemplateId = 136;
  enum ControlIds {
    kList = 1023,
    kGroupTime = 1030,
    kBegin = 1032,
    kEnd = 1033,
    kAudio = 1034,
    kMp4 = 1337,
    kAvi = 1311,
    kProgress = 1014,
    kStart = 1011,
    kOutputFolder = 1001,
    kBrowse = 1002,
    kOpenFolder = 1006,
    kTarget = 1009,
    kShowTarget = 1010,
    kAudioLabel = 1036,
  };

  explicit CDlgConvert(QWidget* parent = nullptr);
  ~CDlgConvert() override;

  void SetGroupInfo(const ST_GroupInfo& group);
  bool IsConverting() const { return IsJobRunning(); }
  void StartConvert(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows);
  void StopConvert();
  // The engine's progress callback: posts WM_CONVERT_MSG to the window
  // handle given as user value, nothing else.
  static void ConvertCallBack(int type, int value, void* user);

  void OnListDblClk();
  void OnListItemChanged(QTreeWidgetItem* item, int column);
  intptr_t OnConvertMsg(uintptr_t type, intptr_t value);
  void OnCancel();

  // What tests and the owner look at.
  CSkinComboBox* AudioCombo() const { return m_pAudio; }
  QRadioButton* Mp4Radio() const { return m_pMp4; }
  QRadioButton* AviRadio() const { return m_pAvi; }
  // The arguments of the last open (what the engine was given).
  int LastAudioFile() const { return m_nLastAudioFile; }
  int LastInputCount() const { return m_nLastInputCount; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;
  void StartJob(const lunoq::convert::GatheredInputs& gathered) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override { OnCancel(); }

 private:
  int m_bFilling = 0;
  int m_nLastAudioFile = 0;
  int m_nLastInputCount = 0;

  QLabel* m_pAudioLabel = nullptr;
  CSkinComboBox* m_pAudio = nullptr;
  QRadioButton* m_pMp4 = nullptr;
  QRadioButton* m_pAvi = nullptr;
};
