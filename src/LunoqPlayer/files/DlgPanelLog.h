// The main window's log page (page 2) with its two views: the recorder
// logs of a folder copied from a recorder, read through the engine's event
// search of every format plug-in, sorted by time and listed grouped by kind
// with the kind filters, the kind colours and an optional time range (a
// double-click plays the recordings at the event's time); and the
// program's own operation log, filtered by user and time range, from which
// the administrator can also open the database folder and import another
// database file. Both views export the list on screen as a workbook, or
// as text when the workbook cannot be written.
//
// UI thread only. The engine reports the events synchronously during the
// search call, on the calling thread. What the page reaches outside (the
// engine, folder and file choosers, the file manager) goes through Env, so
// tests answer it.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/WindowHandle.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/skin/ListCtrl.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class CCxButton;
class CColorPicker;

class CDlgPanelLog : public QWidget {
 public:
  enum : int {
    kIdKindBox = 1379,
    kIdTimeBox = 1380,
    kIdTypeLabel = 1250,
    kIdType = 1141,
    kIdAlarm = 1234,
    kIdOperation = 1235,
    kIdSystem = 1236,
    kIdAlarmColor = 1256,
    kIdOperationColor = 1254,
    kIdSystemColor = 1255,
    kIdTime = 1237,
    kIdStartDate = 1251,
    kIdStartTime = 1194,
    kIdEndDate = 1252,
    kIdEndTime = 1196,
    kIdUserLabel = 1270,
    kIdUser = 1269,
    kIdSearch = 1232,
    kIdExport = 1258,
    kIdOpenDbFolder = 1307,
    kIdImportDb = 1306,
    kIdEventList = 1267,
    kIdUserList = 1248,
  };
  static constexpr int kAllUsers = 9999;
  // Imported operation-log rows carry this before their description, so
  // that they cannot pass for the program's own.
  static constexpr const char* kImportedPrefix = "[imported] ";

  // The choosers and file manager the page uses (the engine's event search
  // goes through the engine table); every entry must be set (the
  // constructor throws std::invalid_argument naming a missing one). The
  // program gives DesktopEnv; tests record.
  struct Env {
    // The recorder folder; empty: cancelled.
    std::function<std::string(const std::string& start)> chooseFolder;
    // An export's file: (proposed name, extension) → path; empty: cancelled.
    std::function<std::string(const std::string& proposed, const std::string& extension)> chooseExportFile;
    // The database file to import; empty: cancelled.
    std::function<std::string()> chooseImportFile;
    // Shows a file in the file manager.
    std::function<void(const std::string& path)> showInFileManager;
  };
  // AVPLAY_SearchEvent, CBrowseFolder, a save and an open dialog over
  // dialogParent, the file's folder opened.
  static Env DesktopEnv(QWidget* dialogParent);

  CDlgPanelLog(QWidget* parent, Env env);
  ~CDlgPanelLog() override;

  // The window that receives WM_PLAY_AT_TIME (the main window).
  void SetMainWnd(HWND main) { m_hMainWnd = main; }

  bool OnInitDialog();
  // The format plug-ins of the program folder ("recplug_*.so"), or the
  // .dat and AVI plug-ins when there are none.
  void LoadPluginNames();
  const std::vector<std::string>& PluginNames() const { return m_pluginNames; }

  // ---- recorder logs ----
  void SearchEvents();
  void AddEvent(const AVFILEEventItem_S& event);
  static void OnSearchEvent(const AVFILEEventItem_S* event, intptr_t user);
  bool IsEventShown(const AVFILEEventItem_S& event) const;
  void FillEventList();
  void RefreshEventList();
  void SetLogColor(int kind, COLORREF colour);
  void EnableTimePickers();
  bool GetTimeRange(lunoq::SystemTime* start, lunoq::SystemTime* end) const;
  bool CheckTimeRange();
  // The time of the row, sent to the main window; false for no row.
  bool OnEventListDblClk(int row);
  void OnExport();
  const std::vector<AVFILEEventItem_S>& Events() const { return m_events; }

  // ---- user log ----
  void InitUserLogList();
  void FillUserCombo();
  void ShowUserLogView(bool user);
  void SearchUserLog();
  static std::string GetOperationName(int code);
  static std::string GetOperationDescription(int code);
  void OnOpenDBFolder();
  void OnImportDBFile();

  // Controls, for the main window's tests and for tests.
  CExtendListCtrl* EventList() const { return m_pEventList; }
  CExtendListCtrl* UserList() const { return m_pUserList; }
  QComboBox* TypeCombo() const { return m_pType; }
  QComboBox* UserCombo() const { return m_pUser; }
  QCheckBox* KindCheck(int kind) const;
  // The colour picker of a kind (1 operation, 2 alarm, 3 system).
  CColorPicker* ColorPicker(int kind) const;
  QCheckBox* TimeCheck() const { return m_pTime; }
  QDateEdit* StartDate() const { return m_pStartDate; }
  QTimeEdit* StartTime() const { return m_pStartTime; }
  QDateEdit* EndDate() const { return m_pEndDate; }
  QTimeEdit* EndTime() const { return m_pEndTime; }
  QWidget* Control(int id) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void CreateControls();
  void OnSize();
  void InsertEventRow(const AVFILEEventItem_S& event);
  void UpdateColorButton(int kind);
  void OnColorChosen(int id);
  std::string ChooseLogFolder();

  Env m_env;
  HWND m_hMainWnd = nullptr;
  bool m_bInitDone = false;
  int m_nSearchYear = 0;
  std::vector<AVFILEEventItem_S> m_events;
  size_t m_nPluginFirstEvent = 0;  // the first event of the plug-in being asked
  std::vector<std::string> m_pluginNames;

  QGroupBox* m_pKindBox = nullptr;
  QGroupBox* m_pTimeBox = nullptr;
  QLabel* m_pTypeLabel = nullptr;
  QComboBox* m_pType = nullptr;
  QCheckBox* m_pAlarm = nullptr;
  QCheckBox* m_pOperation = nullptr;
  QCheckBox* m_pSystem = nullptr;
  CColorPicker* m_pAlarmColor = nullptr;
  CColorPicker* m_pOperationColor = nullptr;
  CColorPicker* m_pSystemColor = nullptr;
  QCheckBox* m_pTime = nullptr;
  QDateEdit* m_pStartDate = nullptr;
  QTimeEdit* m_pStartTime = nullptr;
  QDateEdit* m_pEndDate = nullptr;
  QTimeEdit* m_pEndTime = nullptr;
  QLabel* m_pUserLabel = nullptr;
  QComboBox* m_pUser = nullptr;
  CCxButton* m_pSearch = nullptr;
  CCxButton* m_pExport = nullptr;
  CCxButton* m_pOpenDb = nullptr;
  CCxButton* m_pImportDb = nullptr;
  CExtendListCtrl* m_pEventList = nullptr;
  CExtendListCtrl* m_pUserList = nullptr;
};
