// The export dialog: the GPS side data of one recording group over a time
// range into a text file or a comma-separated table, through the engine's
// export converter. Modal; built for one run. Range check, output name and
// start-of-range renaming follow the convert dialog.
#pragma once

#include "LunoqPlayer/convert/GroupJobDialog.h"

class CSkinComboBox;

class DlgExportFile : public lunoq::convert::CGroupJobDialog {
 public:
  static constexpr unsigned kTemplateId = 246;
  enum ControlIds {
    kList = 1414,
    kGroupTime = 1417,
    kBegin = 1431,
    kEnd = 1432,
    kFormat = 1141,
    kProgress = 1419,
    kStart = 1420,
    kOutputFolder = 1422,
    kBrowse = 1423,
    kOpenFolder = 1424,
    kTarget = 1426,
    kShowTarget = 1427,
  };

  explicit DlgExportFile(QWidget* parent = nullptr);
  ~DlgExportFile() override;

  void SetGroupInfo(const ST_GroupInfo& group);
  bool IsExporting() const { return IsJobRunning(); }
  void StartExport(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows);
  void StopExport();
  static void ExportCallBack(int type, int value, void* user);

  intptr_t OnExportMsg(uintptr_t type, intptr_t value);

  CSkinComboBox* FormatCombo() const { return m_pFormat; }
  int LastAudioFile() const { return m_nLastAudioFile; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;
  void StartJob(const lunoq::convert::GatheredInputs& gathered) override;
  void done(int result) override;

 private:
  int m_nLastAudioFile = -1;
  CSkinComboBox* m_pFormat = nullptr;
};
