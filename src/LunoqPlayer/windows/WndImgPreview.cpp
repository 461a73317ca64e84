/*
 * Pages a list of picture files through three views and opens a double-clicked picture in a
 * separate window. The strip owns the list and the page number; after a change to either, Refresh
 * hands each view its file and number, sets the buttons and lays everything out. A view decodes
 * its file when it is given one and afterwards only paints it, so a file that changes on disk is
 * not read again until the next refresh or double-click.
 */
#include "LunoqPlayer/windows/WndImgPreview.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <sys/stat.h>

#include <algorithm>

#include "helper/LogFile.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/windows/WndImg.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

// ---- CWndImgView --------------------------------------------------------------------------------

CWndImgView::CWndImgView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With tracking on, moves arrive without a pressed button, so mouseMoveEvent can set the hover
  // state even where no enter event did.
  setMouseTracking(true);
}

CWndImgView::~CWndImgView() {
  // The opened window has no parent to delete it. The QPointer is null once the window has been
  // closed and deleted, which rules out a second delete.
  if (m_pOpened) delete m_pOpened.data();
}

// Null also resets the index, while a path leaves it as the caller set it. The view's own string
// is cleared before the path is read, so the path must not point into it.
void CWndImgView::SetImage(const char* path) {
  m_img.Free();
  m_strFile.clear();
  if (path) {
    m_strFile = path;
    m_img.Load(m_strFile);
  } else {
    m_nIndex = -1;
  }
  setToolTip(QString::fromStdString(m_strFile));
  update();
}

void CWndImgView::paintEvent(QPaintEvent*) {
  // OnPaint reads a pixel back to choose the number's colour, which it can do only on a QImage.
  // The inner block ends that painter before the buffer is copied to the window.
  QImage buffer(size(), QImage::Format_RGB32);
  {
    QPainter painter(&buffer);
    OnPaint(&painter);
  }
  QPainter(this).drawImage(0, 0, buffer);
}

void CWndImgView::OnPaint(QPainter* painter) {
  const QRect r = rect();
  painter->fillRect(r, QColor(255, 255, 255));
  if (!m_img.IsValid()) return;
  m_img.Draw(painter, r, 0);
  if (m_bHover) {
    painter->setPen(QPen(QColor(255, 0, 0), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r.adjusted(0, 0, -1, -1));
  }
  if (m_nIndex >= 0) {
    // The number in the colour opposite to the picture under its corner.
    const QImage* device = dynamic_cast<QImage*>(painter->device());
    const int bottom = r.top() + r.height();
    QColor pixel(255, 255, 255);
    // The sample comes from what was just painted, stretched picture included: a pixel of (200,
    // 30, 0) gives the number the colour (55, 225, 255). White, the default, gives black.
    if (device && device->valid(r.left() + 5, bottom - 5)) pixel = device->pixelColor(r.left() + 5, bottom - 5);
    painter->setPen(NumberColour(pixel));
    const QRect box(QPoint(r.left() + 5, bottom - 25), QPoint(r.left() + 24, bottom - 6));
    painter->drawText(box, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, QString::number(m_nIndex + 1));
  }
}

void CWndImgView::enterEvent(QEnterEvent*) {
  if (!m_bHover) {
    m_bHover = 1;
    update();
  }
}

void CWndImgView::mouseMoveEvent(QMouseEvent*) {
  if (!m_bHover) {
    m_bHover = 1;
    update();
  }
}

void CWndImgView::leaveEvent(QEvent*) {
  if (m_bHover) {
    m_bHover = 0;
    update();
  }
}

void CWndImgView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OpenFile();
}

void CWndImgView::OpenFile() {
  // Only a file that exists now and decodes as a picture is shown, and only
  // in the program's own image window: a path from a recording never reaches
  // the shell or another program.
  if (!Exists(m_strFile)) return;
  CCxImg probe;
  if (!probe.Load(m_strFile)) {
    GetLogFile()->WriteLog(kLogError, "CWndImgView::OpenFile: %s is no picture, not opened", m_strFile.c_str());
    return;
  }
  // A window that is still open is reused, so one view has at most one. Closing it deletes it and
  // empties the pointer, and the next double-click makes a new one.
  if (!m_pOpened) {
    m_pOpened = new CWndImg(nullptr);
    m_pOpened->setAttribute(Qt::WA_DeleteOnClose);
    m_pOpened->setWindowFlag(Qt::Window);
  }
  m_pOpened->LoadImage(m_strFile);
  m_pOpened->SetTipText(m_strFile);
  m_pOpened->setWindowTitle(QString::fromStdString(m_strFile));
  int w = 0, h = 0;
  // Width and height are limited separately: a picture of 2000 x 100 opens at 1280 x 120.
  if (m_pOpened->GetImageSize(&w, &h)) m_pOpened->resize(std::clamp(w, 160, 1280), std::clamp(h, 120, 960));
  m_pOpened->show();
  m_pOpened->raise();
}

// ---- CWndImgPreview -----------------------------------------------------------------------------

CWndImgPreview::CWndImgPreview(QWidget* parent) : QWidget(parent) {
  m_pPrev = new QPushButton(QStringLiteral("<<"), this);
  lunoq::ui::SetControlId(m_pPrev, kIdPrev);
  m_pPrev->hide();
  m_pNext = new QPushButton(QStringLiteral(">>"), this);
  lunoq::ui::SetControlId(m_pNext, kIdNext);
  m_pNext->hide();
  QObject::connect(m_pPrev, &QPushButton::clicked, this, [this] { OnPrev(); });
  QObject::connect(m_pNext, &QPushButton::clicked, this, [this] { OnNext(); });
  for (int i = 0; i < kViews; ++i) {
    m_views[i] = new CWndImgView(this);
    lunoq::ui::SetControlId(m_views[i], kIdFirstView + i);
    m_views[i]->setGeometry(0, 0, 0, 0);
  }
}

CWndImgPreview::~CWndImgPreview() = default;

void CWndImgPreview::AddFile(const char* path) {
  if (!path || !Exists(path)) return;
  m_vecFiles.emplace_back(path);
  Refresh();
}

void CWndImgPreview::ClearFiles() {
  m_vecFiles.clear();
  for (CWndImgView* view : m_views) view->SetImage(nullptr);
  Refresh();
}

void CWndImgPreview::OnPrev() {
  if (m_nPage > 0) {
    --m_nPage;
    Refresh();
  }
}

void CWndImgPreview::OnNext() {
  // The next page must hold at least one file: with 7 files, pages 0 and 1 pass (3 and 6 are below
  // 7) and page 2 is the last.
  if (static_cast<size_t>(kViews) * (m_nPage + 1) < m_vecFiles.size()) {
    ++m_nPage;
    Refresh();
  }
}

void CWndImgPreview::Refresh() {
  for (int i = 0; i < kViews; ++i) {
    m_views[i]->SetImage(nullptr);
    const size_t n = static_cast<size_t>(kViews) * m_nPage + i;
    if (n < m_vecFiles.size()) {
      // The index has to be set after the clearing call, which puts it back to -1. On page 1 the
      // third view gets file 5 and shows the number 6.
      m_views[i]->m_nIndex = static_cast<int>(n);
      m_views[i]->SetImage(m_vecFiles[n].c_str());
    }
  }
  const bool paged = m_vecFiles.size() > static_cast<size_t>(kViews);
  m_pPrev->setVisible(paged);
  m_pNext->setVisible(paged);
  m_pPrev->setEnabled(m_nPage > 0);
  m_pNext->setEnabled(static_cast<size_t>(kViews) * (m_nPage + 1) < m_vecFiles.size());
  Layout();
  update();
}

void CWndImgPreview::Layout() {
  int x = 0, available = width();
  // isVisibleTo asks whether the button would show along with the strip; isVisible would be false
  // for as long as the strip itself is hidden.
  if (m_pPrev->isVisibleTo(this)) {
    m_pPrev->setGeometry(0, 0, kButtonWidth, height());
    x = kButtonWidth;
    available -= kButtonWidth;
  }
  if (m_pNext->isVisibleTo(this)) {
    m_pNext->setGeometry(width() - kButtonWidth, 0, kButtonWidth, height());
    available -= kButtonWidth;
  }
  // At a width of 400 with both buttons, 360 pixels remain: each view is 120 wide and they start
  // at 20, 140 and 260. A remainder of one or two pixels stays free on the right.
  const int each = available / kViews;
  for (int i = 0; i < kViews; ++i) m_views[i]->setGeometry(x + i * each, 0, each, height());
}

void CWndImgPreview::resizeEvent(QResizeEvent*) {
  if (width() > 0 && height() > 0) Layout();
}
