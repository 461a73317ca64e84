// The report sheet of one moment of playback: the panes' snapshots in a
// grid of up to 25 picture windows, a map centred on the vehicle, and the
// driver and speed labels. The sheet opens the notes window beside itself
// and prints two pages through its print window: page 1 (title, labels,
// picture grid, map capture) is drawn here, page 2 by the notes window.
// The video grid's report command fills it and runs it modally
// (RunReportSheet). Escape in either window ends the report; Enter does
// nothing in the sheet. UI thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GMap.h"
#include "LunoqPlayer/playback/VideoGridHost.h"
#include "LunoqPlayer/windows/PrintWnd.h"

class CCxTextButton;
class CDlgPrintNotes;
namespace lunoq::ui {
class CWindowTimers;
}
class CWndImg;
class QFrame;
class QLabel;

class CDlgGetPicture : public QDialog, public IPrintPages {
 public:
  static constexpr unsigned kTemplateId = 138;
  enum : int { kIdMapFrame = 1020, kIdSpeed = 1077, kIdDriver = 1078, kIdNotice = 1080, kIdCenter = 1081 };
  static constexpr int kFirstPictureId = 100;
  static constexpr int kPictureWindows = 25;
  // Posted by a picture window on a click or double-click, wParam its index.
  static constexpr unsigned kMsgImageClick = 0x0400 + 0x2000;
  enum : int { kTimerMapLoad = 100, kTimerCenter = 101 };
  static constexpr int kMapLoadMs = 500, kCenterMs = 2500;
  // Language texts.
  enum : int {
    kTextTitle = 11105,
    kTextCenter = 11109,
    kTextNotice = 11110,
    kTextDriver = 11111,
    kTextSpeed = 11112,
    kTextNotesDriver = 11210,
    kTextNotesLongitude = 11211,
    kTextNotesLatitude = 11212,
    kTextNotesSpeed = 11213,
    kTextPrintFailed = 11245,
  };
  // The fifteen information lines, in the sheet's order.
  enum Line : int {
    kLineDate,
    kLineTime,
    kLineTerminal3,
    kLineSpin,
    kLineIgnition,
    kLineBrake,
    kLineBit2,
    kLineBit3,
    kLineBit6,
    kLineBit7,
    kLineBit4,
    kLineBit5,
    kLineTerminal5,
    kLineTerminal1,
    kLineTerminal2,
    kLineCount
  };
  // Cells without a picture and the on-screen cell aspect.
  static constexpr int kCellAspectWidth = 352, kCellAspectHeight = 240;
  static constexpr double kNotesPadShare = 0.4;  // of the notes edit's client width

  explicit CDlgGetPicture(QWidget* parent = nullptr);
  ~CDlgGetPicture() override;

  // Takes what the report gives: pictures, sections, terminal record, the
  // texts and the fifteen lines (the report lists them in its own order).
  // The GPS section is used where it stands: the report outlives the sheet.
  void SetReport(const ST_ReportSheet& report);
  void SetPictureFiles(const std::vector<std::string>& files) { m_pictureFiles = files; }

  // The path at the index; outside the list or empty: the theme's default
  // picture "video_bk_small.bmp".
  std::string GetPictureFile(int index) const;
  static void GetGridSize(int pictures, int* rows, int* columns);
  // The cell height for a cell width: the aspect of the first picture window
  // that holds a picture, else 352:240.
  int GetCellHeight(double width) const;

  // The print command of the notes window: the map captured to a temporary
  // BMP, then the two-page job. False when nothing was printed; a failure
  // (not a cancelled dialog) is shown to the user.
  bool PrintJob();
  void DrawPage(int page, QPainter* painter, const QRect& pageRect, double scaleX, double scaleY) override;
  // The cells of the printed grid over the rectangle.
  void DrawPictureGrid(QPainter* painter, const QRect& grid, int rows, int columns, double scaleX);
  void BuildNotesText();
  // The text given to the notes edit by the last BuildNotesText ("\r\n" between lines).
  const QString& NotesText() const { return m_strNotesText; }

  void OnCenterVehicle();
  intptr_t OnImageDbclick(uintptr_t index, intptr_t);
  void OnTimer(uintptr_t id);
  // Map types whose centre is given latitude first.
  static bool CentersLatitudeFirst(int mapType) { return mapType == 11 || mapType == 12 || mapType == 13; }
  // The process-wide tick count of timer 101 (tests start it again).
  static void ResetCenterTicks();

  CDlgPrintNotes* NotesWindow() const { return m_pNotes; }
  CPrintWnd* PrintWindow() const { return m_pPrintWnd; }
  CWndImg* PictureWindow(int i) const { return i >= 0 && i < kPictureWindows ? m_pPictures[i] : nullptr; }
  QWidget* MapFrame() const;
  CGMap& Map() { return m_map; }
  const std::string& MapImage() const { return m_strMapImage; }
  // How the sheet shows a failure (a message box by default).
  void SetFailureReporter(std::function<void(const QString&)> report) { m_reportFailure = std::move(report); }

  // What the caller sets between construction and showing.
  const ST_BFrameGps* m_pGpsSection = nullptr;
  ST_BFrameStatus m_statusSection{};
  lunoq::SystemTime m_stTime{};
  AVFILETerminalInfo_S m_terminalInfo{};
  std::vector<std::string> m_pictureFiles;
  std::string m_strDriver, m_strTerminal2, m_strLongitude, m_strLatitude, m_strSpeed;
  int m_nDirection = 0;
  std::string m_lines[kLineCount];

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 public:
  // Shows the notes window after the sheet and hides it with the sheet.
  void setVisible(bool visible) override;

 private:
  void OnInitDialog();
  void CreateNotesWindow();
  void ArrangeWindows();
  void Layout();
  void PlacePictureWindows(const QRect& grid, int rows, int columns);
  void OnDestroy();
  int PictureCount() const { return static_cast<int>(m_pictureFiles.size()); }

  CCxTextButton* m_pCenter = nullptr;
  QLabel* m_pNotice = nullptr;
  QLabel* m_pSpeed = nullptr;
  QLabel* m_pDriver = nullptr;
  QFrame* m_pMapFrame = nullptr;
  std::string m_strMapImage;
  CGMap m_map;
  CDlgPrintNotes* m_pNotes = nullptr;
  CWndImg* m_pPictures[kPictureWindows] = {};
  CPrintWnd* m_pPrintWnd = nullptr;
  int m_nPositionLock = 0;
  std::unique_ptr<lunoq::ui::CWindowTimers> m_pTimers;
  bool m_bInitDone = false;
  QString m_strNotesText;
  std::function<void(const QString&)> m_reportFailure;
};

// The video grid's report: the sheet filled from it and run modally.
void RunReportSheet(const ST_ReportSheet& report);
