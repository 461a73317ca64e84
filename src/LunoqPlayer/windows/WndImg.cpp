/*
 * Shows one picture file stretched over the window and posts left clicks and double-clicks to
 * windows chosen by the owner. Loading and clearing change the path and the picture together and
 * request the repaint themselves. The public selection flag does not, so whoever sets it must call
 * update().
 */
#include "LunoqPlayer/windows/WndImg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <sys/stat.h>

#include "helper/LogFile.h"
#include "LunoqPlayer/ui/WindowLayer.h"

CWndImg::CWndImg(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

CWndImg::~CWndImg() = default;

int CWndImg::LoadImage(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  m_img.Free();
  m_strImagePath = QString::fromStdString(path);
  const int loaded = m_img.Load(path);
  update();
  return loaded;
}

void CWndImg::Clear() {
  m_strImagePath.clear();
  m_img.Free();
  update();
}

int CWndImg::GetImageSize(int* width, int* height) const {
  if (m_strImagePath.isEmpty() || !m_img.IsValid()) return 0;
  if (width) *width = m_img.GetWidth();
  if (height) *height = m_img.GetHeight();
  return 1;
}

void CWndImg::SetTipText(const std::string& text) {
  m_strTip = QString::fromStdString(text);
  setToolTip(m_strTip);
}

bool CWndImg::PreTranslateMessage(QKeyEvent* key) {
  return key && key->type() == QEvent::KeyPress &&
         (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
}

bool CWndImg::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress && PreTranslateMessage(static_cast<QKeyEvent*>(e))) {
    // Accepting the key stops Qt from passing it on to the parent, where a dialog would press its
    // default button or close.
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

void CWndImg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndImg::OnPaint(QPainter* painter) {
  if (m_strImagePath.isEmpty()) painter->fillRect(rect(), Qt::black);
  else if (m_img.IsValid()) m_img.Draw(painter, rect(), 0);
  if (m_bSelected) {
    QPen pen(QColor(255, 255, 255));
    pen.setStyle(Qt::DotLine);
    // White drawn with XOR inverts the pixels beneath, so the dots show on dark and light pictures
    // alike.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen draws one pixel beyond the rectangle's width and height, hence 4 and not 3: in 100
    // pixels the lines lie at 3 and 96.
    painter->drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

void CWndImg::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  GetLogFile()->WriteLog(kLogInfo, " CWndImg::OnLButtonDown");
  if (m_hClickWnd) PostMessage(m_hClickWnd, m_nClickMsg, static_cast<uintptr_t>(m_nIndex), 0);
}

void CWndImg::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  GetLogFile()->WriteLog(kLogInfo, " CWndImg::OnLButtonDblClk, m_nIndex=%d", m_nIndex);
  // Qt sends the first press of a double-click to mousePressEvent, so the click message, if it has
  // a receiver, was posted before this one.
  if (m_hDblClkWnd) {
    GetLogFile()->WriteLog(kLogInfo, " CWndImg::OnLButtonDblClk 1");
    PostMessage(m_hDblClkWnd, m_nDblClkMsg, static_cast<uintptr_t>(m_nIndex), 0);
  }
}
