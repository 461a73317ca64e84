// The animated picture control: shows a picture file and plays it when it is
// an animated GIF (the waiting dialog's spinning "loading.gif"). The GIF
// walker splits the file into its frames, Qt's image reader decodes each
// frame; still pictures (JPEG, PNG, BMP, a GIF of one frame) are decoded
// whole. The frames are played into an off-screen buffer with their delays
// and disposal methods by a QTimer on the UI thread, and the paint handler
// copies that buffer: both run on the UI thread, so no frame is ever shown
// half written. A frame without a graphic control extension stays the
// default 100 ms.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "LunoqPlayer/skin/SkinColor.h"

class CPictureEx : public QWidget {
 public:
  static constexpr int kFrameTimer = 1;

  struct Frame {
    QImage picture;  // the frame's own rectangle
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int delay = -1;  // hundredths of a second; -1 without a control block
    int disposal = 0;
  };

  explicit CPictureEx(QWidget* parent = nullptr);
  ~CPictureEx() override;

  // 0 when the file cannot be read or holds no picture.
  int Load(const QString& path);
  // 1 when the data holds a picture; the control takes the picture's size.
  int LoadData(const QByteArray& data);
  // Shows the picture: an animated GIF starts playing (0); a still picture
  // is drawn (1). 0 when nothing is loaded.
  int Draw();
  // Stops playing; the frame shown stays, and Draw resumes from it.
  void Stop();
  void UnLoad();
  void SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return m_crBackground; }
  bool IsPlaying() const { return m_bPlaying; }

  int PictureWidth() const { return m_nWidth; }
  int PictureHeight() const { return m_nHeight; }
  bool IsGif() const { return m_bIsGif; }
  int FrameCount() const { return static_cast<int>(m_frames.size()); }
  const Frame& FrameAt(int i) const { return m_frames[i]; }
  int CurrentFrame() const { return m_nCurrFrame; }
  const QImage& Buffer() const { return m_buffer; }
  // The frame timer's interval for the frame shown (ms).
  int TimerInterval() const { return m_timer.interval(); }

  // The frame timer: the shown frame's time is up.
  void OnTimer(int id);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool PrepareBuffer(int width, int height);
  void FillBuffer(const QRect& area, COLORREF colour);
  // Restores the area under the current frame as its disposal asks.
  void DisposeCurrent();
  // Draws the current frame into the buffer and waits its delay.
  void ShowCurrent();

  int m_nWidth = 0;
  int m_nHeight = 0;
  COLORREF m_crBackground = RGB(255, 255, 255);
  int m_nCurrFrame = 0;
  bool m_bIsGif = false;
  bool m_bPlaying = false;
  bool m_bBufferReady = false;
  QImage m_buffer;
  QImage m_saved;  // the area under a frame with disposal 3
  QImage m_single;
  std::vector<Frame> m_frames;
  QTimer m_timer;
};
