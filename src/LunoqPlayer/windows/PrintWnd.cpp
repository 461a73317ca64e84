/*
 * Holds two separate jobs: printing pages and saving pictures as 24-bit BMP files. PrintJob shows
 * the dialog, starts the document, lets OnBeginPrinting measure the page, then calls OnPrint per
 * page, which passes the drawing on to m_pOwner. For saving, SaveWindowToBmp takes a picture of
 * the window, SaveDCRectToBmp turns it into bottom-up rows, and WriteBmp24File writes header and
 * pixels.
 */
#include "LunoqPlayer/windows/PrintWnd.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "helper/LogFile.h"

namespace {

// Stores the low byte first, as BMP requires, whatever the machine's own byte order. The vector
// must already reach past the last byte written.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CPrintWnd::CPrintWnd(QWidget* parent) : QWidget(parent) {
  setGeometry(0, 0, 0, 0);
  hide();
  m_dialog = [](QPrinter* printer, QWidget*) {
    QPrintDialog dialog(printer, nullptr);
    // Page range and selection are not offered because PrintJob prints from kFirstPage to
    // kLastPage regardless.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    // The PDF file is this platform's printer of last resort: without it a
    // machine without a print system offers no printer at all.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
  };
}

// Returns false both when the user declines and when printing fails; m_bCancelled tells the two
// apart. An empty m_dialog counts as declined.
bool CPrintWnd::PrintJob() {
  // Declared before the painter and so destroyed after it, which keeps a printer made here alive
  // while the painter uses it.
  std::unique_ptr<QPrinter> own;
  QPrinter* printer = m_pPrinter;
  if (!printer) {
    own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer = own.get();
  }
  m_bCancelled = false;
  if (!m_dialog || !m_dialog(printer, this)) {
    m_bCancelled = true;
    return false;
  }
  printer->setDocName(QStringLiteral("Print"));
  printer->setPrintRange(QPrinter::AllPages);
  QPainter painter;
  if (!painter.begin(printer)) {
    GetLogFile()->WriteLog(kLogError, "CPrintWnd::PrintJob: the document cannot be started");
    return false;
  }
  // Has to follow the dialog, where paper, orientation and resolution may change, and come before
  // OnPrint, which uses the measured values.
  OnBeginPrinting(printer);
  bool ok = true;
  for (int page = kFirstPage; page <= kLastPage && ok; ++page) {
    // Starting the painter already opened the first page, so newPage is called between pages only.
    if (page > kFirstPage && !printer->newPage()) {
      ok = false;
      break;
    }
    OnPrint(page, &painter);
  }
  if (!ok) printer->abort();
  // A document the printer or the file refused at its end is no print.
  if (!painter.end() || printer->printerState() == QPrinter::Error) ok = false;
  if (!ok) GetLogFile()->WriteLog(kLogError, "CPrintWnd::PrintJob: the document was not printed");
  return ok;
}

// Reads the page size in printer pixels and compares printer and screen resolution on each axis.
// Without a screen, 96 dots per inch is assumed.
void CPrintWnd::OnBeginPrinting(QPrinter* printer) {
  const QScreen* screen = this->screen();
  const int screenX = screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
  const int screenY = screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
  m_dScaleX = Scale(printer->logicalDpiX(), screenX);
  m_dScaleY = Scale(printer->logicalDpiY(), screenY);
  m_nPageHeight = printer->height();
  m_nPageWidth = printer->width();
}

// Without an owner the page stays blank, and the job still goes on.
void CPrintWnd::OnPrint(int page, QPainter* painter) {
  if (painter && m_pOwner)
    m_pOwner->DrawPage(page, painter, QRect(0, 0, m_nPageWidth, m_nPageHeight), m_dScaleX, m_dScaleY);
}

bool CPrintWnd::PreTranslateMessage(QKeyEvent* key) {
  return key && key->type() == QEvent::KeyPress &&
         (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
}

// Return, Enter and Escape are accepted and go no further, so they do not reach the parent widget.
bool CPrintWnd::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress && PreTranslateMessage(static_cast<QKeyEvent*>(e))) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

bool SaveWindowToBmp(QWidget* window, const std::string& path, bool fromScreen) {
  if (!window) return false;
  // Cuts the width down to a multiple of 4, so 1023 becomes 1020 and a row is 3060 bytes, which
  // meets BMP's 4-byte row alignment without padding. A window narrower than 4 pixels is refused
  // as empty.
  const int width = window->width() / 4 * 4;
  if (width <= 0 || window->height() <= 0) {
    GetLogFile()->WriteLog(kLogError, "SaveWindowToBmp: empty client area for %s", path.c_str());
    return false;
  }
  QImage shown;
  if (fromScreen) {
    if (QScreen* screen = window->screen())
      shown = screen->grabWindow(window->winId(), 0, 0, width, window->height()).toImage();
    // A screen capture of another size, as display scaling can produce, is dropped, and the window
    // is rendered through grab instead.
    if (shown.width() != width || shown.height() != window->height()) shown = QImage();
  }
  if (shown.isNull()) shown = window->grab(QRect(0, 0, width, window->height())).toImage();
  if (!SaveDCRectToBmp(path, shown, QRect(0, 0, width, window->height()))) {
    GetLogFile()->WriteLog(kLogError, "SaveWindowToBmp: %s not written", path.c_str());
    return false;
  }
  return true;
}

int SaveDCRectToBmp(const std::string& path, const QImage& picture, const QRect& rect) {
  const int w = rect.width(), h = rect.height();
  if (w <= 0 || h <= 0 || picture.isNull()) return 0;
  const QImage part = picture.copy(rect).convertToFormat(QImage::Format_RGB888);
  // QImage::copy fills any area outside the picture, so a different size here means the copy or
  // conversion failed.
  if (part.width() != w || part.height() != h) return 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = part.constScanLine(y);
    // Rows go in bottom first and colours as blue, green, red, the layout a BMP with positive
    // height uses.
    uint8_t* dst = pixels.data() + static_cast<size_t>(h - 1 - y) * w * 3;
    for (int x = 0; x < w; ++x) {
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
  }
  return WriteBmp24File(path, pixels.data(), w, h);
}

// Writes the pixels exactly as given: bottom-up, blue first, width * 3 bytes a row. No padding is
// added, so the width should be a multiple of 4.
int WriteBmp24File(const std::string& path, const uint8_t* pixels, int width, int height) {
  if (path.empty() || !pixels || width <= 0 || height <= 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 3;
  // The file size field has 32 bits, so a larger picture is refused before the file is touched.
  if (bytes + 54 > 0xFFFFFFFFu) return 0;
  std::vector<uint8_t> head(54, 0);
  head[0] = 'B';
  head[1] = 'M';
  // The 54 bytes are a 14-byte file header and a 40-byte info header. A picture of 1020 x 700 has
  // 2142000 pixel bytes, so the size stored is 2142054. Fields left at zero include the
  // compression, which means none.
  PutU32(head, 2, static_cast<uint32_t>(bytes + 54));
  PutU32(head, 10, 54);
  PutU32(head, 14, 40);
  PutU32(head, 18, static_cast<uint32_t>(width));
  PutU32(head, 22, static_cast<uint32_t>(height));
  PutU16(head, 26, 1);
  PutU16(head, 28, 24);
  // An existing file is emptied at once, so a write that fails later leaves a partial file behind.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    GetLogFile()->WriteLog(kLogError, "WriteBmp24File: cannot create %s (%s)", path.c_str(), strerror(errno));
    return 0;
  }
  auto writeAll = [fd](const uint8_t* data, size_t size) {
    while (size > 0) {
      // write may take fewer bytes than asked or be interrupted by a signal, so the loop continues
      // from where it stopped.
      const ssize_t n = write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  };
  bool ok = writeAll(head.data(), head.size()) && writeAll(pixels, static_cast<size_t>(bytes));
  // close stands first so that it runs even after a failed write. Its own result counts too, since
  // some write errors are reported only then.
  ok = close(fd) == 0 && ok;
  if (!ok) GetLogFile()->WriteLog(kLogError, "WriteBmp24File: writing %s failed", path.c_str());
  return ok ? 1 : 0;
}
