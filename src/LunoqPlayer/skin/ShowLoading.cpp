/*
 * The loading box is driven by a count of nested phases: the first phase starts a short delay
 * timer, and when that fires with the count still above 0 the box is centred, shown and animated.
 * The last phase to end takes it down, at once or after the minimum display time. The count is
 * atomic and changes on the caller's thread, while timers and widgets are touched only in work
 * passed through OnUi, so that work checks the count again when it runs. The owner class creates
 * the box first, then turns the 0-to-1 and 1-to-0 changes into disabling and enabling the main
 * window.
 */
#include "LunoqPlayer/skin/ShowLoading.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QThread>

#include <cerrno>

#include "LunoqPlayer/services/Messages.h"
#include "helper/LogFile.h"
#include "platform/ProgramDir.h"
#include "LunoqPlayer/skin/PictureEx.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

bool OnUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs f on the UI thread: now when called there, else queued to obj.
template <typename F>
void OnUi(QObject* obj, F f) {
  // On the UI thread f runs before OnUi returns; from a worker it runs later, so f must not rely
  // on the caller's state still holding. Qt drops a queued call when obj is destroyed first, which
  // is why the lambdas may capture the dialog's this.
  if (OnUiThread()) {
    f();
  } else {
    QMetaObject::invokeMethod(obj, std::move(f), Qt::QueuedConnection);
  }
}

// Atomic because EnableMainWnd reads it on worker threads while the UI thread may set or clear it.
std::atomic<HWND> g_mainWnd{nullptr};
CShowLoading* g_instance = nullptr;

}  // namespace

// ---- overlay ----

CDlgLoading::CDlgLoading(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // Showing the box must not take the keyboard focus from the window the user is in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(180, 110);
  // The spinning "loading.gif" of the theme; without it the box draws its
  // own spinner.
  m_pPicture = new CPictureEx(this);
  // A null m_pPicture is the sign for paintEvent to draw the spokes itself, so the control is
  // deleted when nothing loads.
  if (m_pPicture->Load(QString::fromStdString(lunoq::ProgramDir() + "Theme/loading.gif"))) {
    m_pPicture->SetBkColor(RGB(28, 32, 39));
    m_pPicture->move((width() - m_pPicture->PictureWidth()) / 2, 8);
  } else {
    delete m_pPicture;
    m_pPicture = nullptr;
  }
  SetText(LangText(70005));
  m_appear.setSingleShot(true);
  m_appear.setInterval(kAppearDelayMs);
  QObject::connect(&m_appear, &QTimer::timeout, this, [this] {
    // The phase may have ended during the delay; short operations thus never flash a box.
    if (m_nShowCount.load() > 0) {
      m_shownAt = QDateTime::currentMSecsSinceEpoch();
      CentreOnMainWindow();
      show();
      raise();
      m_frame.start();
      if (m_pPicture && !m_pPicture->IsPlaying()) m_pPicture->Draw();
    }
  });
  m_autoHide.setSingleShot(true);
  QObject::connect(&m_autoHide, &QTimer::timeout, this, [this] {
    // An expired timeout counts as one Hide, so it takes a single level off the count.
    Hide();
    if (m_pCallback) m_pCallback(m_pCallbackArg, m_pCallbackArg);
  });
  m_frame.setInterval(80);
  QObject::connect(&m_frame, &QTimer::timeout, this, [this] {
    m_nStep = (m_nStep + 1) % 12;
    update();
  });
  m_lateHide.setSingleShot(true);
  QObject::connect(&m_lateHide, &QTimer::timeout, this, [this] {
    // A Show made during the extra display time raises the count again and keeps the box up.
    if (m_nShowCount.load() == 0) HideNow();
  });
}

CDlgLoading::~CDlgLoading() = default;

int CDlgLoading::Show() {
  // fetch_add gives the count before the increment, so exactly one of several simultaneous callers
  // sees 0 and starts the box.
  if (m_nShowCount.fetch_add(1) != 0) return 0;
  OnUi(this, [this] { StartAppearing(); });
  return 1;
}

void CDlgLoading::StartAppearing() {
  if (m_nShowCount.load() == 0) return;
  // A phase that starts while the box is only waiting out its minimum time takes it over: the late
  // hide is cancelled and, as the box is still visible, the appear delay is skipped.
  m_lateHide.stop();
  if (!isVisible()) m_appear.start();
  if (m_nTimeoutMs >= 0) m_autoHide.start(m_nTimeoutMs);
}

int CDlgLoading::Hide() {
  int count = m_nShowCount.load();
  // The exchange loop never takes the count below 0, and leaves in count the value before the
  // decrement: 2 means an outer phase still runs, 1 that this call ended the last one, 0 that
  // there was nothing to end.
  while (count > 0 && !m_nShowCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 1) return 0;
  if (count == 1) {
    OnUi(this, [this] {
      // A new Show may have come in before this queued call runs; its box must not be hidden.
      if (m_nShowCount.load() != 0) return;
      m_appear.stop();
      m_autoHide.stop();
      const qint64 shown = QDateTime::currentMSecsSinceEpoch() - m_shownAt;
      // A box shown for 200 ms stays another 300 ms, so that it does not flicker.
      if (isVisible() && shown < kMinShownMs) {
        m_lateHide.start(static_cast<int>(kMinShownMs - shown));
      } else {
        HideNow();
      }
    });
  }
  return 1;
}

// The box's centre over the main window's (size unchanged); where no main
// window is registered it stays where it is.
void CDlgLoading::CentreOnMainWindow() {
  auto* handle = dynamic_cast<lunoq::ui::CQtWindowHandle*>(g_mainWnd.load());
  QWidget* main = handle ? handle->Widget() : nullptr;
  if (!main) return;
  const QRect frame = main->frameGeometry();
  move(frame.left() + (frame.width() - width()) / 2, frame.top() + (frame.height() - height()) / 2);
}

void CDlgLoading::HideNow() {
  m_frame.stop();
  if (m_pPicture) m_pPicture->Stop();
  hide();
}

void CDlgLoading::SetText(const QString& text) {
  {
    // The lock covers the string alone; the painter fetches its own copy through Text, so a worker
    // can change the text during a paint.
    std::lock_guard<std::mutex> guard(m_textLock);
    m_strText = text.isEmpty() || text.endsWith(QLatin1String("...")) ? text : text + QLatin1String("...");
  }
  OnUi(this, [this] { update(); });
}

QString CDlgLoading::Text() const {
  std::lock_guard<std::mutex> guard(m_textLock);
  return m_strText;
}

void CDlgLoading::SetTextId(int showCommand) {
  if (m_nShowCount.load() <= 0) return;
  OnUi(this, [this, showCommand] {
    // Tested again here because the last phase can end between the queueing and this call.
    if (m_nShowCount.load() <= 0) return;
    if (showCommand) {
      show();
      m_frame.start();
    } else {
      hide();
    }
  });
}

int CDlgLoading::SetTimeoutMs(int ms) { return std::exchange(m_nTimeoutMs, ms); }

void CDlgLoading::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(28, 32, 39, 235));
  p.drawRoundedRect(rect(), 8, 8);
  // Twelve spokes, the brightest one walking round (the picture's place).
  const QPointF centre(width() / 2.0, 42);
  for (int i = 0; i < 12 && !m_pPicture; ++i) {
    // Adding 12 keeps the remainder from going negative. At step 0 spoke 0 has age 0 and alpha
    // 255, spoke 11 has age 1 and alpha 237, and spoke 1, the oldest, has age 11 and alpha 57.
    const int age = (m_nStep - i + 12) % 12;
    p.save();
    p.translate(centre);
    p.rotate(i * 30.0);
    p.setBrush(QColor(74, 144, 226, 255 - age * 18));
    p.drawRoundedRect(QRectF(-2.5, -24, 5, 11), 2.5, 2.5);
    p.restore();
  }
  p.setPen(QColor(230, 233, 239));
  p.drawText(QRect(6, 76, width() - 12, 26), Qt::AlignCenter | Qt::TextSingleLine,
             p.fontMetrics().elidedText(Text(), Qt::ElideMiddle, width() - 12));
}

// ---- owner ----

CShowLoading::CShowLoading() { g_instance = this; }

CShowLoading::~CShowLoading() {
  Hide();
  // An owner made later has replaced the pointer and must stay registered.
  if (g_instance == this) g_instance = nullptr;
}

CShowLoading* CShowLoading::Instance() { return g_instance; }

// Only creates the box, still hidden; SetTextId makes it appear. A timeout of -1 means it never
// hides by itself.
int CShowLoading::Show() {
  if (m_pDlgLoading) return 0;
  m_pDlgLoading = new CDlgLoading(nullptr);
  m_pDlgLoading->SetTimeoutMs(-1);
  m_pDlgLoading->SetTimeoutCallback(nullptr, nullptr);
  return 1;
}

int CShowLoading::Hide() {
  if (!m_pDlgLoading) return 0;
  delete m_pDlgLoading;
  m_pDlgLoading = nullptr;
  return 1;
}

void CShowLoading::SetTextId(int textId) {
  if (!m_pDlgLoading) return;
  if (textId != 0) m_pDlgLoading->SetText(LangText(textId));
  // Only the outermost phase gets 1 here, so nested phases leave the main window alone.
  if (m_pDlgLoading->Show() == 1) EnableMainWnd(0);
}

void CShowLoading::Finish() {
  if (!m_pDlgLoading) return;
  // Hide also returns 1 at a count of 0, so a surplus Finish just enables the main window again.
  if (m_pDlgLoading->Hide() == 1) EnableMainWnd(1);
}

void CShowLoading::SetText(const std::string& text) {
  if (m_pDlgLoading) m_pDlgLoading->SetText(QString::fromStdString(text));
}

void CShowLoading::ShowOverlay(int showCommand) {
  if (m_pDlgLoading) m_pDlgLoading->SetTextId(showCommand);
}

// Returns the previous timeout, or 0 without a box. The new value is read when the next outermost
// phase starts.
int CShowLoading::SetTimeout(int ms) {
  if (!m_pDlgLoading) return 0;
  m_pDlgLoading->SetTimeoutCallback(nullptr, nullptr);
  return m_pDlgLoading->SetTimeoutMs(ms);
}

bool CShowLoading::IsVisible() const { return m_pDlgLoading && m_pDlgLoading->isVisible(); }

void CShowLoading::SetMainWnd(HWND window) { g_mainWnd.store(window); }

int CShowLoading::EnableMainWnd(int enable) {
  HWND main = g_mainWnd.load();
  if (!main || !IsWindow(main)) return 0;
  // The result depends on the thread: here it is 1 when the window was disabled before, on a
  // worker it is 1 when the message was delivered or posted.
  if (OnUiThread()) {
    if (auto* handle = dynamic_cast<lunoq::ui::CQtWindowHandle*>(main)) {
      if (QWidget* w = handle->Widget()) {
        const bool wasDisabled = !w->isEnabled();
        w->setEnabled(enable != 0);
        return wasDisabled ? 1 : 0;
      }
    }
    return 0;
  }
  // A worker waits at most 3 seconds for the UI thread; if that fails the message is posted, so
  // the change still comes once the UI thread is free.
  if (SendMessageTimeoutSafe(main, WM_ENABLE_MAIN_WND, static_cast<uintptr_t>(enable), 0, kEnableTimeoutMs)) return 1;
  GetLogFile()->WriteLog(
      kLogError, "CShowLoading::EnableMainWnd: SendMsgTimeout Failed!!! error=%d =========================", ETIMEDOUT);
  return PostMessage(main, WM_ENABLE_MAIN_WND, static_cast<uintptr_t>(enable), 0) ? 1 : 0;
}
