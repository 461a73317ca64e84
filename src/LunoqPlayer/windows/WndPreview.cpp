/*
 * Shows one recording group as a cell: a picture, a row of small pictures when there are files for
 * it, and four lines of text. SetGroupInfo builds the texts and tooltip, sets the row's visibility
 * and then calls Layout, which divides the cell by that visibility; OnPaint draws from the stored
 * results. Clicks on the cell and on its picture window both end in Notify, which tells the parent
 * which cell was meant. The picture itself is loaded separately through LoadImage, and until it is
 * there the cell stays blank.
 */
#include "LunoqPlayer/windows/WndPreview.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/GroupInfo.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndImg.h"
#include "LunoqPlayer/windows/WndImgPreview.h"
#include "platform/Codepage.h"

namespace {

// A null or empty path gives false, and so does a directory, since S_ISREG accepts regular files
// alone.
bool FileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Both tables run parallel to m_strText and differ in the fourth label, so a change in the order
// of the lines has to be made in all three.
constexpr int kLabels[4] = {10154, 11102, 10156, 10660};
constexpr int kTipLabels[4] = {10154, 11102, 10156, 10018};

}  // namespace

CWndPreview::CWndPreview(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  HWND self = lunoq::ui::HandleOf(this);
  m_pPicture = new CWndImg(this);
  // The picture window lies over most of the cell and receives the mouse there. It is given the
  // cell's handle and two messages so that those clicks reach the same Notify as clicks on the
  // text.
  m_pPicture->m_hClickWnd = self;
  m_pPicture->m_nClickMsg = kMsgImageClick;
  m_pPicture->m_hDblClkWnd = self;
  m_pPicture->m_nDblClkMsg = kMsgImageDblClick;
  m_pPicture->setMouseTracking(true);
  m_pStrip = new CWndImgPreview(this);
  m_pStrip->hide();
  lunoq::ui::AddMessage(this, kMsgImageClick, &CWndPreview::OnMsgImageClick);
  lunoq::ui::AddMessage(this, kMsgImageDblClick, &CWndPreview::OnMsgImageDblClk);
}

CWndPreview::~CWndPreview() {
  if (m_pPicture) m_pPicture->Clear();
}

void CWndPreview::SetCaption(const std::string& text) { m_pPicture->SetTipText(text); }

int CWndPreview::LoadImage(const std::string& path) { return m_pPicture->LoadImage(path); }

void CWndPreview::SetSelected(int selected) {
  m_bSelected = selected;
  update();
}

// Answers with the picture window's handle whether or not an image has been loaded; OnPaint asks
// HasImage for that.
HWND CWndPreview::IsImageLoaded() { return m_pPicture ? lunoq::ui::HandleOf(m_pPicture) : nullptr; }

// The small pictures are cleared before the group is looked at, so none of the previous group's
// remain. A null group empties the four lines and hides the row.
void CWndPreview::SetGroupInfo(const ST_GroupInfo* group, int nameIndex) {
  m_pStrip->ClearFiles();
  bool pictures = false;
  if (group) {
    const AVFILEGroupItem_S& g = group->item;
    for (int i = 0; i < AVFILE_MAX_GROUP_FILES; ++i)
      if (FileExists(g.szPictures[i])) {
        m_pStrip->AddFile(g.szPictures[i]);
        pictures = true;
      }
    // The count comes from the record and indexes fixed arrays, so it is limited to their size.
    // The first text line below still prints the count as recorded.
    const int files = std::clamp(g.nCount, 0, AVFILE_MAX_GROUP_FILES);
    const QString channel = LangText(10004);
    QString tip;
    // One line per file, with the zero-based channel shown from 1: channel value 2 appears as 3
    // after the channel word.
    for (int j = 0; j < files; ++j)
      tip += QString("[%1%2] %3\r\n")
                 .arg(channel)
                 .arg(g.nChannels[j] + 1)
                 .arg(QString::fromUtf8(lunoq::FieldText(g.szFiles[j])));
    m_pPicture->SetTipText(tip.toStdString());

    QString name;
    // An index outside the 17 names leaves the name empty, and then no comma is put before the
    // file count.
    if (nameIndex >= 0 && nameIndex < 17) name = QString::fromUtf8(lunoq::FieldText(g.ioName.szName[nameIndex]));
    if (!name.isEmpty()) name += QStringLiteral(", ");
    m_strText[0] = name + QString("%1(%2)").arg(LangText(64052)).arg(g.nCount);
    // A custom description replaces the whole first line, including the name and count just built.
    if (const CustomDefSettings* custom = CustomDefSettings::GetInstance(); custom && custom->m_bShowFileDescription)
      m_strText[0] = QString::fromStdString(custom->m_strFileDescription);
    const lunoq::SystemTime& b = g.stStart;
    m_strText[1] =
        QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
    // A negative duration counts as 0, which also keeps the unsigned cast from turning it into a
    // huge value. The division cuts off the rest: 61500 gives 61.
    m_strText[2] =
        QString::fromStdString(FormatDurationShortText(static_cast<uint32_t>(std::max(g.nDuration, 0) / 1000)));
    // Bits 1 and 2 choose the text for the fourth line: both are joined, one stands alone, and
    // neither has a text of its own. If the first file's name can be parsed, the event text from
    // its code replaces this choice.
    const int kinds = GetGroupFileTypeFlags(group->item);
    if ((kinds & 1) && (kinds & 2)) m_strText[3] = LangText(10160) + QStringLiteral(" && ") + LangText(10052);
    else if (kinds & 1) m_strText[3] = LangText(10160);
    else if (kinds & 2) m_strText[3] = LangText(10052);
    else m_strText[3] = LangText(10161);
    RecordFileNameParts parts;
    if (files > 0 && ParseRecordFileName(g.szFiles[0], &parts))
      m_strText[3] = QString::fromStdString(GetDeviceEventText(static_cast<uint32_t>(parts.code)));
    m_strToolTip.clear();
    for (int i = 0; i < 4; ++i) m_strToolTip += LangText(kTipLabels[i]) + ": " + m_strText[i] + "\r\n";
    setToolTip(m_strToolTip);
  } else {
    for (QString& text : m_strText) text.clear();
  }
  // Must come before Layout, which gives the row its space according to this state. The repaint
  // follows Layout because m_rcText is set there.
  m_pStrip->setVisible(pictures);
  Layout();
  update(m_rcText);
}

// Leaves one pixel between lines and stops at 12: a text area 48 high gives 11, one 60 high gives
// 12 rather than 14. Very small areas give 0 or less, which OnPaint raises to 1.
int CWndPreview::LineFontHeight(int textHeight) {
  const double l = textHeight / 4.0;
  return static_cast<int>(std::min(l - 1, 12.0));
}

// Multiplies before cutting off the fraction, so rounding does not build up: a height of 50 puts
// the lines at 0, 12, 25 and 37.
int CWndPreview::LineTop(int textHeight, int line) { return static_cast<int>(line * (textHeight / 4.0)); }

void CWndPreview::Layout() {
  const QRect c = rect();
  if (c.isEmpty() || !m_pPicture) return;
  m_rcClient = c;
  const int left = c.left() + 2, top = c.top() + 2, right = c.left() + c.width() - 2;
  // The picture keeps about 4:3 inside a 2-pixel margin. A cell 200 wide has 196 inside and h =
  // 147; the picture takes rows 2 to 146 and the text starts at row 147.
  const int h = static_cast<int>((right - left) * 3 / 4.0);
  const int bottom = top + h - 2;  // = client top + h
  m_rcPicture = QRect(left, top, right - left, bottom - top);
  // isHidden() reports the row's own setting. isVisible() would also be false while the cell or a
  // parent is not shown, and the row would then get no space.
  if (!m_pStrip->isHidden()) {
    m_pPicture->setGeometry(QRect(left, top, right - left, bottom - kStripHeight - top));
    m_pStrip->setGeometry(QRect(left, bottom - kStripHeight + 1, right - left, kStripHeight - 1));
  } else {
    m_pPicture->setGeometry(m_rcPicture);
  }
  m_rcText = QRect(c.left(), c.top() + h, c.width(), c.height() - h);
}

void CWndPreview::resizeEvent(QResizeEvent*) { Layout(); }

void CWndPreview::OnPaint(QPainter* painter) {
  painter->fillRect(rect(), Qt::white);
  // Without an image the cell is plain white: no border, text or number.
  if (!m_pPicture->HasImage()) return;
  painter->save();
  painter->setBrush(Qt::NoBrush);
  if (m_bHover) painter->setPen(QPen(QColor(255, 201, 14), 3));
  else painter->setPen(QPen(QColor(222, 222, 222), 1));
  // The half-pixel inset puts the one-pixel pen on the middle of the outer pixels, so the line
  // stays inside the widget.
  painter->drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
  painter->restore();

  const QRect t = m_rcText.translated(4, 0);
  const int textHeight = t.height();
  const QFont font = CreateUIFontOfHeight(std::max(LineFontHeight(textHeight), 1), 400);
  painter->setFont(font);
  painter->setPen(Qt::black);
  const QFontMetrics metrics(font);
  const int lineHeight = static_cast<int>(textHeight / 4.0);
  for (int i = 0; i < 4; ++i) {
    const QRect line(t.left(), t.top() + LineTop(textHeight, i), t.width(), lineHeight);
    const QString text = LangText(kLabels[i]) + ": " + m_strText[i];
    painter->drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      metrics.elidedText(text, Qt::ElideRight, line.width()));
  }
  // A negative index means the cell has no number; otherwise it is shown from 1, right-aligned in
  // the lower corner of the text area.
  if (m_nItemIndex >= 0) {
    const int right = m_rcText.left() + m_rcText.width(), bottom = m_rcText.top() + m_rcText.height();
    painter->drawText(QRect(right - 45, bottom - 20, 40, 20), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      QString::asprintf("[%d]", m_nItemIndex + 1));
  }
}

void CWndPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

// The cell's index goes along as the second value so that a parent with several cells can tell
// them apart. A cell without a parent sends nothing.
void CWndPreview::Notify(uintptr_t code) {
  if (QWidget* parent = parentWidget())
    SendMessage(lunoq::ui::HandleOf(parent), WM_PREVIEW_CELL_NOTIFY, code, m_nWndIndex);
}

void CWndPreview::mousePressEvent(QMouseEvent* event) {
  if (LogFile* log = GetLogFile()) log->WriteLog(1, "CWndPreview::OnLButtonDown");
  if (event->button() == Qt::LeftButton) Notify(kNotifyClick);
}

void CWndPreview::mouseDoubleClickEvent(QMouseEvent* event) {
  if (LogFile* log = GetLogFile()) log->WriteLog(1, "CWndPreview::OnLButtonDblClk");
  // Qt delivers a press before the double-click, so the parent has already had kNotifyClick when
  // this arrives.
  if (event->button() == Qt::LeftButton) Notify(kNotifyDblClick);
}

intptr_t CWndPreview::OnMsgImageClick(uintptr_t, intptr_t) {
  Notify(kNotifyClick);
  return 0;
}

intptr_t CWndPreview::OnMsgImageDblClk(uintptr_t wParam, intptr_t lParam) {
  if (LogFile* log = GetLogFile()) {
    log->WriteLog(1, "CWndPreview::OnMsgImageDblClk, wParam=%u, lParam=%ld", static_cast<unsigned>(wParam),
                  static_cast<long>(lParam));
    if (parentWidget()) log->WriteLog(1, "CWndPreview::OnMsgImageDblClk m_nWndIndex=%d", m_nWndIndex);
  }
  Notify(kNotifyDblClick);
  return 0;
}

void CWndPreview::SetHover(bool hover) {
  // Repeated enter or leave events with the same state return here and cause no repaint.
  if ((m_bHover != 0) == hover) return;
  m_bHover = m_bMouseInside = hover ? 1 : 0;
  update();
}

void CWndPreview::enterEvent(QEnterEvent*) { SetHover(true); }

void CWndPreview::leaveEvent(QEvent*) {
  // Still inside when the mouse went onto the picture window.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) SetHover(false);
}

// Tooltip events are handled here so that the text stays for kTipMs instead of Qt's own duration.
// With no text stored they go to the base class like other events.
bool CWndPreview::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && !m_strToolTip.isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(e);
    QToolTip::showText(help->globalPos(), m_strToolTip, this, QRect(), kTipMs);
    return true;
  }
  return QWidget::event(e);
}
