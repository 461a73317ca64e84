// The frame of the program's popup dialogs: borderless, a 30-pixel title
// strip with the caption (the dialog's window title) and a close button
// (id 2000) across the top, a 10-pixel strip across the bottom, a 1-pixel
// border in the theme's frame colour around a white body, 6 x 6 rounded
// corners, and dragging by any free spot of the body or a strip.
//
// Derived dialogs do not paint the frame: they create their controls in
// OnCreateClient, draw into the frame's paint buffer in OnDrawClient (the
// frame and the white body are already there), and lay out in
// OnSizeClient; the usable body is the client rectangle less 30 pixels at
// the top, 10 at the bottom and 1 at each side. The close button sends
// WM_CLOSE to the dialog, so its normal close/cancel handling applies
// (QDialog::reject). DoModal is exec().
#pragma once

#include <QDialog>
#include <QPoint>

#include <cstdint>

#include "LunoqPlayer/skin/CxButton.h"

class CWndPopoTitle;

class CDlgPopupBase : public QDialog {
 public:
  static constexpr int kTitleHeight = 30;
  static constexpr int kBottomHeight = 10;
  static constexpr int kStripId = 300;
  static constexpr int kCloseButtonId = 2000;

  CDlgPopupBase(unsigned templateId, QWidget* parent = nullptr);
  ~CDlgPopupBase() override;

  unsigned TemplateId() const { return m_nTemplateId; }
  CWndPopoTitle* TitleStrip() const { return m_pTitle; }
  CWndPopoTitle* BottomStrip() const { return m_pBottom; }

  // Creates the dialog's children and initialises it once (WM_CREATE, then
  // WM_INITDIALOG); showing the dialog does it too. False when
  // OnCreateClient failed.
  bool CreateDialogWindow();
  void setVisible(bool visible) override;

  // Moves a child's top-left corner to (x, y) in client coordinates,
  // keeping its size, and repaints it.
  virtual void MoveChild(int x, int y, QWidget* child);

  // Dragging the dialog by a free spot (the strips use it too).
  void BeginDrag(const QPoint& globalPos);
  void DragTo(const QPoint& globalPos);
  void EndDrag();

 protected:
  // The frame's hooks for the dialog built on it. The frame itself has no
  // controls, no content of its own to paint (its strips paint themselves),
  // nothing to lay out and nothing to fill in, so each does nothing here: a
  // dialog overrides the ones it needs (most make controls and fill them,
  // few paint).
  // Create the derived dialog's controls: 0, or -1 when one cannot be made.
  virtual int OnCreateClient() { return 0; }
  // Draw the derived dialog's content into the frame's paint buffer.
  virtual void OnDrawClient(QPainter& /*painter*/) {}
  // Lay out the derived dialog's controls.
  virtual void OnSizeClient(unsigned /*type*/, int /*cx*/, int /*cy*/) {}
  // The dialog's own initialisation; derived dialogs call it first.
  virtual bool OnInitDialog() { return true; }

  // A dialog that paints its message: a screen reader reads the text as the
  // dialog's description, and as its name while it has no title.
  void SetPaintedMessage(const QString& text);

  int OnCreate();
  void OnSize(unsigned type, int cx, int cy);
  void OnPaint(QPainter& painter);

  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  unsigned m_nTemplateId;
  CWndPopoTitle* m_pTitle = nullptr;
  CWndPopoTitle* m_pBottom = nullptr;
  bool m_bCreated = false;
  int m_nCreateResult = 0;
  bool m_bDragging = false;
  QPoint m_dragStart;
  QPoint m_windowStart;
};

// A title or bottom strip of a popup frame: the theme's vertical gradient,
// and in a title strip the caption and the close button.
class CWndPopoTitle : public QWidget {
 public:
  explicit CWndPopoTitle(CDlgPopupBase* dialog, int bottom);

  int IsBottom() const { return m_bBottom; }
  CCxButton* CloseButton() const { return m_pClose; }

 protected:
  void OnSize(int w, int h);
  void OnPaint(QPainter& painter);
  void DrawCaption(QPainter& painter);
  void OnCloseButton();

  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  CDlgPopupBase* m_pDialog;
  CCxButton* m_pClose = nullptr;
  int m_bBottom;
};
