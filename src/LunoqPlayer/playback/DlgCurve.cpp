/*
 * Builds the panel's page windows once, stacks them in one shared rectangle and switches between
 * them by hiding and showing. The constructor reads the layout flag first, because the set-up,
 * Layout and OnPaint all branch on it. CreateButtons must fill m_pages before the first
 * ShowCurvePage, which the page buttons also call. Layout and OnPaint work out their coordinates
 * separately, so a changed margin has to be changed in both.
 */
#include "LunoqPlayer/playback/DlgCurve.h"

#include <QKeyEvent>
#include <QPainter>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/windows/WndCurveTemplate.h"
#include "LunoqPlayer/windows/WndEvent.h"
#include "LunoqPlayer/windows/WndIO.h"
#include "LunoqPlayer/windows/WndSensor.h"
#include "LunoqPlayer/windows/WndSpeedCurve.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

// The codes do not follow the page order (IO is 43, the sensor page after it 41), so they cannot
// be computed from the page number. 0 also tells ShowCurvePage to write no entry.
int CurvePageLogCode(int page) {
  switch (page) {
    case CDlgCurve::kPageSpeed:
      return 40;
    case CDlgCurve::kPageIO:
      return 43;
    case CDlgCurve::kPageSensor:
      return 41;
    case CDlgCurve::kPageEvent:
      return 44;
    case CDlgCurve::kPageTemplate:
      return 45;
    case CDlgCurve::kPageGyro:
      return 46;
    default:
      return 0;
  }
}

CDlgCurve::CDlgCurve(QWidget* parent) : QWidget(parent) {
  m_bDiskLayout = CSetting::GetInstance()->ReadInt("UI", "IsDiskDatUI", 0) != 0 ? 1 : 0;
  OnInitDialog();
}

CDlgCurve::~CDlgCurve() = default;

// The speed page is shown first in both layouts, so the disk layout also writes log entry 40
// before it ends on the channel strip, which writes none.
void CDlgCurve::OnInitDialog() {
  CreateButtons();
  ShowCurvePage(kPageSpeed);
  if (m_bDiskLayout) {
    ShowCurvePage(kPageChannel);
  } else {
    m_pTree->SetSelection(1, 1);  // the speed entry
  }
}

void CDlgCurve::CreateButtons() {
  // 1. The channel strip.
  m_pChannel = new CDlgFileChannel(this);
  // 2. The page windows: the speed curve visible, the others hidden.
  m_pSpeed = new CWndSpeedCurve(this);
  lunoq::ui::SetControlId(m_pSpeed, kIdSpeed);
  auto hidden = [](QWidget* window, int id) {
    lunoq::ui::SetControlId(window, id);
    window->hide();
  };
  m_pIO = new CWndIO(this);
  hidden(m_pIO, kIdIO);
  m_pSensor = new CWndSensor(this);
  hidden(m_pSensor, kIdSensor);
  m_pGyro = new CWndAngle(this);
  hidden(m_pGyro, kIdGyro);
  m_pTemplate = new CWndCurveTemplate(this);
  hidden(m_pTemplate, kIdTemplate);
  m_pTemplate->SetMode(kTemplateItemCode);
  m_pEvent = new CWndEvent(this);
  hidden(m_pEvent, kIdEvent);
  // The channel strip is not hidden on creation; the first ShowCurvePage call hides it through
  // this table. A page left out of the table would be neither switched nor resized.
  m_pages[kPageChannel] = m_pChannel;
  m_pages[kPageSpeed] = m_pSpeed;
  m_pages[kPageIO] = m_pIO;
  m_pages[kPageSensor] = m_pSensor;
  m_pages[kPageEvent] = m_pEvent;
  m_pages[kPageTemplate] = m_pTemplate;
  m_pages[kPageGyro] = m_pGyro;

  // 3.-5. The page buttons of the disk layout, hidden until the layout shows them.
  const std::string folder = CSetting::GetInstance()->GetAppDir() + "Theme/";
  const std::string normal = folder + "curve_btn.jpg", pressed = folder + "curve_btn_sel.jpg";
  auto makeButton = [&](int id, const QString& text) {
    auto* button = new CCxButton(this);
    lunoq::ui::SetControlId(button, id);
    button->LoadImages(normal.c_str(), pressed.c_str());
    button->SetText(text);
    button->hide();
    return button;
  };
  m_pAccelButton = makeButton(kIdAccelButton, LangText(10316));
  m_pSpeedButton = makeButton(kIdSpeedButton, LangText(10318));
  m_pIOButton = makeButton(kIdIOButton, QStringLiteral("IO"));
  m_pChannelButton = makeButton(kIdChannelButton, QStringLiteral("Channel"));
  connect(m_pChannelButton, &QPushButton::clicked, this, [this] { ShowCurvePage(kPageChannel); });
  connect(m_pSpeedButton, &QPushButton::clicked, this, [this] { ShowCurvePage(kPageSpeed); });
  connect(m_pIOButton, &QPushButton::clicked, this, [this] { ShowCurvePage(kPageIO); });
  connect(m_pAccelButton, &QPushButton::clicked, this, [this] { ShowCurvePage(kPageSensor); });

  // 6. The item tree, hidden in the disk layout.
  m_pTree = new CWndTree(this);
  lunoq::ui::SetControlId(m_pTree, kIdTree);
  m_pTree->SetOwner(this);
  m_pTree->setVisible(!m_bDiskLayout);
}

// Calling it for the page already on view changes no window but still writes the log entry. The
// pointer comparison keeps a window visible if two page numbers share it.
void CDlgCurve::ShowCurvePage(int page) {
  if (page < 0 || page >= kPageCount) return;
  for (int i = 0; i < kPageCount; ++i)
    if (i != page && m_pages[i] && m_pages[i] != m_pages[page]) m_pages[i]->hide();
  if (m_pages[page]) m_pages[page]->show();
  if (const int code = CurvePageLogCode(page)) WriteOperationLog(code);
}

// isVisibleTo asks whether the page would show if this panel did, so the answer also holds while
// the panel itself is hidden. -1 means every page is hidden.
int CDlgCurve::CurrentPage() const {
  for (int i = 0; i < kPageCount; ++i)
    if (m_pages[i] && m_pages[i]->isVisibleTo(const_cast<CDlgCurve*>(this))) return i;
  return -1;
}

CCxButton* CDlgCurve::Button(int id) const {
  switch (id) {
    case kIdAccelButton:
      return m_pAccelButton;
    case kIdSpeedButton:
      return m_pSpeedButton;
    case kIdIOButton:
      return m_pIOButton;
    case kIdChannelButton:
      return m_pChannelButton;
    default:
      return nullptr;
  }
}

void CDlgCurve::Layout() {
  if (!m_pSpeed || rect().isEmpty()) return;
  const int L = 0, T = 0, R = width(), B = height();
  QRect pages;
  if (!m_bDiskLayout) {
    pages = QRect(QPoint(L + 204, T + 2), QPoint(R - 4 - 1, B - 2 - 1));
    m_pTree->setGeometry(QRect(QPoint(L + 14, T + 10), QPoint(L + 194 - 1, B - 10 - 1)));
  } else {
    pages = QRect(QPoint(L + 4, T + 2), QPoint(R - 4 - 1, B - 32 - 1));
    int x = L + 9;
    const int top = pages.bottom() + 1 + 5;
    for (CCxButton* button : {m_pChannelButton, m_pSpeedButton, m_pAccelButton, m_pIOButton}) {
      button->setGeometry(x, top, 80, 21);
      button->show();
      x += 80 + 5;
    }
  }
  // Hidden pages are sized too, so ShowCurvePage needs no new layout.
  for (QWidget* page : m_pages)
    if (page) page->setGeometry(pages);
}

void CDlgCurve::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void CDlgCurve::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CDlgCurve::OnPaint(QPainter* painter) {
  const int L = 0, T = 0, R = width(), B = height();
  FillRectColor(painter, rect(), RGB(255, 255, 255));
  if (!m_bDiskLayout) {
    // The gradient is 220 wide but the pages start at 204 and cover most of its right end; the
    // dividing line at 200 stays in the gap between tree and pages.
    GradientFillV(painter, QRect(L, T, 220, B - T), 0xFFFFFF, 0xE8E8E8);
    GradientFillV(painter, QRect(L + 200, T, 1, B - T), 0x808080, 0x7A7A7A);
  } else {
    GradientFillV(painter, QRect(QPoint(L + 4, B - 32), QPoint(R - 4 - 1, B - 1 - 1)), 0xE1E1E1, 0xB1B1B1);
  }
  GradientFillV(painter, QRect(L, T, R - L, 1), 0x808080, 0x7A7A7A);
}

// Returning without ignore() leaves the event accepted, so these keys do not travel on to the
// parent widget either.
void CDlgCurve::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape do nothing here.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
  QWidget::keyPressEvent(event);
}
