/*
 * Runs a frameless dialog whose body lies between a title strip and a bottom strip. The first show
 * creates the client part once, initialises it and lays it out; later size changes repeat only the
 * layout. Painting goes from the theme background over the white body to the derived class's
 * drawing. Presses on the body and on the strips feed the same drag state, kept in the dialog.
 */
#include "LunoqPlayer/skin/DlgPopupBase.h"

#include <QMouseEvent>
#include <QPainter>

#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

CDlgPopupBase::CDlgPopupBase(unsigned templateId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_nTemplateId(templateId) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Strip creation (WM_CREATE): the title strip, then the bottom strip.
  m_pTitle = new CWndPopoTitle(this, 0);
  m_pBottom = new CWndPopoTitle(this, 1);
  lunoq::ui::HandleOf(this);
}

// The strips are child widgets, but they go here while the dialog they point to is still whole.
// Deleting a child detaches it from its parent, so QWidget does not delete it again.
CDlgPopupBase::~CDlgPopupBase() {
  delete m_pTitle;
  m_pTitle = nullptr;
  delete m_pBottom;
  m_pBottom = nullptr;
}

int CDlgPopupBase::OnCreate() { return OnCreateClient(); }

bool CDlgPopupBase::CreateDialogWindow() {
  if (!m_bCreated) {
    // Set before OnCreate, so that a show or a second call from within the creation does not start
    // it again.
    m_bCreated = true;
    m_nCreateResult = OnCreate();
    OnInitDialog();
    // Lays out the children that OnCreate and OnInitDialog have just made.
    OnSize(0, width(), height());
  }
  return m_nCreateResult == 0;
}

void CDlgPopupBase::setVisible(bool visible) {
  // Before the dialog shows, so that the children it creates show with it.
  if (visible) CreateDialogWindow();
  QDialog::setVisible(visible);
}

void CDlgPopupBase::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  OnSize(0, width(), height());
}

void CDlgPopupBase::OnSize(unsigned type, int cx, int cy) {
  // The strips leave one pixel free at each side: in a dialog 300 wide they cover columns 1 to
  // 298.
  if (m_pTitle) m_pTitle->setGeometry(1, 1, cx - 2, kTitleHeight);
  if (m_pBottom) m_pBottom->setGeometry(1, cy - 11, cx - 2, kBottomHeight);
  OnSizeClient(type, cx, cy);
  SetRoundWindowRgn(this);
}

void CDlgPopupBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(painter);
}

void CDlgPopupBase::OnPaint(QPainter& painter) {
  const QRect client = rect();
  ThemePaths().FillBackground(&painter, client);
  // Both corners are inclusive. For a 300 x 200 client the body ends at (298, 189), the first row
  // of the bottom strip.
  FillRectColor(&painter, QRect(QPoint(1, kTitleHeight), QPoint(client.right() - 1, client.bottom() - 10)),
                RGB(255, 255, 255));
  OnDrawClient(painter);
}

void CDlgPopupBase::MoveChild(int x, int y, QWidget* child) {
  if (!child) return;
  child->move(x, y);
  child->update();
}

void CDlgPopupBase::BeginDrag(const QPoint& globalPos) {
  m_bDragging = true;
  m_dragStart = globalPos;
  m_windowStart = pos();
}

void CDlgPopupBase::DragTo(const QPoint& globalPos) {
  // The offset is taken from the press, not from the last move, so rounding or skipped moves
  // cannot add up. Pressed at (500, 300) with the window at (100, 100), a pointer at (520, 290)
  // puts it at (120, 90).
  if (m_bDragging) move(m_windowStart + (globalPos - m_dragStart));
}

void CDlgPopupBase::EndDrag() { m_bDragging = false; }

void CDlgPopupBase::mousePressEvent(QMouseEvent* e) {
  // A free spot of the body counts as the caption: it drags the dialog.
  if (e->button() == Qt::LeftButton) BeginDrag(e->globalPosition().toPoint());
  QDialog::mousePressEvent(e);
}

void CDlgPopupBase::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) DragTo(e->globalPosition().toPoint());
  QDialog::mouseMoveEvent(e);
}

void CDlgPopupBase::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) EndDrag();
  QDialog::mouseReleaseEvent(e);
}

void CDlgPopupBase::SetPaintedMessage(const QString& text) {
  setAccessibleDescription(text);
  // With a title set the name stays empty, and Qt then gives screen readers the window title as
  // the name.
  setAccessibleName(windowTitle().trimmed().isEmpty() ? text : QString());
}

CWndPopoTitle::CWndPopoTitle(CDlgPopupBase* dialog, int bottom)
    : QWidget(dialog), m_pDialog(dialog), m_bBottom(bottom) {
  lunoq::ui::SetControlId(this, CDlgPopupBase::kStripId);
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (!m_bBottom) {
    m_pClose = new CCxButton(this);
    m_pClose->SetText(QString(QLatin1String("")));
    m_pClose->setToolTip(LangText(10208));
    lunoq::ui::SetControlId(m_pClose, CDlgPopupBase::kCloseButtonId);
    // Tab can reach the button, but a click does not take the focus from the dialog's controls.
    m_pClose->setFocusPolicy(Qt::TabFocus);
    m_pClose->setAccessibleName(QStringLiteral("Close"));  // an icon button: screen readers need its name
    QObject::connect(m_pClose, &QPushButton::clicked, this, [this] { OnCloseButton(); });
  }
}

void CWndPopoTitle::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  OnSize(width(), height());
}

void CWndPopoTitle::OnSize(int w, int h) {
  if (m_pClose) {
    m_pClose->setGeometry(w - 25, 4, 20, 22);
    const std::string& theme = ThemePaths().GetThemeFolder();
    // LoadImages resizes the button to its picture, so of the geometry above only the position is
    // sure to last.
    m_pClose->LoadImages((theme + "top_tag_btn_exit.jpg").c_str(), (theme + "top_tag_btn_exit_over.jpg").c_str());
  }
  // The shape runs past the strip's inner edge, so just the outer corners are rounded and the edge
  // towards the body stays straight.
  setMask(m_bBottom ? RoundRectRegion(0, -6, w + 1, h + 1, 6, 6) : RoundRectRegion(0, 0, w + 1, h + 6, 6, 6));
  update();
}

void CWndPopoTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(painter);
}

void CWndPopoTitle::OnPaint(QPainter& painter) {
  ThemePaths().DrawTitleGradient(&painter, rect(), m_bBottom);
  if (!m_bBottom) DrawCaption(painter);
}

void CWndPopoTitle::DrawCaption(QPainter& painter) {
  const QString caption = m_pDialog ? m_pDialog->windowTitle() : QString();
  if (caption.isEmpty()) return;
  painter.save();
  painter.setFont(GlobalFonts().GetNormalFont());
  painter.setPen(ToQColor(RGB(60, 60, 60)));
  const QRect r = rect();
  // Keeps 100 pixels free at the right for the close button: a strip 298 wide has its caption in
  // columns 10 to 197.
  const QRect text(QPoint(r.left() + 10, r.top() + 4), QPoint(r.right() + 1 - 100 - 1, r.top() + 26 - 1));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
  painter.restore();
}

void CWndPopoTitle::OnCloseButton() {
  if (m_pDialog) SendMessage(lunoq::ui::HandleOf(m_pDialog), lunoq::ui::kWmClose, 0, 0);
}

// Pressing on a strip drags the dialog, as its caption would.
void CWndPopoTitle::mousePressEvent(QMouseEvent* e) {
  // The base handler is not called, so the event stays accepted and does not reach the dialog's
  // own mousePressEvent as well.
  if (e->button() == Qt::LeftButton && m_pDialog) m_pDialog->BeginDrag(e->globalPosition().toPoint());
}

void CWndPopoTitle::mouseMoveEvent(QMouseEvent* e) {
  if ((e->buttons() & Qt::LeftButton) && m_pDialog) m_pDialog->DragTo(e->globalPosition().toPoint());
}

void CWndPopoTitle::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_pDialog) m_pDialog->EndDrag();
}
