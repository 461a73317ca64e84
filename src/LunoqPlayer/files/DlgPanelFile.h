// The file page of the main window: the source selector down the left
// side, the channel file strip at the top right and the thumbnail preview
// below it, with the page's thin frame that stays open under the top bar's
// "File" tab. It passes the main window's requests on to its children and
// keeps a hidden calendar window whose chosen day the main window reads.
//
// CMyListMsgListener shows the loading overlay while a report list sorts
// itself; one instance serves every list of the process.
#pragma once

#include <QWidget>

#include "helper/StaticObject.h"
#include "LunoqPlayer/skin/ListCtrl.h"

class CDlgFileChannel;
class CDlgFileType;
class CDlgPreview;
class CWndCalendar;
class QPainter;

class CMyListMsgListener : public CXListCtrl::IMsgListener, public CStaticObject<CMyListMsgListener> {
 public:
  // The process's listener (made on first use).
  static CMyListMsgListener* Instance();
  bool OnSortBegin(CXListCtrl* list) override;
  void OnSortEnd(CXListCtrl* list) override;
  // A scroll shows rows that are already there: no overlay.
  void OnHScroll(CXListCtrl*) override {}
  void OnVScroll(CXListCtrl*) override {}
};

class CDlgPanelFile : public QWidget {
 public:
  static constexpr unsigned kTemplateId = 158;
  enum : int { kIdCalendar = 401, kIdFileTab = 1113, kIdVideoTab = 1114 };
  static constexpr int kStripHeight = 200;
  static constexpr uint32_t kFrameColour = 0x7F7F7F;     // RGB(127,127,127)
  static constexpr uint32_t kVideoTabColour = 0xB7B7B7;  // RGB(183,183,183)

  explicit CDlgPanelFile(QWidget* parent = nullptr);
  ~CDlgPanelFile() override;

  // The top tab bar whose "File" and "Video" buttons the frame follows.
  void SetTopBar(QWidget* top) { m_pTop = top; }

  void EnableControls(bool enable);
  // Posts WM_REFRESH_CHANNEL_BARS to the strip; any thread.
  void PostRefreshChannelBars();

  CDlgFileType* FileType() const { return m_pFileType; }
  CDlgPreview* Preview() const { return m_pPreview; }
  CDlgFileChannel* ChannelStrip() const { return m_pChannel; }
  CWndCalendar* Calendar() const { return m_pCalendar; }

  void LayoutChildren();
  void DrawFrame(QPainter* painter);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateChildren();

  CWndCalendar* m_pCalendar = nullptr;
  CDlgPreview* m_pPreview = nullptr;
  CDlgFileType* m_pFileType = nullptr;
  CDlgFileChannel* m_pChannel = nullptr;
  QWidget* m_pTop = nullptr;
  void* m_hChannel = nullptr;  // the strip's window handle, for posts from any thread
};
