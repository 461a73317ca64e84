// The animated picture control over hand-made GIFs: frames drawn at their
// places with their delays (a frame without a control block gets the
// default), disposal to the background and to the area before, the wrap to
// frame 0 over a cleared buffer, stop and resume, still pictures, damaged
// and missing files. The spinner's frames are written side by side as
// screenshot-picture-ex.png in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest/QTest>

#include "GifFixture.h"
#include "LunoqPlayer/skin/PictureEx.h"

namespace {

using gif_fixture::FrameSpec;
using gif_fixture::Solid;

constexpr QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0);

QRgb At(const CPictureEx& p, int x, int y) { return p.Buffer().pixel(x, y) & 0xFFFFFF; }
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

// 4 x 4: red everywhere (3/100 s), a blue 2 x 2 square at (2, 2) whose
// first pixel is transparent, cleared after it (disposal 2), then a green
// pixel at (0, 0) without a control block.
QByteArray ThreeFrames() {
  FrameSpec red = Solid(0, 0, 4, 4, 0);
  red.delay = 3;
  FrameSpec blue = Solid(2, 2, 2, 2, 1);
  blue.pixels[0] = 3;
  blue.transparent = 3;
  blue.delay = 5;
  blue.disposal = 2;
  FrameSpec green = Solid(0, 0, 1, 1, 2);
  green.control = false;
  return gif_fixture::Make(4, 4, {kRed, kBlue, kGreen, qRgb(9, 9, 9)}, {red, blue, green});
}

TEST(PictureEx, PlaysFramesWithTheirPlacesDelaysAndDisposal) {
  CPictureEx picture;
  picture.move(7, 9);
  ASSERT_EQ(picture.LoadData(ThreeFrames()), 1);
  EXPECT_TRUE(picture.IsGif());
  EXPECT_EQ(picture.FrameCount(), 3);
  EXPECT_EQ(picture.size(), QSize(4, 4));
  EXPECT_EQ(picture.pos(), QPoint(7, 9));  // resized in place
  EXPECT_EQ(picture.FrameAt(2).delay, -1);
  picture.SetBkColor(RGB(1, 2, 3));
  EXPECT_EQ(picture.Draw(), 0);  // playing, not drawn once
  EXPECT_TRUE(picture.IsPlaying());
  EXPECT_EQ(picture.CurrentFrame(), 0);
  EXPECT_EQ(picture.TimerInterval(), 100);  // 3/100 s plays as 100 ms
  EXPECT_EQ(At(picture, 3, 3), kRed & 0xFFFFFF);
  picture.OnTimer(CPictureEx::kFrameTimer);
  EXPECT_EQ(picture.CurrentFrame(), 1);
  EXPECT_EQ(picture.TimerInterval(), 50);
  EXPECT_EQ(At(picture, 3, 3), kBlue & 0xFFFFFF);
  EXPECT_EQ(At(picture, 2, 2), kRed & 0xFFFFFF);  // its transparent pixel keeps what was there
  EXPECT_EQ(At(picture, 1, 1), kRed & 0xFFFFFF);  // outside its own rectangle too
  picture.OnTimer(CPictureEx::kFrameTimer);
  EXPECT_EQ(picture.CurrentFrame(), 2);
  EXPECT_EQ(picture.TimerInterval(), 100);          // no control block: the default, not for ever
  EXPECT_EQ(At(picture, 3, 3), Rgb(RGB(1, 2, 3)));  // the blue square went to the background
  EXPECT_EQ(At(picture, 0, 0), kGreen & 0xFFFFFF);
  EXPECT_EQ(At(picture, 1, 1), kRed & 0xFFFFFF);
  picture.OnTimer(CPictureEx::kFrameTimer);  // past the last frame
  EXPECT_EQ(picture.CurrentFrame(), 0);
  EXPECT_EQ(At(picture, 0, 0), kRed & 0xFFFFFF);

  // stop keeps the frame; draw resumes there
  picture.OnTimer(CPictureEx::kFrameTimer);
  picture.Stop();
  EXPECT_FALSE(picture.IsPlaying());
  EXPECT_EQ(picture.CurrentFrame(), 1);
  picture.OnTimer(CPictureEx::kFrameTimer);  // a late tick changes nothing
  EXPECT_EQ(picture.CurrentFrame(), 1);
  EXPECT_EQ(picture.Draw(), 0);
  EXPECT_EQ(picture.CurrentFrame(), 1);
  EXPECT_EQ(At(picture, 3, 3), kBlue & 0xFFFFFF);
  // the frame timer really runs on the event loop
  EXPECT_TRUE(QTest::qWaitFor([&] { return picture.CurrentFrame() == 2; }, 30000));
  picture.UnLoad();
  EXPECT_EQ(picture.FrameCount(), 0);
  EXPECT_FALSE(picture.IsPlaying());
  EXPECT_EQ(picture.Draw(), 0);
  EXPECT_EQ(picture.GetBkColor(), RGB(255, 255, 255));
}

TEST(PictureEx, DisposalToThePreviousAreaAndAtTheFirstFrame) {
  // frame 0 red with disposal 2, frame 1 a blue square restored after it
  // (disposal 3), frame 2 a green pixel elsewhere
  FrameSpec red = Solid(0, 0, 4, 4, 0);
  red.disposal = 2;
  FrameSpec blue = Solid(0, 0, 2, 2, 1);
  blue.disposal = 3;
  const QByteArray gif = gif_fixture::Make(4, 4, {kRed, kBlue, kGreen}, {red, blue, Solid(3, 3, 1, 1, 2)});
  CPictureEx picture;
  ASSERT_EQ(picture.LoadData(gif), 1);
  picture.SetBkColor(RGB(10, 10, 10));
  picture.Draw();
  picture.OnTimer(CPictureEx::kFrameTimer);
  // frame 0 went to the background, then the blue square came
  EXPECT_EQ(At(picture, 0, 0), kBlue & 0xFFFFFF);
  EXPECT_EQ(At(picture, 3, 0), Rgb(RGB(10, 10, 10)));
  picture.OnTimer(CPictureEx::kFrameTimer);
  EXPECT_EQ(At(picture, 0, 0), Rgb(RGB(10, 10, 10)));  // what was under the square
  EXPECT_EQ(At(picture, 3, 3), kGreen & 0xFFFFFF);
}

TEST(PictureEx, StillPicturesStartNoTimer) {
  QTemporaryDir dir;
  const QString png = dir.filePath("still.png"), jpeg = dir.filePath("still.jpg");
  QImage still(16, 10, QImage::Format_RGB32);
  still.fill(QColor(0, 0, 255));
  ASSERT_TRUE(still.save(png));
  ASSERT_TRUE(still.save(jpeg, "JPG", 95));
  CPictureEx picture;
  for (const QString& path : {png, jpeg}) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_EQ(picture.Load(path), 1);
    EXPECT_FALSE(picture.IsGif());
    EXPECT_EQ(picture.size(), QSize(16, 10));
    EXPECT_EQ(picture.Draw(), 1);
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(picture.TimerInterval(), 0);
    const QRgb p = At(picture, 8, 5);
    EXPECT_LT(qRed(p), 10);
    EXPECT_GT(qBlue(p), 245);
  }
  // a GIF of one frame is a still picture of its screen size
  ASSERT_EQ(picture.LoadData(gif_fixture::Make(6, 5, {kRed, kGreen}, {Solid(0, 0, 6, 5, 1)})), 1);
  EXPECT_TRUE(picture.IsGif());
  EXPECT_EQ(picture.FrameCount(), 0);
  EXPECT_EQ(picture.size(), QSize(6, 5));
  EXPECT_EQ(picture.Draw(), 1);
  EXPECT_FALSE(picture.IsPlaying());
  EXPECT_EQ(At(picture, 5, 4), kGreen & 0xFFFFFF);
}

TEST(PictureEx, DamagedAndMissingFiles) {
  CPictureEx picture;
  EXPECT_EQ(picture.Load(QDir::temp().filePath("no-such-picture-here.gif")), 0);
  EXPECT_EQ(picture.Draw(), 0);
  EXPECT_EQ(picture.LoadData(QByteArray()), 0);
  EXPECT_EQ(picture.LoadData(QByteArray("not a picture at all")), 0);
  picture.SetBkColor(RGB(1, 1, 1));  // nothing loaded: no buffer to fill
  EXPECT_TRUE(picture.Buffer().isNull());
  const QByteArray whole = ThreeFrames();
  // cut inside the third frame: the two frames before it play
  const QByteArray cut = whole.left(whole.size() - 6);
  ASSERT_EQ(picture.LoadData(cut), 1);
  EXPECT_EQ(picture.FrameCount(), 2);
  EXPECT_EQ(picture.Draw(), 0);
  EXPECT_TRUE(picture.IsPlaying());
  // cut inside the first frame: nothing to show
  EXPECT_EQ(picture.LoadData(whole.left(40)), 0);
  EXPECT_FALSE(picture.IsPlaying());
  EXPECT_EQ(picture.Draw(), 0);
}

// The waiting dialog's kind of picture: eight dots round a circle, one dark.
QByteArray Spinner() {
  constexpr int kSize = 40;
  std::vector<FrameSpec> frames;
  for (int f = 0; f < 8; ++f) {
    FrameSpec frame = Solid(0, 0, kSize, kSize, 0);
    frame.delay = 8;
    for (int d = 0; d < 8; ++d) {
      const double angle = (d - 2) * M_PI / 4;
      const double cx = kSize / 2.0 + 13 * std::cos(angle), cy = kSize / 2.0 + 13 * std::sin(angle);
      const double r = d == f ? 4.5 : 3.5;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
            frame.pixels[size_t(y) * kSize + x] = d == f ? 2 : 1;
    }
    frames.push_back(frame);
  }
  return gif_fixture::Make(kSize, kSize, {qRgb(38, 41, 48), qRgb(96, 104, 120), qRgb(64, 160, 255)}, frames);
}

TEST(PictureEx, SpinnerScreenshot) {
  CPictureEx picture;
  ASSERT_EQ(picture.LoadData(Spinner()), 1);
  ASSERT_EQ(picture.FrameCount(), 8);
  picture.Draw();
  picture.show();
  const int w = picture.width(), h = picture.height();
  QImage strip(8 * (w + 6) + 6, h + 12, QImage::Format_RGB32);
  strip.fill(QColor(38, 41, 48));
  {
    QPainter painter(&strip);
    for (int f = 0; f < 8; ++f) {
      EXPECT_EQ(picture.CurrentFrame(), f);
      QApplication::processEvents();
      painter.drawImage(6 + f * (w + 6), 6, picture.grab().toImage());
      picture.OnTimer(CPictureEx::kFrameTimer);
    }
  }
  // frame 0's dark dot is at the top, frame 2's at the right
  EXPECT_EQ(strip.pixel(6 + w / 2, 6 + h / 2 - 13) & 0xFFFFFF, qRgb(64, 160, 255) & 0xFFFFFF);
  EXPECT_EQ(strip.pixel(6 + 2 * (w + 6) + w / 2 + 13, 6 + h / 2) & 0xFFFFFF, qRgb(64, 160, 255) & 0xFFFFFF);
  EXPECT_EQ(strip.pixel(6 + 2 * (w + 6) + w / 2, 6 + h / 2 - 13) & 0xFFFFFF, qRgb(96, 104, 120) & 0xFFFFFF);
  const QString path =
      QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath("screenshot-picture-ex.png");
  EXPECT_TRUE(strip.save(path));
}

}  // namespace
