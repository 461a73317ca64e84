/*
 * Paints push buttons from four pictures, one per draw state, with a caption on top. Mouse move
 * and leave events keep the hover flag, and each paint combines it with the press, checked and
 * enabled state into one index that picks picture, text and text colour together. Loading pictures
 * also resizes the button to the normal one. The text button replaces only the drawing step.
 */
#include "LunoqPlayer/skin/CxButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"

CCxButton::CCxButton(QWidget* parent) : QPushButton(parent) {
  // Every slot gets an image object here, so loading and painting use m_images without null
  // checks.
  for (CImgBase*& image : m_images) image = CreateImage(1);
  setCursor(Qt::PointingHandCursor);
  // Hover starts in mouseMoveEvent, which without tracking would run only while a mouse button is
  // held.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, false);
}

CCxButton::~CCxButton() {
  for (CImgBase*& image : m_images) {
    DeleteImage(image);
    image = nullptr;
  }
}

int CCxButton::LoadImages(const char* normal, const char* pressed, const char* hover, const char* disabled) {
  if (normal && pressed) {
    m_images[kNormal]->LoadFromFile(normal);
    m_images[kPressed]->LoadFromFile(pressed);
    m_images[kHover]->LoadFromFile(hover ? hover : pressed);
    m_images[kDisabled]->LoadFromFile(disabled ? disabled : normal);
  } else {
    const std::string& theme = ThemePaths().GetThemeFolder();
    m_images[kNormal]->LoadFromFile(theme + "btn_bk.jpg");
    m_images[kDisabled]->LoadFromFile(theme + "btn_bk_unenable.jpg");
    m_images[kHover]->LoadFromFile(theme + "btn_bk_over.jpg");
    m_images[kPressed]->LoadFromFile(theme + "btn_bk_over.jpg");
  }
  resize(m_images[kNormal]->GetWidth(), m_images[kNormal]->GetHeight());
  update();
  return 1;
}

void CCxButton::SetText(const QString& text) {
  m_caption = text.isNull() ? QStringLiteral(" ") : text;
  UpdateCaption();
}

void CCxButton::SetHoverText(const QString& text) {
  m_hoverText = text.isNull() ? QString(QLatin1String("")) : text;
  UpdateCaption();
}

void CCxButton::UpdateCaption() {
  const bool bare = m_caption.isEmpty() || m_caption == QLatin1String(" ");
  setText(bare ? m_hoverText : m_caption);
  update();
}

void CCxButton::SetFont(int charset, int height, int weight, const QString& face) {
  auto font = std::make_unique<QFont>();
  CreateUIFont(*font, charset, height, weight, face);
  m_pFont = std::move(font);
  update();
}

// The order of the tests is the priority: a checked button under the pointer draws as hover, and a
// disabled one that is checked draws as pressed.
int CCxButton::GetDrawState(bool selected, bool /*focus*/, bool disabled) const {
  if (selected) return kPressed;
  if (m_bHover) return kHover;
  if (m_bChecked) return kPressed;
  if (disabled) return kDisabled;
  return kNormal;
}

QString CCxButton::GetDrawText(int state) const {
  if (!m_hoverText.isEmpty() && (m_bChecked || state == kHover || state == kPressed)) return m_hoverText;
  return m_caption;
}

const QFont& CCxButton::TextFont() const {
  if (m_bBold) return GlobalFonts().GetBoldFont();
  if (m_pFont) return *m_pFont;
  return GlobalFonts().GetNormalFont();
}

COLORREF CCxButton::TextColour(int state) const {
  switch (state) {
    case kDisabled:
      return m_clrDisabledText;
    case kHover:
    case kPressed:
      return m_clrHoverText;
    default:
      return m_clrText;
  }
}

void CCxButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawItem(painter);
}

void CCxButton::DrawItem(QPainter& painter) {
  const int state = GetDrawState(isDown(), hasFocus(), !isEnabled());
  if (m_bDrawParentBk) DrawParentBackground(painter);
  m_images[state]->Draw(&painter, 0, 0, width(), height());
  const QString text = GetDrawText(state);
  if (text.isEmpty()) return;
  painter.setFont(TextFont());
  painter.setPen(ToQColor(TextColour(state)));
  const QFontMetrics metrics(painter.font());
  // With a width of 100 and a caption 40 wide, x is 50 - 20 = 30 and the text area is the
  // remaining 70 pixels.
  const int x = m_nTextX != -1 ? m_nTextX : width() / 2 - metrics.horizontalAdvance(text) / 2;
  const QRect area(x, 0, width() - x, height());
  const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
  const QRect measured = metrics.boundingRect(area, flags, text);
  // The measured height covers all wrapped lines: a block of 14 in a button 30 high moves down by
  // 8.
  painter.drawText(area.adjusted(0, (height() - measured.height()) / 2, 0, 0), flags, text);
}

void CCxButton::DrawParentBackground(QPainter& painter) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // Only the window background is rendered; drawing the children too would paint this button again
  // from within its own paint.
  parent->render(&painter, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
}

void CCxButton::mouseMoveEvent(QMouseEvent* e) {
  QPushButton::mouseMoveEvent(e);
  // Hover starts only with the left button up, as the system's hover
  // tracking is asked for only then.
  if (!(e->buttons() & Qt::LeftButton) && !m_bHover && rect().contains(e->position().toPoint())) {
    m_bHover = 1;
    update();
    OnHoverEnter();
  }
}

void CCxButton::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  if (m_bHover) {
    // The hook runs before the flag is cleared, so IsHovering is still true in it, as it is in
    // OnHoverEnter.
    OnHoverLeave();
    m_bHover = 0;
    update();
  }
}

CCxTextButton::CCxTextButton(QWidget* parent) : CCxButton(parent) {
  m_clrText = RGB(0, 0, 0);
  m_clrHoverText = RGB(0, 0, 0);
}

void CCxTextButton::DrawItem(QPainter& painter) {
  const int state = GetDrawState(isDown(), hasFocus(), !isEnabled());
  m_images[state]->Draw(&painter, 0, 0, width(), height());
  QString text = GetDrawText(state);
  // An empty caption falls back to the window text, which UpdateCaption set to the hover text.
  if (text.isEmpty()) text = this->text();
  if (text.isEmpty()) return;
  painter.setFont(TextFont());
  painter.setPen(ToQColor(TextColour(state)));
  const QFontMetrics metrics(painter.font());
  const int x = m_nTextX != -1 ? m_nTextX : width() / 2 - metrics.horizontalAdvance(text) / 2;
  const int y = m_nTextY != -1 ? m_nTextY : height() / 2 - metrics.height() / 2;
  // Drawing at a point takes the baseline, hence the ascent: with height 24, font height 14 and
  // ascent 11, y is 5 and the baseline 15.
  painter.drawText(QPoint(x, y - 1 + metrics.ascent()), text);
}
