/*
 * Shows a still picture or plays an animated GIF by composing everything into m_buffer, which
 * paintEvent merely copies to the widget. LoadData decodes into m_single or m_frames and prepares
 * the buffer, but nothing of the picture appears until Draw is called. For an animation, Draw
 * shows the current frame and starts the timer; each tick then disposes of the current frame,
 * moves on and shows the next. UnLoad returns all of this state to empty and runs before each load
 * and after a failed one.
 */
#include "LunoqPlayer/skin/PictureEx.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "helper/LogFile.h"
#include "LunoqPlayer/skin/GifWalker.h"

namespace {

QImage Decode(const QByteArray& data, const char* format) {
  // QBuffer needs a pointer to a non-const array, hence the copy. A null format lets the reader
  // detect the type from the data, and a failure gives a null image.
  QByteArray copy = data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  QImage image;
  if (!reader.read(&image)) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {
  // Each frame has its own delay, so ShowCurrent starts the timer anew for every frame.
  m_timer.setSingleShot(true);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kFrameTimer); });
}

CPictureEx::~CPictureEx() { UnLoad(); }

// A file that cannot be opened or read leaves the picture loaded before in place; only LoadData
// discards it.
int CPictureEx::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    GetLogFile()->WriteLog(kLogError, "CPictureEx::Load: %s cannot be opened", path.toUtf8().constData());
    return 0;
  }
  const QByteArray data = file.readAll();
  // readAll returns whatever it got before an error, so the error state is checked separately.
  if (file.error() != QFileDevice::NoError) {
    GetLogFile()->WriteLog(kLogError, "CPictureEx::Load: %s cannot be read", path.toUtf8().constData());
    return 0;
  }
  return LoadData(data);
}

int CPictureEx::LoadData(const QByteArray& data) {
  UnLoad();
  if (data.isEmpty()) return 0;
  ST_GifInfo info;
  std::vector<ST_GifFrame> walked;
  if (ReadGifHeader(data, &info)) {
    m_bIsGif = true;
    m_nWidth = info.width;
    m_nHeight = info.height;
    m_crBackground = info.background;
    walked = WalkGif(data);
    if (walked.empty()) {
      GetLogFile()->WriteLog(kLogError, "CPictureEx::LoadData: a GIF of %lld bytes holds no frame",
                             static_cast<long long>(data.size()));
      UnLoad();
      return 0;
    }
  }
  // Non-GIF data leaves walked empty, and a GIF with one frame counts as a still; both take the
  // other branch.
  if (walked.size() >= 2) {
    const QRect screen(0, 0, m_nWidth, m_nHeight);
    for (const ST_GifFrame& f : walked) {
      QImage picture = Decode(f.gif, "gif");
      if (picture.isNull()) continue;  // a frame the reader refuses is left out
      const QRect own(f.left, f.top, f.width, f.height);
      // The reader gives the frame on the whole logical screen: keep its own
      // rectangle, so that what lies around it stays as earlier frames left it.
      if (picture.size() == screen.size() && own != screen) picture = picture.copy(own.intersected(screen));
      m_frames.push_back({picture, f.width, f.height, f.left, f.top, f.delay, f.disposal});
    }
    if (m_frames.empty()) {
      GetLogFile()->WriteLog(kLogError, "CPictureEx::LoadData: no frame of the GIF decodes");
      UnLoad();
      return 0;
    }
  } else {
    m_single = Decode(data, nullptr);
    if (m_single.isNull()) {
      GetLogFile()->WriteLog(kLogError, "CPictureEx::LoadData: %lld bytes are no picture",
                             static_cast<long long>(data.size()));
      UnLoad();
      return 0;
    }
    // A single-frame GIF keeps the screen size from its header, and Draw scales the picture to it.
    if (!m_bIsGif) {
      // Logical pixels: Qt accounts for the screen's dots per inch.
      m_nWidth = m_single.width();
      m_nHeight = m_single.height();
    }
  }
  if (!PrepareBuffer(m_nWidth, m_nHeight)) {
    UnLoad();
    return 0;
  }
  return 1;
}

bool CPictureEx::PrepareBuffer(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  resize(width, height);
  m_buffer = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  if (m_buffer.isNull()) return false;
  // Disposal and restarts fill with this button colour until SetBkColor changes it, while the
  // fresh buffer starts in the window colour.
  m_crBackground = FromQColor(palette().color(QPalette::Button));
  m_buffer.fill(palette().color(QPalette::Window));
  m_bBufferReady = true;
  return true;
}

void CPictureEx::FillBuffer(const QRect& area, COLORREF colour) {
  QPainter painter(&m_buffer);
  painter.fillRect(area, ToQColor(colour));
}

// Returns 1 only when a still picture was drawn; starting an animation gives 0, as does having
// nothing to draw. After Stop, it resumes an animation at the frame where it halted.
int CPictureEx::Draw() {
  if (!m_bBufferReady) return 0;
  if (m_bIsGif && m_frames.size() >= 2) {
    m_bPlaying = true;
    DisposeCurrent();
    ShowCurrent();
    return 0;
  }
  if (m_single.isNull()) return 0;
  {
    QPainter painter(&m_buffer);
    painter.drawImage(QRect(0, 0, m_nWidth, m_nHeight), m_single);
  }
  update();
  return 1;
}

// Undoes the current frame as its disposal asks: 2 fills its area with the background, 3 puts back
// the pixels saved before it was drawn, other values leave it. It has to run before m_nCurrFrame
// moves on.
void CPictureEx::DisposeCurrent() {
  if (m_nCurrFrame < 0 || m_nCurrFrame >= FrameCount()) return;
  const Frame& f = m_frames[m_nCurrFrame];
  const QRect area(f.left, f.top, f.width, f.height);
  if (f.disposal == 2) {
    FillBuffer(area, m_crBackground);
  } else if (f.disposal == 3 && !m_saved.isNull()) {
    QPainter painter(&m_buffer);
    // Source mode overwrites the area completely. With the default blending, the old frame would
    // show through wherever the saved pixels are transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), m_saved);
    m_saved = QImage();
  }
}

void CPictureEx::ShowCurrent() {
  if (m_nCurrFrame < 0 || m_nCurrFrame >= FrameCount()) {
    m_bPlaying = false;
    return;
  }
  const Frame& f = m_frames[m_nCurrFrame];
  const QRect area(f.left, f.top, f.width, f.height);
  // Must be taken before the frame is painted, or DisposeCurrent would restore the frame itself.
  if (f.disposal == 3) m_saved = m_buffer.copy(area);
  {
    QPainter painter(&m_buffer);
    // Default blending lets earlier frames show through this one's transparent pixels.
    painter.drawImage(area.topLeft(), f.picture);
  }
  update();
  m_timer.start(GifFrameDelayMs(f.delay));
}

void CPictureEx::OnTimer(int id) {
  if (id != kFrameTimer || !m_bPlaying) return;
  DisposeCurrent();
  // After the last frame the whole buffer is cleared, so the next round starts without leftovers:
  // with three frames, index 2 goes to 3 and then 0.
  if (++m_nCurrFrame >= FrameCount()) {
    m_nCurrFrame = 0;
    FillBuffer(m_buffer.rect(), m_crBackground);
  }
  ShowCurrent();
}

void CPictureEx::Stop() {
  m_timer.stop();
  m_bPlaying = false;
}

void CPictureEx::UnLoad() {
  // The timer stops first, so no tick is pending for the frames removed next. The widget itself
  // keeps its size.
  Stop();
  m_frames.clear();
  m_single = QImage();
  m_buffer = QImage();
  m_saved = QImage();
  m_nWidth = m_nHeight = 0;
  m_crBackground = RGB(255, 255, 255);
  m_nCurrFrame = 0;
  m_bIsGif = false;
  m_bBufferReady = false;
}

void CPictureEx::SetBkColor(COLORREF colour) {
  if (!m_bBufferReady) return;
  m_crBackground = colour;
  // This also covers the picture: a still returns at the next Draw, an animation with its next
  // frames.
  m_buffer.fill(ToQColor(colour));
  update();
}

void CPictureEx::paintEvent(QPaintEvent*) {
  if (m_buffer.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, m_buffer);
}
