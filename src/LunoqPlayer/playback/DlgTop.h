// The title strip across the top of the main window: the logo, four tab
// buttons (file, video, log pages and the settings dialog) and the caption
// buttons (About, minimise, maximise/restore, exit). Dragging it moves the
// main window, a double-click toggles between the work area and a centred
// window of three quarters of it. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "platform/WindowHandle.h"

class CCxButton;
class CCxImg;
class QPainter;

class CDlgTop : public QWidget {
 public:
  enum : int {
    kIdExit = 1111,
    kIdMinimize = 1110,
    kIdRestore = 1112,
    kIdFile = 1113,
    kIdVideo = 1114,
    kIdSettings = 1187,
    kIdLog = 1201,
    kIdAbout = 1238,
  };
  // Menu commands of the main program's system menu: the bar answers the
  // last three, the main window finding files.
  enum : int { kMenuFindFiles = 32776, kMenuUserManager = 32786, kMenuChangePassword = 32787, kMenuAbout = 32788 };
  static constexpr int kTextX = 50;
  static constexpr int kTabGap = 6;

  // The dialogs and main-window calls the bar starts: the main window
  // answers, tests record.
  class IActions {
   public:
    virtual ~IActions() = default;
    virtual void ShowSettings() = 0;     // CDlgSettings, modal
    virtual void ShowAbout() = 0;        // CAboutDlg, modal
    virtual void ChangePassword() = 0;   // CDlgUserInfo in modify mode for the current user
    virtual void ShowUserManager() = 0;  // CDlgUserMgr
    virtual void CloseMain() = 0;        // CRavelleDlg::PostCloseMain
  };

  explicit CDlgTop(QWidget* parent = nullptr);
  ~CDlgTop() override;

  // The main window (not owned); a bar without one only changes its own
  // state.
  void SetActions(IActions* actions) { m_pActions = actions; }
  // The main window's handle: WM_SWITCH_PAGE is sent there.
  void SetMainWnd(HWND main) { m_hMain = main; }

  void SetActiveTab(int index);
  int GetCurrentPage() const { return m_nCurrentPage; }
  const QString& GetTitle() const { return m_strTitle; }

  void OnButtonFile();
  void OnButtonVideo();
  void OnButtonLog();
  void OnSettings();
  void OnAbout();
  void OnMenuCommand(int id);
  void OnMinimize();
  void OnRestore();
  void OnCancel();
  void PlaceCaptionButtons();
  void ArrangeTabs();

  CCxButton* Button(int id) const;
  QString PictureOf(int id) const;
  bool IsLogoLoaded() const;

 protected:
  void OnInitDialog();
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateButtons();
  void SwitchPage(int buttonId);
  void SetRepositionPicture(bool maximised);
  void NameRestoreButton();
  void LoadPictures(int id, const std::string& folder, const QString& name, const QString& highlighted = QString());

  std::map<int, CCxButton*> m_buttons;
  QString m_strTitle;
  std::unique_ptr<CCxImg> m_pLogo;
  int m_nCurrentPage = 0;
  IActions* m_pActions = nullptr;
  HWND m_hMain = nullptr;
  std::map<int, QString> m_pictures;
  QPoint m_dragStart;
  QPoint m_windowStart;
  bool m_bDragging = false;
};
