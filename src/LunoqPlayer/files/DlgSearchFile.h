// The file search dialog of the main window's find-files command: a drive
// (a mounted volume, CD-ROMs left out) or a typed folder, a day folder on
// it, a time range within the day and the IO inputs of interest. OK checks
// the choice (a folder that exists and holds something, text 11108; a
// start not after the end, text 11092) and closes; the caller then reads
// the search folder, the time range and the checked inputs and searches
// with them (BuildSearchFilter).
//
// UI thread only. What the dialog reads outside (the mount table, the IO
// names of a folder's recordings) goes through Env, so tests answer it.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GroupLists.h"
#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class CCxTextButton;
class QComboBox;
class QLabel;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// A mounted volume the dialog offers as a drive: its mount point.
struct SearchDrive {
  std::string mountPoint;
  std::string fsType;
  std::string source;
};
// The volumes of a mount table's text that can hold recordings: block
// devices ("/dev/..."), not CD-ROMs (iso9660, udf, /dev/sr*) nor loop images.
std::vector<SearchDrive> ParseSearchDrives(const std::string& mountinfo);
// A folder text as the dialog searches it: "\" and "//" become "/", a
// final "/" is added; empty stays empty.
std::string NormaliseSearchFolder(const std::string& folder);

class CDlgSearchFile : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 137;
  enum : int {
    kIdDrive = 1056,
    kIdDay = 1091,
    kIdStart = 1057,
    kIdEnd = 1058,
    kIdInputs = 1093,
    kIdDriveLabel = 1059,
    kIdDayLabel = 1061,
    kIdStartLabel = 1060,
    kIdEndLabel = 1062,
    kIdInputsLabel = 1095,
  };
  static constexpr int kMaxNames = 12;
  static constexpr int kMaxFolderChars = 259;  // the engine's path buffer less its terminator
  // The recordings of a day folder asked for their IO names, at most.
  static constexpr int kMaxFilesForNames = 5;

  struct Env {
    // The mount table read for the drives; empty: the program's
    // (CVolumeWatch::MountTablePath).
    std::string mountTable;
    // Checks one recording and gives its IO names (the application's file
    // check with its password prompt); 0 when accepted. Required: the
    // constructor throws std::invalid_argument without it.
    std::function<int(const char* path, AVFILEIOName_S* names)> checkFile;
  };

  CDlgSearchFile(QWidget* parent, Env env);
  ~CDlgSearchFile() override;
  int DoModal() { return exec(); }

  // Before the dialog shows.
  void SetIONames(const std::string* names, const int* states, int count);
  void SetTimeRange(const lunoq::SystemTime& start, const lunoq::SystemTime& end);
  void SetFolder(const std::string& folder) { m_strFolder = folder; }

  void OnOK();
  // The drive or folder, or the day, changed: the day folders and the IO
  // names of the chosen day.
  void OnDriveChanged();
  void OnDayChanged();
  void OnInputChanged(QTreeWidgetItem* item);
  // The IO names of the first recordings of a folder (the program's
  // recording extensions, in name order, at most kMaxFilesForNames);
  // false when none gave them.
  bool LoadFolderIONames(const std::string& folder, AVFILEIOName_S* names);

  // ---- the outcome (after IDOK) ----
  const std::string& SearchFolder() const { return m_strSearchFolder; }  // folder + day, or empty
  const std::string& Folder() const { return m_strCheckedFolder; }       // the checked folder
  lunoq::SystemTime Start() const { return m_start; }
  lunoq::SystemTime End() const { return m_end; }
  const std::array<int, kMaxNames>& CheckStates() const { return m_states; }
  int NameCount() const { return m_nNames; }
  bool AllInputs() const { return m_bAllInputs; }

  // Controls, for tests.
  QComboBox* DriveCombo() const { return m_pDrive; }
  QComboBox* DayCombo() const { return m_pDay; }
  QTimeEdit* StartEdit() const { return m_pStart; }
  QTimeEdit* EndEdit() const { return m_pEnd; }
  QTreeWidget* InputList() const { return m_pInputs; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;

 private:
  void FillDrives();
  void FillDays();
  void FillInputs();
  void UpdateInputNames();
  std::string DriveBase() const;
  std::string BuildSearchFolder() const;
  QTreeWidgetItem* AllInputsRow() const;

  Env m_env;
  std::string m_strFolder;
  std::array<std::string, kMaxNames> m_names;
  std::array<int, kMaxNames> m_states{};
  int m_nNames = 11;
  lunoq::SystemTime m_start{}, m_end{};
  bool m_bAllInputs = false;
  bool m_bFilling = false;
  std::string m_strSearchFolder;
  std::string m_strCheckedFolder;
  std::string m_strDaysBase;  // the folder the day list was read from

  QWidget* m_pBody = nullptr;
  QComboBox* m_pDrive = nullptr;
  QComboBox* m_pDay = nullptr;
  QTimeEdit* m_pStart = nullptr;
  QTimeEdit* m_pEnd = nullptr;
  QTreeWidget* m_pInputs = nullptr;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
};

// What a search with the dialog's outcome keeps: the groups that start
// within the time range on the day of the search folder (no range when the
// folder names no day, "YYYY-MM-DD"), and the alarm types of the checked
// inputs (IO 1 to 8: 1001 to 1008, the four status alarms: 1017 to 1020;
// none, that is every group, when the all-inputs row or no input is checked).
GroupFilter BuildSearchFilter(const std::string& searchFolder, const lunoq::SystemTime& start,
                              const lunoq::SystemTime& end, const std::array<int, CDlgSearchFile::kMaxNames>& states,
                              int count, bool allInputs);
