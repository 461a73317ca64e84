/*
 * Shows a message with an optional icon and a row of buttons, in a box sized to fit them. All
 * sizes come through m_pMetrics: CalcBoxSize adds them up when the box starts, and OnSizeClient
 * repeats the same measurements to set the rectangles that OnDrawClient later paints into.
 * Measuring by default and painting share LayOut, so lines break at the same words in both. Icon,
 * text and buttons must be set before the box starts, because OnInitDialog makes the button
 * widgets and fixes the size from them.
 */
#include "LunoqPlayer/dialogs/DlgMsgBox.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"

namespace {

// QTextLayout starts a new line at a line separator, not at a newline character. The pair "\r\n"
// is replaced first so that it yields one separator; the other order would leave a stray "\r" in
// the text.
QString ForLayout(QString text) {
  text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

// Lays the text out in lines of at most width pixels; the lines' size.
QSize LayOut(QTextLayout& layout, int width) {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0, widest = 0;
  const QFontMetricsF fm(layout.font());
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // A width of at least 1 keeps the line usable when an icon or a small box leaves no room.
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    // Lines advance by the font's own spacing, so the height is the number of lines times that
    // spacing.
    y += fm.lineSpacing();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  // Rounding up matters because the measured width becomes the drawing width: 100.2 must become
  // 101, or the last word could wrap when the text is laid out again.
  return QSize(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(y)));
}

class CFontMetricsOfBox : public IMsgBoxMetrics {
 public:
  bool MeasureText(const QFont& font, const QString& text, int width, QSize* size) override {
    *size = WrappedTextSize(font, text, width);
    return true;
  }
  int TextWidth(const QFont& font, const QString& text) override { return QFontMetrics(font).horizontalAdvance(text); }
  // The character height (a LOGFONT's |lfHeight|) in pixels.
  int FontHeight(const QFont& font) override { return QFontInfo(font).pixelSize(); }
  // An empty size means no icon, either because the kind has none or because the style supplies
  // none. The result may be smaller than the style's message box extent when the icon has no
  // picture that large.
  QSize IconSize(int iconType) override {
    if (CDlgMsgBox::StandardIconOf(iconType) < 0) return {};
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    const QIcon icon =
        QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(CDlgMsgBox::StandardIconOf(iconType)));
    if (icon.isNull()) return {};
    return icon.actualSize(QSize(extent, extent));
  }
};

}  // namespace

QSize WrappedTextSize(const QFont& font, const QString& text, int width) {
  QTextLayout layout(ForLayout(text), font);
  return LayOut(layout, width);
}

// The layout uses the painter's current font, so the caller sets it first. Only the rectangle's
// width and top left corner count: text taller than the rectangle is still drawn in full.
void DrawWrappedText(QPainter& painter, const QRect& rect, const QString& text) {
  QTextLayout layout(ForLayout(text), painter.font());
  LayOut(layout, rect.width());
  layout.draw(&painter, rect.topLeft());
}

CDlgMsgBox::CDlgMsgBox(QWidget* parent) : CDlgPopupBase(kTemplateId, parent), m_pMetrics(DefaultMetrics()) {
  // The template's font: 8 points of Microsoft YaHei (its stand-in).
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  resize(346, 188);  // the template's 173 x 94 units; replaced when the box starts
}

CDlgMsgBox::~CDlgMsgBox() = default;

std::shared_ptr<IMsgBoxMetrics> CDlgMsgBox::DefaultMetrics() { return std::make_shared<CFontMetricsOfBox>(); }

// Null brings the default back, so m_pMetrics can be used without a check everywhere else.
void CDlgMsgBox::SetMetrics(std::shared_ptr<IMsgBoxMetrics> metrics) {
  m_pMetrics = metrics ? std::move(metrics) : DefaultMetrics();
}

int CDlgMsgBox::StandardIconOf(int iconType) {
  switch (iconType) {
    case 1:
      return QStyle::SP_MessageBoxWarning;
    case 2:
      return QStyle::SP_MessageBoxCritical;
    case 3:
      return QStyle::SP_MessageBoxQuestion;
    case 4:
      return QStyle::SP_MessageBoxInformation;
    default:
      return -1;
  }
}

// Buttons appear from left to right in the order they are added. An entry has no widget until
// OnInitDialog makes one.
void CDlgMsgBox::AddButton(int id, const QString& caption) {
  ST_MsgBoxButton button;
  button.nID = id;
  button.strText = caption.isNull() ? QString(QLatin1String("")) : caption;
  m_vecButtons.push_back(std::move(button));
}

// On false the output is left untouched, so callers must test the result before they use the size.
bool CDlgMsgBox::GetIconSize(QSize* size) const {
  if (StandardIconOf(m_nIconType) < 0) return false;
  const QSize s = m_pMetrics->IconSize(m_nIconType);
  if (s.width() <= 0 || s.height() <= 0) return false;
  *size = s;
  return true;
}

// The text may use 400 - 2 * 20 = 360 pixels, or 308 beside an icon 32 wide (32 + 20 less). More
// than one and a half character heights counts as several lines: with a height of 11 the limit is
// 16.5, so a line of 15 keeps its natural width and two lines of 30 take all 360.
bool CDlgMsgBox::MeasureText(QSize* size) const {
  int available = kFrameWidth - 2 * kSideMargin;
  QSize icon;
  if (GetIconSize(&icon)) available -= icon.width() + kSideMargin;
  QSize measured;
  if (!m_pMetrics->MeasureText(font(), m_strText, available, &measured)) return false;
  // Several lines take the whole width.
  if (measured.height() > 1.5 * std::abs(m_pMetrics->FontHeight(font()))) measured.setWidth(available);
  *size = measured;
  return true;
}

// Captions 30 and 80 wide give buttons of 69 (the minimum) and 90, and a row of 69 + 90 + 20 =
// 179. The widths keep the order of m_vecButtons, which OnSizeClient relies on when it indexes
// both together.
bool CDlgMsgBox::MeasureButtons(int* rowWidth, std::vector<int>* widths) const {
  int row = 0;
  widths->clear();
  for (const ST_MsgBoxButton& b : m_vecButtons) {
    const int w = std::max(m_pMetrics->TextWidth(font(), b.strText) + kButtonPadding, kMinButtonWidth);
    widths->push_back(w);
    row += w;
  }
  if (!m_vecButtons.empty()) row += kButtonBudgetGap * static_cast<int>(m_vecButtons.size() - 1);
  *rowWidth = row;
  return row >= 1;
}

// With an icon 32 wide and text of 200 by 30, the width is 52 + 240 = 292 and the height 30 + 124
// = 154. A button row of 179 needs only 199, so it does not widen this box; under a short message
// it would.
QSize CDlgMsgBox::CalcBoxSize() const {
  int width = 0;
  QSize icon, text;
  if (GetIconSize(&icon)) width += icon.width() + kSideMargin;
  const bool textMeasured = MeasureText(&text);
  if (textMeasured) width += text.width() + 2 * kSideMargin;
  int row = 0;
  std::vector<int> widths;
  if (MeasureButtons(&row, &widths)) width = std::max(width, row + kSideMargin);
  return QSize(width, (textMeasured ? text.height() : 0) + kHeightExtra);
}

bool CDlgMsgBox::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  for (ST_MsgBoxButton& b : m_vecButtons) {
    b.pButton = std::make_shared<CCxTextButton>(this);
    b.pButton->SetText(b.strText);
    lunoq::ui::SetControlId(b.pButton.get(), b.nID);
    b.pButton->setAutoDefault(false);  // Enter belongs to the box, not to a button
    b.pButton->LoadImages();
    // The click handler keeps its own copy of the id, so it does not depend on the vector element.
    const int id = b.nID;
    connect(b.pButton.get(), &QPushButton::clicked, this, [this, id] { OnButton(id); });
  }
  SetPaintedMessage(m_strText);
  // The widgets are made before this, since OnSizeClient passes over entries that have none.
  resize(CalcBoxSize());
  // Centred over the owner (the screen without one).
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QRect over = owner ? owner->frameGeometry() : QRect();
  if (!owner) {
    if (const QScreen* screen = QApplication::primaryScreen()) over = screen->availableGeometry();
  }
  // This follows the resize because it needs the final size: a box of 292 by 154 over a centre of
  // (500, 400) goes to (354, 323).
  if (over.isValid()) move(over.center() - QPoint(width() / 2, height() / 2));
  return true;
}

// Only a button click records m_nResult; accept and reject end the box through done without
// setting it here.
void CDlgMsgBox::OnButton(int id) {
  m_nResult = id;
  done(id);
}

void CDlgMsgBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  CDlgPopupBase::keyPressEvent(e);  // Esc: reject
}

void CDlgMsgBox::OnSizeClient(unsigned, int cx, int cy) {
  const QRect r(0, 0, cx, cy);
  QSize text, icon;
  const bool textMeasured = MeasureText(&text);
  if (textMeasured) m_rcText = QRect(r.left() + kSideMargin, r.top() + kTextTop, text.width(), text.height());
  if (GetIconSize(&icon)) {
    m_rcIcon = QRect(r.left() + kSideMargin, r.top() + kTextTop, icon.width(), icon.height());
    // An icon 32 wide moves the text from 20 to 20 + 32 + 20 = 72.
    const int left = m_rcIcon.left() + m_rcIcon.width() + kSideMargin;
    m_rcText = QRect(left, m_rcText.top(), text.width(), m_rcText.height());
  }
  int row = 0;
  std::vector<int> widths;
  if (!MeasureButtons(&row, &widths)) return;
  // Right-aligned, from the last button to the first.
  int right = r.left() + cx - 13;
  // With cx 292 and widths 69 and 90, the right edge starts at 279: the last button spans 189 to
  // 279 and the one before it 110 to 179. The test comes before the decrement, so the unsigned
  // index stops cleanly at zero.
  for (size_t i = m_vecButtons.size(); i-- > 0;) {
    CCxTextButton* button = m_vecButtons[i].pButton.get();
    if (!button) continue;
    const int w = widths[i];
    button->setGeometry(right - w, r.top() + cy - 44, w, kButtonHeight);
    right = right - w - kButtonGap;
  }
  // The text area ends 64 pixels above the bottom, clear of the buttons, which start at 44. The
  // extra 1 is there because QRect's bottom is inclusive.
  m_rcText.setBottom(r.top() + cy - 64 - 1);
}

void CDlgMsgBox::OnDrawClient(QPainter& painter) {
  QSize icon;
  if (GetIconSize(&icon)) {
    const QIcon standard =
        QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(StandardIconOf(m_nIconType)));
    painter.drawPixmap(m_rcIcon.topLeft(), standard.pixmap(icon));
  }
  if (!m_strText.isEmpty()) {
    painter.save();
    // The same font as in MeasureText; another one would break the lines differently from the
    // measured layout.
    painter.setFont(font());
    painter.setPen(QColor(0, 0, 0));
    DrawWrappedText(painter, m_rcText, m_strText);
    painter.restore();
  }
}
