/*
 * Shows a picture, a wrapped message and one or two buttons, and closes with the id of the choice.
 * OnCreateClient makes the buttons hidden and without captions; OnDrawClient then does the layout
 * on each paint, placing picture, text and buttons from the current size. While the tip is visible
 * it filters the whole application's events, so that Enter and Space reach OnOK from any control
 * inside it.
 */
#include "LunoqPlayer/dialogs/DlgMsgTip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

CDlgMsgTip::CDlgMsgTip(int type, QWidget* parent)
    : CDlgPopupBase(kTemplateId, parent ? parent : QApplication::activeWindow()),
      m_nType(type),
      m_pImage(CreateImage(1)) {
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(187), du.Y(96));
  m_pImage->LoadFromFile(ThemePaths().GetThemeFolder() + kPicture);
}

CDlgMsgTip::~CDlgMsgTip() = default;

void CDlgMsgTip::SetTexts(const QString& text, const QString& caption) {
  m_strText = text;
  m_strCaption = caption;
  setWindowTitle(m_strCaption);
  SetPaintedMessage(m_strText);
}

// The window is made before the modal loop starts, so a failed creation returns -1 instead of
// entering the loop.
int CDlgMsgTip::DoModal() {
  if (!CreateDialogWindow()) return -1;
  return exec();
}

int CDlgMsgTip::OnCreateClient() {
  struct Made {
    CCxTextButton** button;
    int id;
  };
  for (Made m : {Made{&m_pOk, kIdOk}, Made{&m_pCancel, kIdCancel}, Made{&m_pNo, kIdNo}}) {
    auto* b = new CCxTextButton(this);
    lunoq::ui::SetControlId(b, m.id);
    b->SetText(QString(QLatin1String("")));
    // Without this, QDialog could choose one of these buttons as the default for Enter, which
    // PreTranslateMessage handles.
    b->setAutoDefault(false);
    b->hide();
    b->LoadImages();
    *m.button = b;
  }
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_pNo, &QPushButton::clicked, this, [this] { done(kIdNo); });
  setWindowTitle(m_strCaption);
  return 0;
}

void CDlgMsgTip::OnOK() { done(kIdOk); }

void CDlgMsgTip::OnCancel() {
  if (m_nType == 0 || m_nType == 1 || m_nType == 4) done(kIdCancel);
}

void CDlgMsgTip::OnDrawClient(QPainter& painter) {
  const QRect r = rect();
  const int pictureLeft = r.left() + 30;
  // The picture stands beside the text, centred on the text's band (30
  // pixels from the top to 40 from the bottom), and always above the button
  // row (kPictureGap clear of it), never under the buttons.
  const int bandMiddle = r.top() + (30 + r.height() - 40) / 2;
  // With a height of 160 and a button of 24, the band's middle is 75 and the button row starts at
  // 124. A picture 48 high is centred at 51; one 100 high would start at 25 and reach the buttons,
  // so it moves up to 124 - 6 - 100 = 18. The outer maximum keeps a very tall picture from
  // starting above the top.
  const int buttonTop = r.top() + r.height() - 12 - m_pOk->height();
  const int pictureTop = std::max(
      r.top(), std::min(bandMiddle - m_pImage->GetHeight() / 2, buttonTop - kPictureGap - m_pImage->GetHeight()));
  m_pImage->Draw(&painter, pictureLeft, pictureTop, -1, -1);
  m_rcLastPicture = QRect(pictureLeft, pictureTop, m_pImage->GetWidth(), m_pImage->GetHeight());
  if (!m_strText.isEmpty()) {
    painter.save();
    painter.setFont(GlobalFonts().GetNormalFont());
    painter.setPen(ToQColor(RGB(60, 60, 60)));
    const int left = pictureLeft + m_pImage->GetWidth() + 10;
    // The corners are inclusive in this QRect constructor, hence the 1 taken from the right and
    // the bottom.
    QRect band(QPoint(left, r.top() + 30), QPoint(r.left() + r.width() - 20 - 1, r.top() + r.height() - 40 - 1));
    const int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop;
    // The height of 0 is only a starting value: the width sets the wrapping, and the returned
    // rectangle carries the height needed.
    const QRect measured = painter.boundingRect(QRect(band.left(), band.top(), band.width(), 0), flags, m_strText);
    const int h = measured.height();
    // A text of 110 in a band of 90 starts 10 above the band and ends 10 below it, so it stays
    // centred.
    QRect text(band.left(), band.top() + (band.height() - h) / 2, band.width(), h);
    // Not clipped: a text taller than the band runs past it.
    painter.drawText(text, flags | Qt::TextDontClip, m_strText);
    m_rcLastText = text;
    painter.restore();
  }
  m_pOk->show();
  m_pOk->SetText(LangText(10001));
  if (m_nType == 1) {
    m_pCancel->SetText(LangText(10003));
    ArrangeButtons(this, {m_pOk, m_pCancel});
    m_pCancel->show();
  } else {
    MoveChild(r.left() + r.width() / 2 - m_pOk->width() / 2, r.top() + r.height() - m_pOk->height() - 12, m_pOk);
  }
}

void CDlgMsgTip::showEvent(QShowEvent* e) {
  CDlgPopupBase::showEvent(e);
  // Key presses go to the focused control, not to the tip, so the filter sits on the application.
  // hideEvent removes it again, which keeps it from acting while the tip is hidden.
  qApp->installEventFilter(this);
}

void CDlgMsgTip::hideEvent(QHideEvent* e) {
  qApp->removeEventFilter(this);
  CDlgPopupBase::hideEvent(e);
}

bool CDlgMsgTip::eventFilter(QObject* watched, QEvent* e) {
  if (PreTranslateMessage(watched, e)) return true;
  return CDlgPopupBase::eventFilter(watched, e);
}

bool CDlgMsgTip::PreTranslateMessage(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // The filter sees events of every object in the application. Keys meant for other windows, or
  // for objects that are not widgets, must pass through untouched.
  if (!w || (w != this && !isAncestorOf(w))) return false;
  const int key = static_cast<QKeyEvent*>(e)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
  OnOK();
  return true;
}
