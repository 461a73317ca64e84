// The panel under the video grid of the playback page: it owns the windows
// that show the playing group's side data (channel strip, speed curve, IO
// strips, G-sensor curves, event panel, template curve, gyro curves) and
// shows one of them at a time, chosen with the item tree on its left or, in
// the disk-data interface, with a row of buttons under the curves. The main
// window and the grid feed the windows directly. UI thread only.
#pragma once

#include <QWidget>

#include "LunoqPlayer/windows/WndTree.h"

class CCxButton;
class CDlgFileChannel;
class CWndAngle;
class CWndCurveTemplate;
class CWndEvent;
class CWndIO;
class CWndSensor;
class CWndSpeedCurve;
class QPainter;

class CDlgCurve : public QWidget, public ICurvePages {
 public:
  enum Page { kPageChannel = 0, kPageSpeed, kPageIO, kPageSensor, kPageEvent, kPageTemplate, kPageGyro, kPageCount };
  enum : int {
    kIdSpeed = 201,
    kIdIO = 202,
    kIdSensor = 203,
    kIdTemplate = 204,
    kIdEvent = 204,
    kIdTree = 205,
    kIdChannelButton = 206,
    kIdGyro = 207,
    kIdSpeedButton = 1132,
    kIdIOButton = 1133,
    kIdAccelButton = 1135,
  };
  static constexpr int kTemplateItemCode = 3100;

  explicit CDlgCurve(QWidget* parent = nullptr);
  ~CDlgCurve() override;

  // Shows the page's window and hides the others; pages outside 0..6 change
  // nothing. Writes the page's operation-log entry (none for page 0).
  void ShowCurvePage(int page) override;
  void CreateButtons();

  bool IsDiskLayout() const { return m_bDiskLayout != 0; }
  QWidget* PageWindow(int page) const { return page >= 0 && page < kPageCount ? m_pages[page] : nullptr; }
  int CurrentPage() const;
  CDlgFileChannel* ChannelStrip() const { return m_pChannel; }
  CWndSpeedCurve* SpeedCurve() const { return m_pSpeed; }
  CWndSensor* SensorCurves() const { return m_pSensor; }
  CWndAngle* GyroCurves() const { return m_pGyro; }
  CWndTree* ItemTree() const { return m_pTree; }
  CWndIO* IOStrips() const { return m_pIO; }
  CWndCurveTemplate* TemplateCurve() const { return m_pTemplate; }
  CWndEvent* EventPanel() const { return m_pEvent; }
  CCxButton* Button(int id) const;

 protected:
  void OnInitDialog();
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Layout();

  CCxButton* m_pAccelButton = nullptr;
  CCxButton* m_pSpeedButton = nullptr;
  CCxButton* m_pIOButton = nullptr;
  CWndSpeedCurve* m_pSpeed = nullptr;
  CWndIO* m_pIO = nullptr;
  CWndSensor* m_pSensor = nullptr;
  CWndTree* m_pTree = nullptr;
  CWndCurveTemplate* m_pTemplate = nullptr;
  CWndEvent* m_pEvent = nullptr;
  CWndAngle* m_pGyro = nullptr;
  CDlgFileChannel* m_pChannel = nullptr;
  CCxButton* m_pChannelButton = nullptr;
  int m_bDiskLayout = 0;
  QWidget* m_pages[kPageCount] = {};
};

// The operation-log code of showing a page: 1 → 40, 2 → 43, 3 → 41,
// 4 → 44, 5 → 45, 6 → 46; 0 (the channel strip) and others → 0 (none).
int CurvePageLogCode(int page);
